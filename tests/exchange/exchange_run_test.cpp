#include "exchange/exchange_run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/file_error.h"
#include "engine/brain.h"
#include "settings/app_settings.h"
#include "tests/support/ftp_server_process.h"
#include "tests/support/text.h"

namespace fs = std::filesystem;

namespace {

constexpr char kAccount[] = "tester";
constexpr char kPassword[] = "pw-Secret-42";

std::time_t LocalTime(int year, int month, int day, int hour, int minute,
                      int second) {
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  local.tm_isdst = -1;
  return std::mktime(&local);
}

ExchangeChoices Fetch(bool cumulative, bool weekly, bool daily) {
  ExchangeChoices choices;
  choices.cumulative = cumulative;
  choices.weekly = weekly;
  choices.daily = daily;
  return choices;
}

// The run against a real FTP server whose home holds Upload/ and Download/,
// in a working directory of its own.
class ExchangeRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(ServerHome());
    fs::create_directory(ServerHome() / "Upload");
    fs::create_directory(ServerHome() / "Download");
    fs::create_directory(Work());
    oldCwd_ = fs::current_path();
    fs::current_path(Work());

    settings_.UserName = W("Вася");
    settings_.BaseFile = "zodOrad.rb";
    settings_.ExchangeAccount = kAccount;
    settings_.ExchangePassword = kPassword;
    settings_.ExchangeMail = "swap@example.org";
    settings_.FinalUpdate = 5;
    run_.m_pBrain = &brain_;
    run_.m_pSettings = &settings_;
    run_.m_ftpTimeouts = FtpTimeouts{5, 5, 5};
    run_.Open(LocalTime(2001, 3, 15, 14, 30, 5));
    run_.m_bUpload = 0;
    run_.m_bDownload = 0;
  }

  void TearDown() override {
    // Whatever a test did, the login never reaches the log.
    for (const CString& line : run_.m_log.Lines()) {
      EXPECT_EQ(line.find(kPassword), CString::npos) << U(line);
    }
    fs::current_path(oldCwd_);
  }

  fs::path ServerHome() const { return root_.path() / "server"; }
  fs::path Work() const { return root_.path() / "work"; }
  fs::path CommandLog() const { return root_.path() / "commands.log"; }

  // The commands the server received, one control connection after the
  // other, each opening with "connect".
  std::vector<std::string> Commands() const {
    std::vector<std::string> commands;
    std::ifstream log(CommandLog());
    for (std::string line; std::getline(log, line);) {
      if (line.ends_with('\r')) line.pop_back();
      commands.push_back(line);
    }
    return commands;
  }

  void StartServer(std::vector<std::string> options = {}) {
    options.insert(options.end(), {"--command-log", CommandLog().string()});
    const int port = server_.Start(ServerHome(), kAccount, kPassword, options);
    ASSERT_GT(port, 0) << "the FTP fixture did not start";
    settings_.ExchangeHost = "127.0.0.1:" + std::to_string(port);
  }

  std::vector<std::string> Log() const {
    std::vector<std::string> lines;
    for (const CString& line : run_.m_log.Lines()) lines.push_back(U(line));
    return lines;
  }

  // The bytes the export of records is expected to have.
  std::string ExportBytes(const std::vector<CPhraseRecord>& records) const {
    const fs::path expected = root_.path() / "expected.rb";
    WriteBase(expected, records);
    return ReadFile(expected);
  }

  std::vector<CString> Phrases() const {
    std::vector<CString> phrases;
    for (int i = 0; i < brain_.GetRecordCount(); ++i) {
      phrases.push_back(brain_.records[i].phrase);
    }
    return phrases;
  }

  TempDir root_;
  FtpServerProcess server_;
  fs::path oldCwd_;
  CAppSettings settings_;
  CBrain brain_;
  ExchangeRun run_;
};

TEST_F(ExchangeRunTest, ExportNameAndTodayComeFromTheOpeningTime) {
  settings_.UserName = W("Незнамо кто");
  run_.Open(LocalTime(2001, 3, 15, 14, 30, 5));
  EXPECT_EQ(run_.m_strExportFile, "neznamo_kto_150301143005.rb");
  EXPECT_EQ(run_.m_nToday, DayNumber(2001, 3, 15));
  EXPECT_EQ(run_.m_nUploadTarget, 0);
  EXPECT_EQ(run_.m_nDownloadSource, 0);
}

