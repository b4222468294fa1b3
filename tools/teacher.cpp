#include "tools/teacher.h"

namespace {

// A window for one turn of a logic whose brain knows nothing: typing a line
// there runs the whole turn, and since no record can answer, the turn ends
// by remembering the line, normalised, as the question it waits to be
// taught.
class ScratchWindow : public MainWindowOps {
 public:
  CString InputFieldText() override { return field; }
  void SetInputFieldText(const CString& text) override { field = text; }
  void RedrawChatView() override {}
  void FocusInput() override {}
  void SetReplyText(const CString&) override {}
  void StartCloseTimer() override {}
  CString field;
};

}  // namespace

Teacher::Teacher(const CString& userName) {
  logic_.settings.UserName = userName;
  logic_.brain.userName = userName;
}

CString Teacher::AsTyped(const CString& text) {
  ScratchWindow window;
  MainWindowLogic scratch(&window);
  window.field = text;
  scratch.OnEnter();
  return scratch.awaitingAnswer != 0 ? scratch.lastPhrase : CString();
}

bool Teacher::Teach(const CString& question, const CString& answer) {
  const CString asked = AsTyped(question);
  if (asked.empty()) return false;
  // The state the turn leaves after asking for an answer to the question.
  logic_.lastPhrase = asked;
  logic_.awaitingAnswer = 1;
  field_ = answer;
  const int before = logic_.brain.GetRecordCount();
  logic_.OnEnter();
  // The transcript of a long import is of no use; keep it from growing.
  logic_.brain.board.lineCount = 0;
  logic_.lastPhrase.clear();
  logic_.awaitingAnswer = 0;
  return logic_.brain.GetRecordCount() > before;
}
