// The main window's commands on the local knowledge base.

#include <cerrno>
#include <string>

#include "app/main_logic.h"
#include "base/codepage.h"
#include "base/file_error.h"
#include "storage/brain_file.h"

namespace {

CString CountLine(int recordCount) {
  static const CString kOpen = Utf8ToCp1251("[Известно фраз и выражений: ");
  return kOpen + std::to_string(recordCount) + "]";
}

}  // namespace

void MainWindowLogic::SaveLocalBase() {
  if (!unreadBase_.empty() && unreadBase_ == settings.BaseFile) {
    throw FileError::FromErrno("write", settings.BaseFile, unreadBaseError_);
  }
  SaveToFile(brain, settings.BaseFile);
}

bool MainWindowLogic::OnLoadBase() {
  static const CString kLoading = Utf8ToCp1251("[Загрузка базы знаний...]");
  static const CString kLoaded = Utf8ToCp1251("[База знаний загружена (");
  static const CString kFailed =
      Utf8ToCp1251("[Ошибка при чтении базы знаний (");
  static const CString kTooLarge =
      Utf8ToCp1251("[Недостаточно памяти для загрузки базы знаний (");

  // A question still waiting for its taught answer belongs to the memory
  // that is being replaced.
  awaitingAnswer = 0;
  // The records are replaced: what a forget could reach is gone.
  ForgetNothingYet();
  brain.board.AddLine(kLoading, LineKind::Status);
  // Before the start-up layout is done there is nothing to draw on.
  if (layoutState == 2) window_->RedrawChatView();
  const LoadResult result =
      LoadBase(brain, settings.BaseFile, settings.MemoryLimit);
  const bool loaded = result.loaded();
  const CString& opening = loaded ? kLoaded
                           : result.status == LoadStatus::kTooLarge ? kTooLarge
                                                                    : kFailed;
  brain.board.AddLine(opening + settings.BaseFile + ")]", LineKind::Status);
  // A base that is there but was not read must not be replaced by a save
  // of only what this run learned.
  unreadBase_.clear();
  if (result.status == LoadStatus::kCannotRead) {
    unreadBase_ = settings.BaseFile;
    unreadBaseError_ = result.error;
  } else if (result.status == LoadStatus::kTooLarge) {
    unreadBase_ = settings.BaseFile;
    unreadBaseError_ = ENOMEM;
  }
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
  SaveLocalBase();
  brain.board.AddLine(kSaved + settings.BaseFile + ")]", LineKind::Status);
  brain.board.AddLine(CountLine(brain.recordCount), LineKind::Status);
  lastPhrase.clear();
  window_->RedrawChatView();
  window_->SetReplyText("");
}
