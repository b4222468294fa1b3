// SPDX-License-Identifier: GPL-3.0-or-later
// The exchange against servers that stall, trickle, drop the connection,
// forge data connections or offer TLS, and against a cancelled run.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/brain.h"
#include "exchange/exchange_run.h"
#include "exchange/ftp_client.h"
#include "settings/app_settings.h"
#include "tests/exchange/exchange_test_env.h"
#include "tests/support/ftp_server_process.h"
#include "tests/support/text.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Files in the working directory other than the base, by name.
std::vector<std::string> FilesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class ExchangeFaultTest : public ExchangeRunTest {
 protected:
  void SetUp() override {
    ExchangeRunTest::SetUp();
    // A base of a few kilobytes, so that a transfer has a middle.
    std::vector<CPhraseRecord> records;
    for (int i = 0; i < 200; ++i) {
      records.push_back(Record("|server " + std::to_string(i), "c"));
    }
    WriteBase(ServerHome() / "Download" / "daily.rb", records);
    WriteBase(ServerHome() / "Download" / "weekly.rb", {Record("|w", "c")});
    run_.m_bDownload = 1;
  }

  // Bounds of about a second, for a server at fault: the cases that must
  // fail then fail fast. A working transfer keeps the longer bounds, since
  // libcurl now and then starts a data connection a second late.
  void ShortBounds() {
    run_.m_ftpTimeouts.connectSeconds = 2;
    run_.m_ftpTimeouts.commandSeconds = 1;
    run_.m_ftpTimeouts.graceSeconds = 1;
  }

  // Runs the download of the ticked files and says how long it took.
  double TimedRun(const ExchangeChoices& choices) {
    const Clock::time_point start = Clock::now();
    run_.RunExchange(choices);
    const double seconds = SecondsSince(start);
    RecordProperty("gave_up_after_ms", static_cast<int>(seconds * 1000));
    std::printf("[ time     ] %s: %.2f s\n",
                ::testing::UnitTest::GetInstance()->current_test_info()->name(),
                seconds);
    return seconds;
  }

  int Logins() const {
    int logins = 0;
    for (const std::string& command : Commands()) {
      if (command.starts_with("USER")) ++logins;
    }
    return logins;
  }
};

// A server that stalls or trickles costs each step its bound, not the
// run: the run gives up, leaves no file and merges nothing it did not get.
TEST_F(ExchangeFaultTest, StallsAndTricklesAreGivenUpWithoutAPartialFile) {
  struct Case {
    const char* fault;
    double atMostSeconds;  // far below what the fault would take unbounded
  };
  const Case cases[] = {
      // 2.5 bytes a second: the old stall rule (1 byte/s) never fired.
      {"trickle", 6},
      {"stall-data", 6},
      // A CWD reply that never comes costs one command's bound, and the
      // session it broke is not logged into again for the downloads.
      {"stall-cwd", 6},
  };
  ShortBounds();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    fs::remove(CommandLog());
    run_.m_log = ExchangeLog();
    StartFaultyServer(c.fault);

    const double seconds = TimedRun(Fetch(false, false, true));

    EXPECT_LT(seconds, c.atMostSeconds);
    EXPECT_EQ(Log(),
              (std::vector<std::string>{
                  "[Соединение с сервером...]",
                  "[Ошибка: Неизвестный сбой при закачке файла!(daily.rb)]",
                  "[Загрузка обновления (daily.rb)...]",
                  "[Ошибка: Сбой при чтении файла обновления(daily.rb).]",
                  "[Завершено.]"}));
    EXPECT_EQ(brain_.GetRecordCount(), 0);
    EXPECT_TRUE(FilesIn(Work()).empty());
    EXPECT_EQ(Logins(), 1);
    faultyServer_.Stop();
  }
}

