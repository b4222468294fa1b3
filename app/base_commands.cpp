// The main window's commands on the local knowledge base.

#include <string>

#include "app/main_logic.h"
#include "base/codepage.h"
#include "storage/brain_file.h"

namespace {

CString CountLine(int recordCount) {
  static const CString kOpen = Utf8ToCp1251("[Известно фраз и выражений: ");
  return kOpen + std::to_string(recordCount) + "]";
}

}  // namespace

bool MainWindowLogic::OnLoadBase() {
  static const CString kLoading = Utf8ToCp1251("[Загрузка базы знаний...]");
  static const CString kLoaded = Utf8ToCp1251("[База знаний загружена (");
  static const CString kFailed =
      Utf8ToCp1251("[Ошибка при чтении базы знаний (");

  // A question still waiting for its taught answer belongs to the memory
  // that is being replaced.
  awaitingAnswer = 0;
  brain.board.AddLine(kLoading, LineKind::Status);
  // Before the start-up layout is done there is nothing to draw on.
  if (layoutState == 2) window_->RedrawChatView();
  const bool loaded = LoadFromFile(brain, settings.BaseFile);
  brain.board.AddLine((loaded ? kLoaded : kFailed) + settings.BaseFile + ")]",
                      LineKind::Status);
  brain.board.AddLine(CountLine(brain.recordCount), LineKind::Status);
  lastPhrase.clear();
  if (layoutState == 2) window_->RedrawChatView();
  window_->SetReplyText("");
  return loaded;
}

void MainWindowLogic::OnSaveBase() {
  static const CString kSaving = Utf8ToCp1251("[Сохранение базы знаний...]");
  static const CString kSaved = Utf8ToCp1251("[База знаний сохранена (");

  awaitingAnswer = 0;
  // Puts inputText back into the field: text typed but not entered is
  // dropped.
  PushFields();
  brain.board.AddLine(kSaving, LineKind::Status);
  // Shown while the file is written.
  window_->RedrawChatView();
  // A FileError ends the command here, leaving only the line above.
  SaveToFile(brain, settings.BaseFile);
  brain.board.AddLine(kSaved + settings.BaseFile + ")]", LineKind::Status);
  brain.board.AddLine(CountLine(brain.recordCount), LineKind::Status);
  lastPhrase.clear();
  window_->RedrawChatView();
  window_->SetReplyText("");
}