TEST_F(ExchangeRunTest, UploadSendsOnlyLocallyTaughtRecordsAndRemovesExport) {
  StartServer();
  const CPhraseRecord taught = Record(W("|привет"), W(" Вася"));
  brain_.AppendRecord(Record("|a", ""));
  brain_.AppendRecord(taught);
  brain_.AppendRecord(Record("|b", W("Петя")));
  brain_.AppendRecord(Record("|c", "x Vasya"));
  run_.m_bUpload = 1;

  run_.RunExchange({});

  EXPECT_EQ(Log(), (std::vector<std::string>{
                       "[Соединение с сервером...]", "[Отправка файла...]",
                       "[Отправка файла завершена успешно. Спасибо за "
                       "сотрудничество!]",
                       "[Завершено.]"}));
  const fs::path uploaded = ServerHome() / "Upload" / run_.m_strExportFile;
  ASSERT_TRUE(fs::exists(uploaded));
  EXPECT_EQ(ReadFile(uploaded), ExportBytes({taught}));
  EXPECT_FALSE(fs::exists(Work() / run_.m_strExportFile));
  EXPECT_EQ(brain_.GetRecordCount(), 4);  // exporting changes nothing
  EXPECT_EQ(brain_.records[1].author, W(" Вася"));
}

// Each part logs in once and keeps that session for all its transfers, which
// go in binary type over data connections the server opens (active mode).
TEST_F(ExchangeRunTest, EachPartIsOneActiveBinarySession) {
  WriteBase(ServerHome() / "Download" / "daily.rb", {Record("|d", "c")});
  WriteBase(ServerHome() / "Download" / "weekly.rb", {Record("|w", "c")});
  StartServer();
  brain_.AppendRecord(Record("|a", " Vasya"));
  run_.m_bUpload = 1;
  run_.m_bDownload = 1;

  run_.RunExchange(Fetch(false, true, true));

  const std::vector<std::string> commands = Commands();
  std::vector<std::string> sessions;  // each session's transfer commands
  int activeSetups = 0;
  for (const std::string& command : commands) {
    EXPECT_EQ(command.find("PASV"), std::string::npos) << command;
    EXPECT_EQ(command.find("EPSV"), std::string::npos) << command;
    EXPECT_NE(command, "TYPE A");
    if (command == "connect") sessions.emplace_back();
    if (command.starts_with("EPRT") || command.starts_with("PORT")) {
      ++activeSetups;
    }
    if (!sessions.empty() &&
        (command == "TYPE I" || command.starts_with("STOR") ||
         command.starts_with("RETR") || command.starts_with("USER"))) {
      sessions.back() += command + ";";
    }
  }
  EXPECT_EQ(sessions,
            (std::vector<std::string>{
                "USER tester;TYPE I;STOR " + run_.m_strExportFile + ";",
                "USER tester;TYPE I;RETR weekly.rb;RETR daily.rb;"}));
  EXPECT_GE(activeSetups, 3);
}

TEST_F(ExchangeRunTest, UploadWithoutUploadFolderGoesToLoginFolder) {
  fs::remove(ServerHome() / "Upload");
  StartServer();
  brain_.AppendRecord(Record("|a", " Vasya"));
  run_.m_bUpload = 1;

  run_.RunExchange({});

  EXPECT_EQ(Log()[2],
            "[Отправка файла завершена успешно. Спасибо за сотрудничество!]");
  EXPECT_TRUE(fs::exists(ServerHome() / run_.m_strExportFile));
}

TEST_F(ExchangeRunTest, RefusedUploadIsReportedAndExportStillRemoved) {
  StartServer({"--read-only"});
  brain_.AppendRecord(Record("|a", " Vasya"));
  run_.m_bUpload = 1;

  run_.RunExchange({});

  EXPECT_EQ(Log(), (std::vector<std::string>{
                       "[Соединение с сервером...]", "[Отправка файла...]",
                       "[Ошибка: Неизвестный сбой при закачке файла!]",
                       "[Завершено.]"}));
  EXPECT_FALSE(fs::exists(Work() / run_.m_strExportFile));
  EXPECT_TRUE(fs::is_empty(ServerHome() / "Upload"));
}