// A transfer cut short is never taken for the file: neither when the server
// claims success over a short data stream nor when it drops the control
// connection half-way.
TEST_F(ExchangeFaultTest, CutTransfersLeaveNoFile) {
  ShortBounds();
  for (const char* fault : {"truncate", "drop-control"}) {
    SCOPED_TRACE(fault);
    fs::remove(CommandLog());
    run_.m_log = ExchangeLog();
    StartFaultyServer(fault);

    TimedRun(Fetch(false, false, true));

    EXPECT_EQ(Log(),
              (std::vector<std::string>{
                  "[Соединение с сервером...]",
                  "[Ошибка: Неизвестный сбой при закачке файла!(daily.rb)]",
                  "[Загрузка обновления (daily.rb)...]",
                  "[Ошибка: Сбой при чтении файла обновления(daily.rb).]",
                  "[Завершено.]"}));
    EXPECT_EQ(brain_.GetRecordCount(), 0);
    EXPECT_TRUE(FilesIn(Work()).empty());
    faultyServer_.Stop();
  }
}

// A size claim is no end of the file: a server whose SIZE is smaller than
// the file it then sends (replaced in between), or negative, still gives
// the whole file, read until the server closes the data connection and
// confirms it. So does one too large for any number, which must not be
// taken as a file over the limit.
TEST_F(ExchangeFaultTest, SizeClaimNeverCutsADownload) {
  const auto size = fs::file_size(ServerHome() / "Download" / "daily.rb");
  for (const std::string& claim :
       {std::to_string(size / 2), std::string("1"), std::string("-5"),
        std::string("99999999999999999999999")}) {
    SCOPED_TRACE("SIZE " + claim);
    brain_ = CBrain();
    run_.m_log = ExchangeLog();
    StartServer({"--size-reply", claim});

    run_.RunExchange(Fetch(false, false, true));

    EXPECT_EQ(Log(), (std::vector<std::string>{
                         "[Соединение с сервером...]",
                         "[Получение файла завершено успешно.(daily.rb)]",
                         "[Загрузка обновления (daily.rb)...]",
                         "[Сравнение (daily.rb)...]", "[Завершено.]"}));
    EXPECT_EQ(brain_.GetRecordCount(), 200);
    EXPECT_TRUE(FilesIn(Work()).empty());
    server_.Stop();
  }
}

// libcurl would log in again for the next file after the server dropped
// the session; the part keeps to its one login and fails that file.
TEST_F(ExchangeFaultTest, DroppedControlConnectionFailsLaterFilesWithoutLogin) {
  fs::rename(ServerHome() / "Download" / "weekly.rb",
             ServerHome() / "Download" / "cumulative.rb");
  WriteBase(ServerHome() / "Download" / "weekly.rb", {Record("|w2", "c")});
  ShortBounds();
  StartFaultyServer("drop-control");

  TimedRun(Fetch(true, true, false));

  // The first RETR is dropped half-way; the second must not reconnect.
  EXPECT_EQ(Log()[1],
            "[Ошибка: Неизвестный сбой при закачке файла!(cumulative.rb)]");
  EXPECT_EQ(Log()[2],
            "[Ошибка: Неизвестный сбой при закачке файла!(weekly.rb)]");
  EXPECT_EQ(Logins(), 1);
  int connects = 0;
  for (const std::string& command : Commands())
    connects += command == "connect";
  EXPECT_EQ(connects, 1);
  EXPECT_TRUE(FilesIn(Work()).empty());
  EXPECT_EQ(brain_.GetRecordCount(), 0);
}

// Passive mode goes to the control connection's host whatever address the
// PASV reply names; in active mode a data connection from another host is
// turned away instead of being read as the file.
TEST_F(ExchangeFaultTest, DataConnectionsOnlyWithTheServersHost) {
  StartFaultyServer("pasv-elsewhere");
  TimedRun(Fetch(false, false, true));
  EXPECT_EQ(Log()[1], "[Получение файла завершено успешно.(daily.rb)]");
  EXPECT_EQ(brain_.GetRecordCount(), 200);
  faultyServer_.Stop();

  const fs::path forged = root_.path() / "forged.rb";
  WriteBase(forged, {Record("|forged", "intruder")});
  brain_ = CBrain();
  run_.m_log = ExchangeLog();
  settings_.ExchangeActiveMode = 1;
  ShortBounds();  // the forged connection is turned away until this ends
  StartFaultyServer("foreign-active", {"--foreign-file", forged.string()});
  TimedRun(Fetch(false, false, true));
  for (int i = 0; i < brain_.GetRecordCount(); ++i) {
    EXPECT_NE(brain_.records[i].phrase, "|forged");
  }
  EXPECT_EQ(Log()[1],
            "[Ошибка: Неизвестный сбой при закачке файла!(daily.rb)]");
  EXPECT_TRUE(FilesIn(Work()).empty());
}

