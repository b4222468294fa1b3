// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange/exchange_run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "base/file_error.h"
#include "engine/brain.h"
#include "settings/app_settings.h"
#include "tests/exchange/exchange_test_env.h"
#include "tests/support/ftp_server_process.h"
#include "tests/support/text.h"

namespace fs = std::filesystem;

namespace {

// Drives whole exchange runs, most of them against a local FTP server process, and judges them by
// what they leave behind: log lines, files, merged records and the date of the last update. The
// fixture opens the run with both parts off, so a test first fills the memory or the server's
// folders, switches on the parts it wants and only then calls RunExchange. The upload part goes
// before the download part, and each makes its own connection. Exact log comparisons therefore
// also check the order of the steps.
TEST_F(ExchangeRunTest, ExportNameAndTodayComeFromTheOpeningTime) {
  settings_.UserName = W("Незнамо кто");
  // SetUp has already opened the run under another user name, so it is opened again after the
  // change.
  run_.Open(LocalTime(2001, 3, 15, 14, 30, 5));
  // The user name becomes lower-case Latin letters with an underscore for the space, followed by
  // day, month, two-digit year, hour, minute and second: 15 03 01 14 30 05.
  EXPECT_EQ(run_.m_strExportFile, "neznamo_kto_150301143005.rb");
  EXPECT_EQ(run_.m_nToday, DayNumber(2001, 3, 15));
  EXPECT_EQ(run_.m_nUploadTarget, 0);
  EXPECT_EQ(run_.m_nDownloadSource, 0);
}

// The days since the last update, worked out for the farthest values a
// profile can hold, which no 32-bit difference holds.
TEST_F(ExchangeRunTest, PreselectionAtTheEdgesOfTheProfilesRange) {
  struct Case {
    int32_t finalUpdate;
    bool all;
  };
  // With INT32_MIN the difference is m_nToday + 2147483648; in 32 bits that would wrap to a
  // negative number for a positive day number and tick nothing. With INT32_MAX the last update
  // lies far in the future, so no box is ticked.
  for (const Case& c : {Case{INT32_MIN, true}, Case{INT32_MAX, false}}) {
    settings_.FinalUpdate = c.finalUpdate;
    run_.Open(LocalTime(2001, 3, 15, 14, 30, 5));
    const UpdatePreselection boxes = run_.Preselection();
    EXPECT_EQ(boxes.cumulative, c.all) << c.finalUpdate;
    EXPECT_EQ(boxes.weekly, c.all) << c.finalUpdate;
    EXPECT_EQ(boxes.daily, c.all) << c.finalUpdate;
  }
}

TEST_F(ExchangeRunTest, UploadSendsOnlyLocallyTaughtRecordsAndRemovesExport) {
  StartServer();
  // The leading space in the author is what marks a record as taught here and picks it for export.
  const CPhraseRecord taught = Record(W("|привет"), W(" Вася"));
  brain_.AppendRecord(Record("|a", ""));
  brain_.AppendRecord(taught);
  brain_.AppendRecord(Record("|b", W("Петя")));
  // A space further inside the author does not count, so this record stays out, like those with an
  // empty or an unspaced author.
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
  // Compared byte for byte with a base holding just the one taught record, so an extra record or a
  // changed author would show.
  EXPECT_EQ(ReadFile(uploaded), ExportBytes({taught}));
  EXPECT_FALSE(fs::exists(Work() / run_.m_strExportFile));
  EXPECT_EQ(brain_.GetRecordCount(), 4);  // exporting changes nothing
  // The leading space survives the export, so the record still counts as locally taught.
  EXPECT_EQ(brain_.records[1].author, W(" Вася"));
}

// Each part logs in once and keeps that session for all its transfers, which
// go in binary type; the data connections are the client's (passive mode:
// EPSV) unless the profile asks for active mode (the server connects back).
TEST_F(ExchangeRunTest, EachPartIsOneBinarySessionPassiveUnlessActiveChosen) {
  WriteBase(ServerHome() / "Download" / "daily.rb", {Record("|d", "c")});
  WriteBase(ServerHome() / "Download" / "weekly.rb", {Record("|w", "c")});
  StartServer();
  for (const bool active : {false, true}) {
    SCOPED_TRACE(active ? "active" : "passive");
    // One server process serves both rounds, so the command log is dropped to leave Commands()
    // with this round's commands only.
    fs::remove(CommandLog());
    // The first round merged "|w" and "|d"; an empty memory makes the second round prove its own
    // downloads. Assigning in place keeps run_.m_pBrain valid.
    brain_ = CBrain();
    brain_.AppendRecord(Record("|a", " Vasya"));
    settings_.ExchangeActiveMode = active ? 1 : 0;
    run_.m_bUpload = 1;
    run_.m_bDownload = 1;

    run_.RunExchange(Fetch(false, true, true));

    std::vector<std::string> sessions;  // each session's transfer commands
    int passiveSetups = 0;
    int activeSetups = 0;
    for (const std::string& command : Commands()) {
      EXPECT_NE(command, "TYPE A");
      // Each "connect" opens a new entry, so the number of entries is the number of control
      // connections.
      if (command == "connect") sessions.emplace_back();
      if (command.starts_with("EPRT") || command.starts_with("PORT")) {
        ++activeSetups;
      }
      if (command.starts_with("EPSV") || command.starts_with("PASV")) {
        ++passiveSetups;
      }
      // Only the login, the transfer type and the transfers are kept. The check for an empty list
      // guards back(), which needs at least one session.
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
    // Every transfer needs a data connection of its own: one STOR and two RETR make 3, all of them
    // set up in the same mode.
    EXPECT_EQ(activeSetups, active ? 3 : 0);
    EXPECT_EQ(passiveSetups, active ? 0 : 3);
    EXPECT_EQ(Phrases(), (std::vector<CString>{"|a", "|w", "|d"}));
  }
}

TEST_F(ExchangeRunTest, UploadWithoutUploadFolderGoesToLoginFolder) {
  // This removes only an empty directory, which Upload still is, as SetUp has just made it.
  fs::remove(ServerHome() / "Upload");
  StartServer();
  brain_.AppendRecord(Record("|a", " Vasya"));
  run_.m_bUpload = 1;

  run_.RunExchange({});

  // Entry 2 follows the connecting and sending lines; the missing folder adds no line of its own.
  EXPECT_EQ(Log()[2],
            "[Отправка файла завершена успешно. Спасибо за сотрудничество!]");
  EXPECT_TRUE(fs::exists(ServerHome() / run_.m_strExportFile));
}

TEST_F(ExchangeRunTest, RefusedUploadIsReportedAndExportStillRemoved) {
  StartServer({"--read-only"});
  brain_.AppendRecord(Record("|a", " Vasya"));
  run_.m_bUpload = 1;

  run_.RunExchange({});

  // The refusal comes after a successful login, so the log shows the sending line before the
  // error, and the run still reaches its closing line.
  EXPECT_EQ(Log(), (std::vector<std::string>{
                       "[Соединение с сервером...]", "[Отправка файла...]",
                       "[Ошибка: Неизвестный сбой при закачке файла!]",
                       "[Завершено.]"}));
  EXPECT_FALSE(fs::exists(Work() / run_.m_strExportFile));
  EXPECT_TRUE(fs::is_empty(ServerHome() / "Upload"));
}

TEST_F(ExchangeRunTest, NothingToExportStillRunsTheDownloadPart) {
  StartServer();
  // Without a leading space in the author the record is not locally taught, which leaves the
  // export empty.
  brain_.AppendRecord(Record("|a", "Vasya"));
  run_.m_bUpload = 1;
  run_.m_bDownload = 1;

  run_.RunExchange({});

  // The upload part gives up before connecting, so the single connection line belongs to the
  // download part.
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

  // All transfers finish before the first merge: three download lines come first, then a load and
  // a compare line for each file in the same order.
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
  // "|both" arrives in cumulative.rb and again in daily.rb, but a phrase already held gets no
  // second record, so five incoming records make four.
  EXPECT_EQ(Phrases(), (std::vector<CString>{"|c", "|both", "|w", "|d"}));
  EXPECT_EQ(brain_.records[0].answers, "|from cumulative");
  EXPECT_EQ(settings_.FinalUpdate, run_.m_nToday);
  // The local copies are removed after merging, while the server's files stay.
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

  // A failed download does not take its file off the list: weekly.rb is still tried for loading
  // and gives a second error, and daily.rb is then merged as usual.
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
  // The connection succeeded, so the update counts as done although one file failed.
  EXPECT_EQ(settings_.FinalUpdate, run_.m_nToday);
}

// A download larger than half the memory limit could never be loaded: the
// transfer stops and leaves no file; a small one still comes.
TEST_F(ExchangeRunTest, DownloadBeyondTheMemoryLimitIsStopped) {
  std::vector<CPhraseRecord> many;
  // The numbered phrases are all distinct; an average of little more than 8 bytes a record takes
  // 4000 of them past 32768.
  for (int i = 0; i < 4000; ++i) many.push_back(Record("|p" + std::to_string(i), "c"));
  WriteBase(ServerHome() / "Download" / "daily.rb", many);
  WriteBase(ServerHome() / "Download" / "weekly.rb", {Record("|w", "c")});
  // Guards the test's own premise: a smaller file would fit and the transfer would rightly
  // succeed.
  ASSERT_GT(fs::file_size(ServerHome() / "Download" / "daily.rb"), 32u * 1024);
  // Half of 65536 is 32768, the size just asserted to be exceeded by daily.rb.
  settings_.MemoryLimit = 64 * 1024;
  StartServer();
  run_.m_bDownload = 1;

  run_.RunExchange(Fetch(false, true, true));

  EXPECT_EQ(Log()[1], "[Получение файла завершено успешно.(weekly.rb)]");
  EXPECT_EQ(Log()[2],
            "[Ошибка: Неизвестный сбой при закачке файла!(daily.rb)]");
  EXPECT_FALSE(fs::exists(Work() / "daily.rb"));
  EXPECT_EQ(Phrases(), (std::vector<CString>{"|w"}));
}

TEST_F(ExchangeRunTest, ExistingLocalFileIsNotOverwrittenButMerged) {
  WriteBase(ServerHome() / "Download" / "daily.rb", {Record("|server", "c")});
  // A file of the same name already in the working directory makes the download fail, yet this
  // file is what the merge step then finds.
  WriteBase(Work() / "daily.rb", {Record("|left over", "c")});
  StartServer();
  run_.m_bDownload = 1;

  run_.RunExchange(Fetch(false, false, true));

  EXPECT_EQ(Log()[1],
            "[Ошибка: Неизвестный сбой при закачке файла!(daily.rb)]");
  // Entry 2 is the loading line, so reaching the compare line at 3 shows that the leftover file
  // was read.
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
    // Starting the server rewrites ExchangeHost, so the suffix of an earlier case does not pile
    // up.
    StartServer();
    // Stopping it after the start leaves ExchangeHost naming a port whose server is gone.
    if (!c.serverUp) server_.Stop();
    settings_.ExchangeHost += c.hostSuffix;
    settings_.ExchangePassword = c.password;
    brain_.AppendRecord(Record("|a", " Vasya"));
    // The log gathers lines across runs, so each case begins with a new one.
    run_.m_log = ExchangeLog();
    run_.m_bUpload = 1;
    run_.m_bDownload = 1;

    run_.RunExchange(Fetch(false, false, true));

    // Upload and download each try to connect and fail on their own, which gives the same pair of
    // lines twice before the closing line.
    EXPECT_EQ(Log(), (std::vector<std::string>{
                         "[Соединение с сервером...]",
                         "[Ошибка: Не удалось установить ftp-подключение.]",
                         "[Соединение с сервером...]",
                         "[Ошибка: Не удалось установить ftp-подключение.]",
                         "[Завершено.]"}));
    // 5 is the value SetUp put there; without a connection the date does not move.
    EXPECT_EQ(settings_.FinalUpdate, 5);
    EXPECT_EQ(brain_.GetRecordCount(), 1);
    EXPECT_FALSE(fs::exists(Work() / run_.m_strExportFile));
    EXPECT_TRUE(fs::is_empty(ServerHome() / "Upload"));
    // Emptied so that the next case again starts from one record.
    brain_ = CBrain();
    // In the "server down" case this is a second Stop, so stopping a stopped server has to be
    // harmless.
    server_.Stop();
  }
}

TEST_F(ExchangeRunTest, StalledServerIsAbandonedWithinTheTimeOut) {
  StartServer({"--stall"});
  run_.m_ftpTimeouts.connectSeconds = 2;
  run_.m_bDownload = 1;

  const auto start = std::chrono::steady_clock::now();
  run_.RunExchange(Fetch(false, false, true));
  const auto elapsed = std::chrono::steady_clock::now() - start;

  // The 2-second limit leaves 4 seconds of slack for a busy machine.
  EXPECT_LT(elapsed, std::chrono::seconds(6));
  EXPECT_EQ(Log()[1], "[Ошибка: Не удалось установить ftp-подключение.]");
  EXPECT_EQ(settings_.FinalUpdate, 5);
}

TEST_F(ExchangeRunTest, DiskTargetSavesExportUnderThePath) {
  const CPhraseRecord taught = Record("|a", " Vasya");
  brain_.AppendRecord(taught);
  run_.m_bUpload = 1;
  // Target 1 writes to diskPath instead of connecting, so no server is started here.
  run_.m_nUploadTarget = 1;
  const CString path = (Work() / "out.rb").string();

  ExchangeChoices choices;
  choices.diskPath = path;
  run_.RunExchange(choices);

  // The address in the second line comes from settings_.ExchangeMail.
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
  // The folder "no" does not exist, so the file cannot be created.
  choices.diskPath = (Work() / "no" / "such.rb").string();
  EXPECT_THROW(run_.RunExchange(choices), FileError);
  // The exception leaves RunExchange before any line is logged, so the download part does not
  // start and even the closing line is missing.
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
  // Unlike a downloaded copy, the folder's file is the source itself, so it is not removed after
  // the merge.
  EXPECT_TRUE(fs::exists(folderFile));
  // Merging from a folder does not move the date of the last server update.
  EXPECT_EQ(settings_.FinalUpdate, 5);
}

}  // namespace
