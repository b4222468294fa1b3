// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's commands on the local knowledge base.

#include <cerrno>
#include <ctime>
#include <optional>
#include <string>

#include "app/main_logic.h"
#include "base/backup_files.h"
#include "base/codepage.h"
#include "base/file_error.h"
#include "base/file_io.h"
#include "storage/brain_file.h"

namespace {

CString CountLine(int recordCount) {
  static const CString kOpen = Utf8ToCp1251("[Известно фраз и выражений: ");
  return kOpen + std::to_string(recordCount) + "]";
}

// "<base>.<date>-<time>" of now, a name no file has yet.
CString BesideName(const CString& base) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  CString name = base + "." + stamp;
  for (int n = 2; IdentityOf(ToFsPath(name)).has_value(); ++n) {
    name = base + "." + stamp + "-" + std::to_string(n);
  }
  return name;
}

}  // namespace

CString MainWindowLogic::WrittenBesideText(const CString& beside) const {
  static const CString kChanged =
      Utf8ToCp1251("[База знаний изменена другой программой (");
  static const CString kWrittenTo = Utf8ToCp1251("); записи сохранены в (");
  return kChanged + settings.BaseFile + kWrittenTo + beside + ")]";
}

CString MainWindowLogic::SaveLocalBase() {
  static const CString kNoBackup =
      Utf8ToCp1251("[Не удалось сохранить резервную копию базы знаний (");
  const CString& base = settings.BaseFile;
  // The message gives the load's reason: nothing failed to write, the save
  // was withheld.
  if (!unreadBase_.empty() && unreadBase_ == base) {
    const std::string why =
        unreadBaseError_ == ENOMEM
            ? std::string("при загрузке он был отвергнут: база знаний не "
                          "поместилась бы в памяти")
            : "он не был прочитан при загрузке (" +
                  ErrnoText(unreadBaseError_) + ")";
    throw FileError("save", Cp1251ToUtf8(base), why);
  }
  // Another run or a tool wrote the base since: overwriting it would lose
  // what they wrote. A base that was removed meanwhile loses nothing.
  if (knownBase_ == base && !base.empty()) {
    const std::optional<FileIdentity> now = IdentityOf(ToFsPath(base));
    if (now.has_value() && now != knownIdentity_) {
      const CString beside = BesideName(base);
      // No records, nothing to keep: the base stays as the other left it.
      SaveReport ignored;
      return SaveBase(brain, beside, 0, ignored) ? beside : CString();
    }
  }
  const int backups = backupTaken_ ? 0 : settings.Backups;
  SaveReport report;
  bool wrote = false;
  try {
    wrote = SaveBase(brain, base, backups, report);
  } catch (...) {
    // A failed write may have damaged a base written in place: the backup
    // it left must not be pushed out by a backup of the damage at the next
    // try.
    if (report.backup == BackupResult::kLinked ||
        report.backup == BackupResult::kCopied) {
      backupTaken_ = true;
    }
    throw;
  }
  if (!wrote) return CString();
  if (backups > 0) {
    backupTaken_ = true;
    if (report.backup == BackupResult::kImpossible) {
      brain.board.AddLine(kNoBackup + base + ".1)]", LineKind::Status);
    }
  }
  knownBase_ = base;
  knownIdentity_ = report.written;
  return CString();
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
  // What a later save compares the file with: this file as read, or no
  // file at all.
  knownBase_ = settings.BaseFile;
  knownIdentity_ = result.identity;
  if (result.status == LoadStatus::kCannotRead) {
    unreadBase_ = settings.BaseFile;
    unreadBaseError_ = result.error;
  } else if (result.status == LoadStatus::kTooLarge) {
    unreadBase_ = settings.BaseFile;
    unreadBaseError_ = ENOMEM;
  }
  brain.board.AddLine(CountLine(brain.recordCount), LineKind::Status);
  // With the option on, the stem index is made with the load, not by the
  // first question that needs it.
  brain.SetWordForms(settings.WordForms != 0);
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
  const CString beside = SaveLocalBase();
  brain.board.AddLine(beside.empty() ? kSaved + settings.BaseFile + ")]"
                                     : WrittenBesideText(beside),
                      LineKind::Status);
  brain.board.AddLine(CountLine(brain.recordCount), LineKind::Status);
  lastPhrase.clear();
  window_->RedrawChatView();
  window_->SetReplyText("");
}

void MainWindowLogic::OnRestoreBase(int n) {
  static const CString kNone =
      Utf8ToCp1251("[Нет резервной копии базы знаний (");
  static const CString kRestored =
      Utf8ToCp1251("[Восстановлена резервная копия базы знаний (");
  const CString backup = settings.BaseFile + "." + std::to_string(n);
  const int error =
      n >= 1 ? RestoreBackup(ToFsPath(settings.BaseFile), n) : ENOENT;
  if (error == ENOENT || error == EINVAL) {
    brain.board.AddLine(kNone + backup + ")]", LineKind::Status);
    if (layoutState == 2) window_->RedrawChatView();
    return;
  }
  if (error != 0) throw FileError::FromErrno("rename", backup, error);
  brain.board.AddLine(kRestored + backup + ")]", LineKind::Status);
  // The restored base is the one loaded now; its first save keeps it as a
  // backup in turn.
  backupTaken_ = false;
  OnLoadBase();
}
