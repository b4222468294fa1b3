#include "storage/brain_file.h"
#include "exchange/exchange_run.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "engine/brain.h"
#include "base/codepage.h"
#include "base/file_error.h"
#include "engine/text_utils.h"
#include "settings/app_settings.h"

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
  const int d = m_nToday - m_pSettings->FinalUpdate;
  boxes.cumulative = d > 7;
  boxes.weekly = d > 1;
  boxes.daily = d > 0;
  return boxes;
}

void ExchangeRun::BuildServerCredentials() {
  m_strHost = m_pSettings->ExchangeHost;
  m_strAccount = m_pSettings->ExchangeAccount;
  m_strPassword = m_pSettings->ExchangePassword;
}

void ExchangeRun::AddStatusLine(const CString& text) {
  m_log.AddStatusLine(text);
}

void ExchangeRun::GetUpdateFile(FtpClient& connection, const CString& name) {
  static const CString kReceived =
      Utf8ToCp1251("[Получение файла завершено успешно.(");
  static const CString kFailed =
      Utf8ToCp1251("[Ошибка: Неизвестный сбой при закачке файла!(");
  if (connection.GetFile(name, name)) {
    AddStatusLine(kReceived + name + ")]");
  } else {
    AddStatusLine(kFailed + name + ")]");
  }
}

void ExchangeRun::RunExchange(const ExchangeChoices& choices) {
  static const CString kDone = Utf8ToCp1251("[Завершено.]");
  BuildServerCredentials();
  if (m_bUpload) UploadPart(choices);
  if (m_bDownload) DownloadPart(choices);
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
    FtpClient ftp(m_ftpTimeouts);
    if (ftp.Connect(m_strHost, m_strAccount, m_strPassword)) {
      // Without an "Upload" directory the file goes to the login one.
      ftp.ChangeDirectory("Upload");
      AddStatusLine(kSending);
      const bool sent = ftp.PutFile(m_strExportFile, m_strExportFile);
      AddStatusLine(sent ? kSent : kSendFailed);
      ftp.Close();
    } else {
      AddStatusLine(ConnectionFailedLine());
    }
  }
  RemoveFile(m_strExportFile);
}

void ExchangeRun::DownloadPart(const ExchangeChoices& choices) {
  if (m_nDownloadSource == 1) {
    // The folder's file is shared with the folder's other users: it is
    // merged but left where it is.
    MergeUpdateFile(*m_pBrain, choices.folderPath, *this, false);
    return;
  }

  AddStatusLine(ConnectingLine());
  std::vector<CString> names;
  if (choices.cumulative) names.emplace_back(kCumulativeFile);
  if (choices.weekly) names.emplace_back(kWeeklyFile);
  if (choices.daily) names.emplace_back(kDailyFile);
  {
    FtpClient ftp(m_ftpTimeouts);
    if (!ftp.Connect(m_strHost, m_strAccount, m_strPassword)) {
      AddStatusLine(ConnectionFailedLine());
      return;
    }
    ftp.ChangeDirectory("Download");
    for (const CString& name : names) GetUpdateFile(ftp, name);
    ftp.Close();
  }
  // Merged whether or not the download worked: a copy left from an earlier
  // run is merged, a missing one gives the merge's read error.
  for (const CString& name : names) {
    MergeUpdateFile(*m_pBrain, name, *this, true);
  }
  m_pSettings->FinalUpdate = m_nToday;
}
