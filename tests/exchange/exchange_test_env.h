// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_TESTS_EXCHANGE_EXCHANGE_TEST_ENV_H_
#define VAZ_TESTS_EXCHANGE_EXCHANGE_TEST_ENV_H_

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/brain.h"
#include "exchange/exchange_run.h"
#include "settings/app_settings.h"
#include "tests/support/ftp_server_process.h"
#include "tests/support/local_time.h"
#include "tests/support/text.h"

// Gives the exchange tests a private directory tree, an FTP server process on the local machine
// and a run wired to its own memory and settings. SetUp prepares these with both parts of the run
// off; StartServer then puts the server's port into the settings, so it has to come before
// RunExchange in tests that connect. Afterwards Log(), Phrases() and Commands() turn the outcome
// into plain lists to compare. TearDown checks every test's remaining log for the password.
inline constexpr char kAccount[] = "tester";
inline constexpr char kPassword[] = "pw-Secret-42";

// Short enough for a fast suite, long enough for a loaded machine.
inline FtpTimeouts QuickTimeouts() {
  FtpTimeouts timeouts;
  timeouts.connectSeconds = 5;
  timeouts.commandSeconds = 5;
  timeouts.graceSeconds = 5;
  return timeouts;
}

// Leaves the disk and folder paths at their defaults, so it suits runs that download from the
// server.
inline ExchangeChoices Fetch(bool cumulative, bool weekly, bool daily) {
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
    // create_directory makes one level only, so the home has to come before its two subfolders.
    std::filesystem::create_directory(ServerHome());
    std::filesystem::create_directory(ServerHome() / "Upload");
    std::filesystem::create_directory(ServerHome() / "Download");
    std::filesystem::create_directory(Work());
    oldCwd_ = std::filesystem::current_path();
    // The run uses bare file names such as the export's, which resolve against the process-wide
    // working directory.
    std::filesystem::current_path(Work());

    settings_.UserName = W("Вася");
    settings_.BaseFile = "zodOrad.rb";
    settings_.ExchangeAccount = kAccount;
    settings_.ExchangePassword = kPassword;
    settings_.ExchangeMail = "swap@example.org";
    // A recognisable old value: a test that still finds 5 knows the date was not updated.
    settings_.FinalUpdate = 5;
    run_.m_pBrain = &brain_;
    run_.m_pSettings = &settings_;
    run_.m_ftpTimeouts = QuickTimeouts();
    // Opened after the settings are filled, because the export name is built from the user name.
    run_.Open(LocalTime(2001, 3, 15, 14, 30, 5));
    // Cleared after Open, so that a test runs just the parts it switches on itself.
    run_.m_bUpload = 0;
    run_.m_bDownload = 0;
  }

  void TearDown() override {
    // Whatever a test did, the login never reaches the log.
    for (const CString& line : run_.m_log.Lines()) {
      EXPECT_EQ(line.find(kPassword), CString::npos) << U(line);
    }
    // Restored so that the next test does not start inside this one's directory.
    std::filesystem::current_path(oldCwd_);
  }

  std::filesystem::path ServerHome() const { return root_.path() / "server"; }
  std::filesystem::path Work() const { return root_.path() / "work"; }
  std::filesystem::path CommandLog() const {
    return root_.path() / "commands.log";
  }

  // The commands the server received, one control connection after the
  // other, each opening with "connect".
  std::vector<std::string> Commands() const {
    std::vector<std::string> commands;
    // If no log exists yet, the stream fails to open and the result is an empty list.
    std::ifstream log(CommandLog());
    for (std::string line; std::getline(log, line);) {
      // getline strips only the line feed; a remaining carriage return would break exact matches
      // such as "TYPE I".
      if (line.ends_with('\r')) line.pop_back();
      commands.push_back(line);
    }
    return commands;
  }

  void StartServer(std::vector<std::string> options = {}) {
    StartServerProcess(server_, options);
  }
  // The misbehaving server of tests/fixtures, with fault its --fault.
  void StartFaultyServer(const std::string& fault,
                         std::vector<std::string> options = {}) {
    options.insert(options.end(), {"--fault", fault});
    StartServerProcess(faultyServer_, options);
  }
  void StartServerProcess(FtpServerProcess& server,
                          std::vector<std::string> options) {
    options.insert(options.end(), {"--command-log", CommandLog().string()});
    const int port = server.Start(ServerHome(), kAccount, kPassword, options);
    // On failure the assertion leaves this helper before ExchangeHost is changed.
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
    // Kept outside both Work() and ServerHome(), so it cannot be mistaken for a file the run left.
    const std::filesystem::path expected = root_.path() / "expected.rb";
    WriteBase(expected, records);
    return ReadFile(expected);
  }

  std::vector<CString> Phrases() const {
    std::vector<CString> phrases;
    for (int i = 0; i < brain_.GetRecordCount(); ++i) {
      phrases.push_back(brain_.records[i].phrase.str());
    }
    return phrases;
  }

  // Members are destroyed in reverse order, so the directory outlives the servers using it, and
  // run_ goes before the memory and settings it points to.
  TempDir root_;
  FtpServerProcess server_;
  FtpServerProcess faultyServer_{"faulty_ftp_server.py"};
  std::filesystem::path oldCwd_;
  CAppSettings settings_;
  CBrain brain_;
  ExchangeRun run_;
};

#endif  // VAZ_TESTS_EXCHANGE_EXCHANGE_TEST_ENV_H_
