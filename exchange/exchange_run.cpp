// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange/exchange_run.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "base/codepage.h"
#include "base/file_error.h"
#include "engine/brain.h"
#include "engine/text_utils.h"
#include "settings/app_settings.h"
#include "storage/brain_file.h"
#include "storage/merge_filter.h"
#include "storage/refused_phrases.h"

namespace {

const CString& ConnectingLine() {
  static const CString k = Utf8ToCp1251("[Соединение с сервером...]");
  return k;
}

const CString& ConnectionFailedLine() {
  static const CString k =
      Utf8ToCp1251("[Ошибка: Не удалось установить ftp-подключение.]");
  return k;
}

const CString& DownloadFailedStart() {
  static const CString k =
      Utf8ToCp1251("[Ошибка: Неизвестный сбой при закачке файла!(");
  return k;
}

const CString& CancelledLine() {
  static const CString k = Utf8ToCp1251("[Обмен прерван пользователем.]");
  return k;
}

// A file that is already gone is not an error.
void RemoveFile(const CString& fileName) {
  std::error_code error;
  std::filesystem::remove(ToFsPath(fileName), error);
  if (error) {
    throw FileError::FromErrno("remove", fileName, error.value());
  }
}

}  // namespace

void ExchangeRun::Open(std::time_t now) {
  m_nDownloadSource = 0;
  m_nUploadTarget = 0;
  std::tm local{};
  localtime_r(&now, &local);
  m_nToday = DayNumber(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  char stamp[32] = {};
  std::strftime(stamp, sizeof stamp, "%d%m%y%H%M%S", &local);
  m_strExportFile = Transliterate(m_pSettings->UserName) + "_" + stamp + ".rb";
}

CString ExchangeRun::DefaultDiskPath() const {
  const CString& base = m_pSettings->BaseFile;
  const size_t separator = base.find_last_of("\\/");
  const CString folder =
      separator == CString::npos ? CString() : base.substr(0, separator + 1);
  return folder + m_strExportFile;
}

UpdatePreselection ExchangeRun::Preselection() const {
  UpdatePreselection boxes;
  if (m_nToday < m_pSettings->FinalUpdate) return boxes;
  const int64_t d = int64_t{m_nToday} - m_pSettings->FinalUpdate;
  boxes.cumulative = d > 7;
  boxes.weekly = d > 1;
  boxes.daily = d > 0;
  return boxes;
}

void ExchangeRun::BuildServerCredentials() {
  m_strHost = m_pSettings->ExchangeHost;
  m_strAccount = m_pSettings->ExchangeAccount;
  m_strPassword = m_pSettings->ExchangePassword;
  m_ftpOptions.activeMode = m_pSettings->ExchangeActiveMode != 0;
  m_ftpOptions.requireTls = m_pSettings->ExchangeRequireTls != 0;
  m_ftpOptions.tlsCaFile = m_pSettings->ExchangeTlsCaFile;
}

void ExchangeRun::AddStatusLine(const CString& text) {
  m_log.AddStatusLine(text);
}

void ExchangeRun::ReportProgress(int64_t done, int64_t total) {
  Progress(ProgressUnit::kRecords, done, total);
}

void ExchangeRun::Progress(ProgressUnit unit, int64_t done, int64_t total) {
  if (!m_onProgress) return;
  // A transfer reports many times a second; a bar needs far fewer.
  const auto now = std::chrono::steady_clock::now();
  if (done != 0 && done != total &&
      now - lastProgress_ < std::chrono::milliseconds(50)) {
    return;
  }
  lastProgress_ = now;
  m_onProgress(unit, done, total);
}

void ExchangeRun::PrepareClient(FtpClient& ftp) {
  ftp.SetCancelFlag(&cancel_);
  ftp.SetProgress([this](int64_t done, int64_t total) {
    Progress(ProgressUnit::kBytes, done, total);
  });
}

bool ExchangeRun::IsCurrentBase(const CString& fileName) const {
  namespace fs = std::filesystem;
  const fs::path candidate = ToFsPath(fileName);
  const fs::path base = ToFsPath(m_pSettings->BaseFile);
  std::error_code error;
  // The same file under another name or through a link...
  if (fs::equivalent(candidate, base, error)) return true;
  // ...or the same place, whether or not a file is there yet.
  const fs::path a =
      fs::weakly_canonical(fs::absolute(candidate, error), error);
  const fs::path b = fs::weakly_canonical(fs::absolute(base, error), error);
  return !error && a == b;
}

bool ExchangeRun::GetUpdateFile(FtpClient& connection, const CString& name) {
  static const CString kReceived =
      Utf8ToCp1251("[Получение файла завершено успешно.(");
  // Merging the memory's own file would remove it from the disk.
  const bool arrived = !IsCurrentBase(name) && connection.GetFile(name, name);
  if (IsCancelled()) return arrived;
  AddStatusLine((arrived ? kReceived : DownloadFailedStart()) + name + ")]");
  return arrived;
}

void ExchangeRun::RunExchange(const ExchangeChoices& choices) {
  static const CString kDone = Utf8ToCp1251("[Завершено.]");
  BuildServerCredentials();
  // What a download killed half-way left in the working directory.
  RemoveStalePartialDownloads(ToFsPath("."));
  if (m_bUpload && !IsCancelled()) UploadPart(choices);
  if (m_bDownload && !IsCancelled()) DownloadPart(choices);
  if (IsCancelled()) AddStatusLine(CancelledLine());
  AddStatusLine(kDone);
}

void ExchangeRun::UploadPart(const ExchangeChoices& choices) {
  static const CString kNothing =
      Utf8ToCp1251("[Ошибка: Нечего экспортировать!]");
  static const CString kSaved = Utf8ToCp1251("[База для экспорта сохранена(");
  static const CString kSendMail =
      Utf8ToCp1251("[Пошлите этот файл на e-mail ");
  static const CString kThanks = Utf8ToCp1251("[Спасибо за сотрудничество!]");
  static const CString kSending = Utf8ToCp1251("[Отправка файла...]");
  static const CString kSent = Utf8ToCp1251(
      "[Отправка файла завершена успешно. Спасибо за сотрудничество!]");
  static const CString kSendFailed =
      Utf8ToCp1251("[Ошибка: Неизвестный сбой при закачке файла!]");

  CBrain exportBrain;
  for (const CPhraseRecord& record : m_pBrain->RecordsInUse()) {
    if (CBrain::IsTaughtHere(record)) exportBrain.AppendRecord(record);
  }
  if (exportBrain.GetRecordCount() == 0) {
    AddStatusLine(kNothing);
    return;
  }

  if (m_nUploadTarget == 1) {
    SaveToFile(exportBrain, choices.diskPath);
    AddStatusLine(kSaved + choices.diskPath + ").]");
    AddStatusLine(kSendMail + m_pSettings->ExchangeMail + "]");
    AddStatusLine(kThanks);
    return;
  }

  SaveToFile(exportBrain, m_strExportFile);
  AddStatusLine(ConnectingLine());
  {
    FtpClient ftp(m_ftpTimeouts, m_ftpOptions);
    PrepareClient(ftp);
    if (ftp.Connect(m_strHost, m_strAccount, m_strPassword)) {
      // Without an "Upload" directory the file goes to the login one.
      if (!IsCancelled()) ftp.ChangeDirectory("Upload");
      if (!IsCancelled()) {
        AddStatusLine(kSending);
        const bool sent = ftp.PutFile(m_strExportFile, m_strExportFile);
        if (!IsCancelled()) AddStatusLine(sent ? kSent : kSendFailed);
      }
      ftp.Close();
    } else if (!IsCancelled()) {
      AddStatusLine(ConnectionFailedLine());
    }
  }
  RemoveFile(m_strExportFile);
}

void ExchangeRun::DownloadPart(const ExchangeChoices& choices) {
  if (m_nDownloadSource == 1) {
    if (IsCurrentBase(choices.folderPath)) {
      AddStatusLine(DownloadFailedStart() + choices.folderPath + ")]");
      return;
    }
    // The folder's file is shared with the folder's other users: it is
    // merged but left where it is.
    MergeVetted(choices.folderPath, false);
    return;
  }

  AddStatusLine(ConnectingLine());
  std::vector<CString> names;
  if (choices.cumulative) names.emplace_back(kCumulativeFile);
  if (choices.weekly) names.emplace_back(kWeeklyFile);
  if (choices.daily) names.emplace_back(kDailyFile);
  std::vector<CString> fetched;  // downloaded by this run, not yet merged
  {
    FtpClient ftp(m_ftpTimeouts, m_ftpOptions);
    PrepareClient(ftp);
    // A file needs at least twice its size to load, its bytes and the texts
    // decoded from them: a larger one is not worth fetching.
    ftp.SetMaxFileSize(m_pSettings->MemoryLimit / 2);
    if (!ftp.Connect(m_strHost, m_strAccount, m_strPassword)) {
      if (!IsCancelled()) AddStatusLine(ConnectionFailedLine());
      return;
    }
    if (!IsCancelled()) ftp.ChangeDirectory("Download");
    for (const CString& name : names) {
      if (IsCancelled()) break;
      if (GetUpdateFile(ftp, name)) fetched.push_back(name);
    }
    ftp.Close();
  }
  // Merged whether or not the download worked: a copy left from an earlier
  // run is merged, a missing one gives the merge's read error. The current
  // base is never taken for an update.
  for (const CString& name : names) {
    if (IsCancelled()) break;
    if (IsCurrentBase(name)) continue;
    MergeVetted(name, true);
    // A merge the cancel stopped took nothing in and left its file.
    if (IsCancelled()) break;
    fetched.erase(std::remove(fetched.begin(), fetched.end(), name),
                  fetched.end());
  }
  if (IsCancelled()) {
    // Nothing half-done stays behind: what was fetched but not merged goes.
    for (const CString& name : fetched) RemoveFile(name);
    return;
  }
  m_pSettings->FinalUpdate = m_nToday;
}

void ExchangeRun::MergeVetted(const CString& fileName, bool deleteAfterMerge) {
  static const CString kRefusedUnread =
      Utf8ToCp1251("[Ошибка: Сбой при чтении списка забытых фраз(");
  // Read for every update: the user may forget a phrase between two runs,
  // and the file is what every merge, window's or tool's, goes by.
  RefusedPhrases refused;
  const CString refusedFile = RefusedPhrases::FileOf(m_pSettings->BaseFile);
  if (!refused.Load(refusedFile)) {
    AddStatusLine(kRefusedUnread + refusedFile + ").]");
  }
  // Made afresh too: a review may have added an author meanwhile.
  const MergeFilter filter(m_pSettings->FilterAuthors,
                           m_pSettings->FilterWords);
  MergeVetting vetting;
  vetting.refused = &refused;
  vetting.filter = &filter;
  if (m_pSettings->ReviewUpdates != 0) vetting.review = m_onReview;
  MergeUpdateFile(*m_pBrain, fileName, *this, deleteAfterMerge,
                  m_pSettings->MemoryLimit, vetting);
}