// A download killed half-way (the program died) leaves only a fragment
// under the temporary name, never the update's own name; the next run
// removes the fragment and downloads the file afresh.
TEST_F(ExchangeFaultTest, FragmentOfAKilledDownloadIsRemovedByTheNextRun) {
  StartFaultyServer("trickle");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    FtpTimeouts slow;
    FtpClient ftp(slow);
    if (ftp.Connect(settings_.ExchangeHost, kAccount, kPassword)) {
      ftp.ChangeDirectory("Download");
      ftp.GetFile("daily.rb", "daily.rb");
    }
    _exit(0);
  }
  const CString fragment = PartialDownloadName("daily.rb");
  const std::string childFragment =
      ".vaz-download-" + std::to_string(child) + "-daily.rb";
  // Killed once the first bytes have arrived.
  auto started = [&] {
    std::error_code noFile;
    const std::uintmax_t size = fs::file_size(Work() / childFragment, noFile);
    return !noFile && size > 0;
  };
  for (int i = 0; i < 200 && !started(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  ASSERT_TRUE(fs::exists(Work() / childFragment));
  EXPECT_GT(fs::file_size(Work() / childFragment), 0u);
  EXPECT_FALSE(fs::exists(Work() / "daily.rb"));
  faultyServer_.Stop();

  // A fragment of a program that still runs is not this run's to remove,
  // and a file that only looks alike stays too.
  const std::string liveFragment =
      ".vaz-download-" + std::to_string(getppid()) + "-weekly.rb";
  WriteFile(Work() / liveFragment, "x");
  WriteFile(Work() / ".vaz-download-notes.txt", "x");
  StartServer();
  TimedRun(Fetch(false, false, true));
  EXPECT_EQ(Log()[1], "[Получение файла завершено успешно.(daily.rb)]");
  EXPECT_EQ(brain_.GetRecordCount(), 200);
  EXPECT_EQ(FilesIn(Work()), (std::vector<std::string>{
                                 liveFragment, ".vaz-download-notes.txt"}));
  EXPECT_NE(fragment, childFragment);
}

// The file the memory was loaded from is never downloaded over nor merged
// (which would delete it), whether it carries an update's name or is the
// network folder's file.
TEST_F(ExchangeFaultTest, CurrentBaseIsNeitherDownloadedOverNorMerged) {
  StartServer();
  const std::vector<CPhraseRecord> mine = {Record("|mine", " Vasya")};
  WriteBase(Work() / "daily.rb", mine);
  const std::string before = ReadFile(Work() / "daily.rb");
  struct Case {
    const char* name;
    CString baseFile;
    int source;
  };
  const Case cases[] = {
      {"update name", "daily.rb", 0},
      {"same file by another path", (Work() / "." / "daily.rb").string(), 0},
      {"network folder file", "daily.rb", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    run_.m_log = ExchangeLog();
    brain_ = CBrain();
    brain_.AppendRecord(mine[0]);
    settings_.BaseFile = c.baseFile;
    run_.m_nDownloadSource = c.source;
    ExchangeChoices choices = Fetch(false, true, true);
    choices.folderPath = (Work() / "daily.rb").string();

    run_.RunExchange(choices);

    const std::string named = c.source == 0 ? "daily.rb" : choices.folderPath;
    const std::vector<std::string> log = Log();
    EXPECT_NE(std::find(log.begin(), log.end(),
                        "[Ошибка: Неизвестный сбой при закачке файла!(" +
                            named + ")]"),
              log.end());
    for (const std::string& line : log) {
      EXPECT_FALSE(line.starts_with("[Загрузка обновления (") &&
                   line.find("daily.rb") != std::string::npos)
          << line;
    }
    EXPECT_EQ(ReadFile(Work() / "daily.rb"), before);
    EXPECT_EQ(brain_.records[0].author, " Vasya");  // still to be exported
    fs::remove(Work() / "weekly.rb");
  }
}

// Cancelling stops the run at once, even inside a transfer that would
// trickle on: no file is left, nothing is merged, and FinalUpdate stays.
TEST_F(ExchangeFaultTest, CancelStopsTheRunCleanly) {
  StartFaultyServer("trickle");
  run_.m_ftpTimeouts.graceSeconds = 60;
  run_.m_ftpTimeouts.commandSeconds = 60;
  std::thread canceller([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    run_.RequestCancel();
  });
  const double seconds = TimedRun(Fetch(false, true, true));
  canceller.join();

  EXPECT_LT(seconds, 4);
  const std::vector<std::string> log = Log();
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[log.size() - 2], "[Обмен прерван пользователем.]");
  EXPECT_EQ(log.back(), "[Завершено.]");
  for (const std::string& line : log) {
    EXPECT_EQ(line.find("Загрузка обновления"), std::string::npos) << line;
  }
  EXPECT_EQ(brain_.GetRecordCount(), 0);
  EXPECT_TRUE(FilesIn(Work()).empty());
  EXPECT_EQ(settings_.FinalUpdate, 5);
}

// Wherever the run waits on the server, cancelling ends it within a second:
// at the login, at a command's reply, before and inside a transfer, and at
// the final reply of a download or an upload. The server's bounds are far
// off, so only the cancel can end the wait.
TEST_F(ExchangeFaultTest, CancelEndsTheRunAtOnceInEveryState) {
  struct Case {
    const char* fault;
    bool upload;
  };
  const Case cases[] = {
      {"stall-login", false}, {"stall-cwd", false},   {"stall-data", false},
      {"stall-midway", false}, {"stall-reply", false}, {"stall-reply", true},
  };
  run_.m_ftpTimeouts.connectSeconds = 60;
  run_.m_ftpTimeouts.commandSeconds = 60;
  run_.m_ftpTimeouts.graceSeconds = 60;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fault) + (c.upload ? ", upload" : ", download"));
    run_.m_log = ExchangeLog();
    run_.ClearCancel();
    brain_ = CBrain();
    brain_.AppendRecord(Record("|taught", " Vasya"));
    run_.m_bUpload = c.upload ? 1 : 0;
    run_.m_bDownload = c.upload ? 0 : 1;
    StartFaultyServer(c.fault);
    Clock::time_point cancelledAt;
    std::thread canceller([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(1000));
      cancelledAt = Clock::now();
      run_.RequestCancel();
    });
    run_.RunExchange(Fetch(false, false, true));
    const double seconds = SecondsSince(cancelledAt);
    canceller.join();
    std::printf("[ cancel   ] %s%s: %.2f s\n", c.fault,
                c.upload ? " (upload)" : "", seconds);

    EXPECT_LT(seconds, 1.0);
    const std::vector<std::string> log = Log();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2], "[Обмен прерван пользователем.]");
    EXPECT_EQ(brain_.GetRecordCount(), 1);
    EXPECT_TRUE(FilesIn(Work()).empty());
    faultyServer_.Stop();
  }
}