TEST_F(ExchangeRunTest, NothingToExportStillRunsTheDownloadPart) {
  StartServer();
  brain_.AppendRecord(Record("|a", "Vasya"));
  run_.m_bUpload = 1;
  run_.m_bDownload = 1;

  run_.RunExchange({});

  EXPECT_EQ(Log(), (std::vector<std::string>{"[Ошибка: Нечего экспортировать!]",
                                             "[Соединение с сервером...]",
                                             "[Завершено.]"}));
  EXPECT_TRUE(fs::is_empty(ServerHome() / "Upload"));
  // Connected, so the update counts as done even with no box ticked.
  EXPECT_EQ(settings_.FinalUpdate, run_.m_nToday);
}

TEST_F(ExchangeRunTest, DownloadsThenMergesCumulativeWeeklyDaily) {
  WriteBase(ServerHome() / "Download" / "cumulative.rb",
            {Record("|c", "a", "|from cumulative"), Record("|both", "a")});
  WriteBase(ServerHome() / "Download" / "weekly.rb", {Record("|w", "b")});
  WriteBase(ServerHome() / "Download" / "daily.rb",
            {Record("|both", "c", "|from daily"), Record("|d", "c")});
  StartServer();
  run_.m_bDownload = 1;

  run_.RunExchange(Fetch(true, true, true));

  EXPECT_EQ(Log(), (std::vector<std::string>{
                       "[Соединение с сервером...]",
                       "[Получение файла завершено успешно.(cumulative.rb)]",
                       "[Получение файла завершено успешно.(weekly.rb)]",
                       "[Получение файла завершено успешно.(daily.rb)]",
                       "[Загрузка обновления (cumulative.rb)...]",
                       "[Сравнение (cumulative.rb)...]",
                       "[Загрузка обновления (weekly.rb)...]",
                       "[Сравнение (weekly.rb)...]",
                       "[Загрузка обновления (daily.rb)...]",
                       "[Сравнение (daily.rb)...]", "[Завершено.]"}));
  EXPECT_EQ(Phrases(), (std::vector<CString>{"|c", "|both", "|w", "|d"}));
  EXPECT_EQ(brain_.records[0].answers, "|from cumulative");
  EXPECT_EQ(settings_.FinalUpdate, run_.m_nToday);
  for (const char* name : {"cumulative.rb", "weekly.rb", "daily.rb"}) {
    EXPECT_FALSE(fs::exists(Work() / name)) << name;
    EXPECT_TRUE(fs::exists(ServerHome() / "Download" / name)) << name;
  }
}

TEST_F(ExchangeRunTest, MissingRemoteFileGivesDownloadAndReadErrors) {
  WriteBase(ServerHome() / "Download" / "daily.rb", {Record("|d", "c")});
  StartServer();
  run_.m_bDownload = 1;

  run_.RunExchange(Fetch(false, true, true));

  EXPECT_EQ(Log(),
            (std::vector<std::string>{
                "[Соединение с сервером...]",
                "[Ошибка: Неизвестный сбой при закачке файла!(weekly.rb)]",
                "[Получение файла завершено успешно.(daily.rb)]",
                "[Загрузка обновления (weekly.rb)...]",
                "[Ошибка: Сбой при чтении файла обновления(weekly.rb).]",
                "[Загрузка обновления (daily.rb)...]",
                "[Сравнение (daily.rb)...]", "[Завершено.]"}));
  EXPECT_EQ(Phrases(), (std::vector<CString>{"|d"}));
  EXPECT_FALSE(fs::exists(Work() / "weekly.rb"));  // no partial file left
  EXPECT_EQ(settings_.FinalUpdate, run_.m_nToday);
}

TEST_F(ExchangeRunTest, ExistingLocalFileIsNotOverwrittenButMerged) {
  WriteBase(ServerHome() / "Download" / "daily.rb", {Record("|server", "c")});
  WriteBase(Work() / "daily.rb", {Record("|left over", "c")});
  StartServer();
  run_.m_bDownload = 1;

  run_.RunExchange(Fetch(false, false, true));

  EXPECT_EQ(Log()[1],
            "[Ошибка: Неизвестный сбой при закачке файла!(daily.rb)]");
  EXPECT_EQ(Log()[3], "[Сравнение (daily.rb)...]");
  EXPECT_EQ(Phrases(), (std::vector<CString>{"|left over"}));
  EXPECT_FALSE(fs::exists(Work() / "daily.rb"));
}

