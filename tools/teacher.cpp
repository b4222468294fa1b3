// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/teacher.h"

#include <filesystem>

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
  // No profile: the values a first run of the program starts with.
  logic_.settings.LoadFrom(std::filesystem::path());
  logic_.settings.UserName = userName;
  logic_.ApplyStartSettings(0);
}

CString Teacher::AsTyped(const CString& text) {
  ScratchWindow window;
  MainWindowLogic scratch(&window);
  window.field = text;
  scratch.OnEnter();
  return scratch.awaitingAnswer != 0 ? scratch.lastPhrase : CString();
}

void Teacher::NewDialogue() {
  logic_.OnNewDialog();
  logic_.brain.board.lineCount = 0;
}

void Teacher::Type(const CString& line) {
  field_ = line;
  logic_.OnEnter();
  // The transcript of a long import is of no use; keep it from growing.
  logic_.brain.board.lineCount = 0;
}

Teacher::Outcome Teacher::Teach(const CString& question,
                                const CString& answer) {
  const bool dot = !question.empty() && question[0] == '.';
  Type(question);
  if (logic_.awaitingAnswer != 0) {
    // The bot asked for an answer: the user types it.
    Type(answer);
  } else if (!logic_.lastPhrase.empty()) {
    // The bot answered by itself (or took the line as a correction): the
    // user adds the answer with ".".
    Type("." + answer);
  } else {
    // Refused; a user would not go on to type the answer.
    return dot ? Outcome::kDotQuestion : Outcome::kNoWordInQuestion;
  }
  // The turn keeps what it learned as the last phrase; a refused answer
  // leaves none.
  if (logic_.lastPhrase.empty()) return Outcome::kNoWordInAnswer;
  return dot ? Outcome::kDotCorrection : Outcome::kLearned;
}