// A transfer that stops moving, before its first byte, part-way or while
// the final reply is awaited, is given up after the command bound the help
// names: not earlier, and not seconds later.
TEST_F(ExchangeFaultTest, StalledTransferIsGivenUpAtTheCommandBound) {
  constexpr long kBound = 2;
  run_.m_ftpTimeouts.commandSeconds = kBound;
  run_.m_ftpTimeouts.graceSeconds = 60;
  for (const char* fault : {"stall-data", "stall-midway", "stall-reply"}) {
    SCOPED_TRACE(fault);
    run_.m_log = ExchangeLog();
    StartFaultyServer(fault);
    const double seconds = TimedRun(Fetch(false, false, true));
    // A loaded machine may add a second or two; the rule this replaced
    // added five or six.
    EXPECT_GE(seconds, kBound);
    EXPECT_LT(seconds, kBound + 2.5);
    EXPECT_EQ(Log()[1], "[Ошибка: Неизвестный сбой при закачке файла!(daily.rb)]");
    EXPECT_TRUE(FilesIn(Work()).empty());
    faultyServer_.Stop();
  }
}

TEST_F(ExchangeFaultTest, ProgressCountsBytesAndMergedRecords) {
  StartServer();
  int64_t lastBytes = -1, bytesTotal = -1, lastRecords = -1, recordsTotal = -1;
  run_.m_onProgress = [&](ExchangeRun::ProgressUnit unit, int64_t done,
                          int64_t total) {
    if (unit == ExchangeRun::ProgressUnit::kBytes) {
      lastBytes = done;
      bytesTotal = total;
    } else {
      lastRecords = done;
      recordsTotal = total;
    }
  };
  const auto size = static_cast<int64_t>(
      fs::file_size(ServerHome() / "Download" / "daily.rb"));

  run_.RunExchange(Fetch(false, false, true));

  EXPECT_EQ(lastBytes, size);
  EXPECT_EQ(bytesTotal, size);
  EXPECT_EQ(lastRecords, 200);
  EXPECT_EQ(recordsTotal, 200);
}