TEST_F(ExchangeRunTest, FailedConnectionAbandonsEachPartAndKeepsFinalUpdate) {
  struct Case {
    const char* name;
    bool serverUp;
    const char* password;
    const char* hostSuffix;
  };
  const Case cases[] = {
      {"wrong password", true, "wrong", ""},
      {"server down", false, kPassword, ""},
      {"host carrying a path", true, kPassword, "/Download"},
  };
  WriteBase(ServerHome() / "Download" / "daily.rb", {Record("|d", "c")});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartServer();
    if (!c.serverUp) server_.Stop();
    settings_.ExchangeHost += c.hostSuffix;
    settings_.ExchangePassword = c.password;
    brain_.AppendRecord(Record("|a", " Vasya"));
    run_.m_log = ExchangeLog();
    run_.m_bUpload = 1;
    run_.m_bDownload = 1;

    run_.RunExchange(Fetch(false, false, true));

    EXPECT_EQ(Log(), (std::vector<std::string>{
                         "[Соединение с сервером...]",
                         "[Ошибка: Не удалось установить ftp-подключение.]",
                         "[Соединение с сервером...]",
                         "[Ошибка: Не удалось установить ftp-подключение.]",
                         "[Завершено.]"}));
    EXPECT_EQ(settings_.FinalUpdate, 5);
    EXPECT_EQ(brain_.GetRecordCount(), 1);
    EXPECT_FALSE(fs::exists(Work() / run_.m_strExportFile));
    EXPECT_TRUE(fs::is_empty(ServerHome() / "Upload"));
    brain_ = CBrain();
    server_.Stop();
  }
}

TEST_F(ExchangeRunTest, StalledServerIsAbandonedWithinTheTimeOut) {
  StartServer({"--stall"});
  run_.m_ftpTimeouts = FtpTimeouts{2, 2, 2};
  run_.m_bDownload = 1;

  const auto start = std::chrono::steady_clock::now();
  run_.RunExchange(Fetch(false, false, true));
  const auto elapsed = std::chrono::steady_clock::now() - start;

  EXPECT_LT(elapsed, std::chrono::seconds(6));
  EXPECT_EQ(Log()[1], "[Ошибка: Не удалось установить ftp-подключение.]");
  EXPECT_EQ(settings_.FinalUpdate, 5);
}

TEST_F(ExchangeRunTest, DiskTargetSavesExportUnderThePath) {
  const CPhraseRecord taught = Record("|a", " Vasya");
  brain_.AppendRecord(taught);
  run_.m_bUpload = 1;
  run_.m_nUploadTarget = 1;
  const CString path = (Work() / "out.rb").string();

  ExchangeChoices choices;
  choices.diskPath = path;
  run_.RunExchange(choices);

  EXPECT_EQ(Log(), (std::vector<std::string>{
                       "[База для экспорта сохранена(" + path + ").]",
                       "[Пошлите этот файл на e-mail swap@example.org]",
                       "[Спасибо за сотрудничество!]", "[Завершено.]"}));
  EXPECT_EQ(ReadFile(Work() / "out.rb"), ExportBytes({taught}));
}

TEST_F(ExchangeRunTest, UnwritableDiskPathStopsTheRunWithFileError) {
  brain_.AppendRecord(Record("|a", " Vasya"));
  run_.m_bUpload = 1;
  run_.m_bDownload = 1;
  run_.m_nUploadTarget = 1;

  ExchangeChoices choices;
  choices.diskPath = (Work() / "no" / "such.rb").string();
  EXPECT_THROW(run_.RunExchange(choices), FileError);
  EXPECT_TRUE(run_.m_log.Lines().empty());
}

TEST_F(ExchangeRunTest, NetworkFolderFileIsMergedAndLeftInPlace) {
  const fs::path folderFile = root_.path() / "share" / "update.rb";
  fs::create_directory(folderFile.parent_path());
  WriteBase(folderFile, {Record("|shared", "x")});
  run_.m_bDownload = 1;
  run_.m_nDownloadSource = 1;

  ExchangeChoices choices;
  choices.folderPath = folderFile.string();
  run_.RunExchange(choices);

  EXPECT_EQ(Log(), (std::vector<std::string>{
                       "[Загрузка обновления (" + folderFile.string() + ")...]",
                       "[Сравнение (" + folderFile.string() + ")...]",
                       "[Завершено.]"}));
  EXPECT_EQ(Phrases(), (std::vector<CString>{"|shared"}));
  EXPECT_TRUE(fs::exists(folderFile));
  EXPECT_EQ(settings_.FinalUpdate, 5);
}

}  // namespace