// Explicit TLS: taken when the server offers it (the login and the data go
// encrypted), required when the profile says so, and never with a server
// whose certificate does not check out, which then sees no password.
class ExchangeTlsTest : public ExchangeFaultTest {
 protected:
  void SetUp() override {
    ExchangeFaultTest::SetUp();
    cert_ = root_.path() / "server.pem";
    const std::string command =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "
        "/CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout " +
        cert_.string() + " -out " + cert_.string() + " 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << "openssl failed";
    // The key and certificate in one file: the certificate part is the CA.
    settings_.ExchangeTlsCaFile = cert_.string();
  }

  bool Sent(const std::string& command) const {
    for (const std::string& c : Commands()) {
      if (c == command) return true;
    }
    return false;
  }

  fs::path cert_;
};

TEST_F(ExchangeTlsTest, ServerOfferingTlsGetsAnEncryptedSession) {
  // The server refuses any login or data without TLS, so the download
  // working shows both were encrypted.
  StartServer({"--tls", cert_.string(), "--tls-required"});
  brain_.AppendRecord(Record("|a", " Vasya"));
  run_.m_bUpload = 1;

  run_.RunExchange(Fetch(false, false, true));

  EXPECT_EQ(Log()[2],
            "[Отправка файла завершена успешно. Спасибо за сотрудничество!]");
  EXPECT_EQ(Log()[4], "[Получение файла завершено успешно.(daily.rb)]");
  EXPECT_TRUE(Sent("AUTH TLS"));
  EXPECT_TRUE(Sent("PROT P"));
}

TEST_F(ExchangeTlsTest, RequiredOrUntrustedTlsGivesNoLogin) {
  struct Case {
    const char* name;
    bool serverTls;
    int requireTls;
    const char* caFile;  // nullptr: the test's certificate
  };
  const Case cases[] = {
      {"required, server without TLS", false, 1, nullptr},
      {"certificate of no known issuer", true, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(CommandLog());
    run_.m_log = ExchangeLog();
    settings_.ExchangeRequireTls = c.requireTls;
    if (c.caFile != nullptr) settings_.ExchangeTlsCaFile = c.caFile;
    if (c.serverTls) {
      StartServer({"--tls", cert_.string()});
    } else {
      StartServer();
    }

    run_.RunExchange(Fetch(false, false, true));

    EXPECT_EQ(Log()[1], "[Ошибка: Не удалось установить ftp-подключение.]");
    EXPECT_FALSE(Sent("PASS"));
    EXPECT_TRUE(FilesIn(Work()).empty());
    server_.Stop();
  }
}

TEST_F(ExchangeTlsTest, PlainServerIsStillReachedWhenTlsIsOnlyTried) {
  StartServer();
  run_.RunExchange(Fetch(false, false, true));
  EXPECT_EQ(Log()[1], "[Получение файла завершено успешно.(daily.rb)]");
  EXPECT_TRUE(Sent("AUTH TLS"));
}

}  // namespace
