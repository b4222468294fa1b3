// SPDX-License-Identifier: GPL-3.0-or-later
// The exit steps on real files in a fresh folder: the picture hand-over,
// the settings, the base and the chat log.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/main_logic.h"
#include "base/file_error.h"
#include "base/parallel.h"
#include "settings/paths.h"
#include "storage/base_format.h"
#include "storage/brain_file.h"
#include "tests/support/fake_window.h"
#include "tests/support/resident.h"
#include "tests/support/temp_dir.h"
#include "tests/support/unprivileged.h"

namespace {

namespace fs = std::filesystem;

class SaveOnExitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    // The settings step writes the profile: keep it inside the folder.
    ::setenv("XDG_CONFIG_HOME", (dir_.path() / "config").c_str(), 1);
  }
  void TearDown() override { ::unsetenv("XDG_CONFIG_HOME"); }

  // A main window's logic as a run leaves it, saving into the folder.
  void Configure(MainWindowLogic& logic) {
    logic.settings.UserName = W("Вася");
    logic.settings.BaseFile = (dir_.path() / "zodOrad.rb").string();
    logic.settings.ChatFile = (dir_.path() / "varAzud.txt").string();
    logic.settings.SaveBase = 0;
    logic.settings.SaveChat = 1;
  }

  fs::path ChatLog() const { return dir_.path() / "varAzud.txt"; }

  TempDir dir_;
  FakeWindow window_;
};

TEST_F(SaveOnExitTest, ChatLogIsAppendedRunAfterRun) {
  const std::string expected =
      W("[Загрузка базы знаний...]\r\n"
        "Вася: Привет.\r\n"
        "Zur: Здравствуй, Вася!\r\n"
        "[Загрузка базы знаний...]\r\n"
        "Вася: Пока.\r\n"
        "Zur: До встречи \r\n"
        "[Закрытие через 3 секунды...]\r\n");
  {
    MainWindowLogic run(&window_);
    Configure(run);
    run.brain.board.AddLine(W("[Загрузка базы знаний...]"), LineKind::Status);
    run.AppendExchange(W("Привет."), W("Здравствуй, _NAME_!"));
    run.conversationStarted = 1;
    EXPECT_TRUE(run.SaveOnExit().empty());
  }
  {
    MainWindowLogic run(&window_);
    Configure(run);
    run.brain.board.AddLine(W("[Загрузка базы знаний...]"), LineKind::Status);
    run.AppendExchange(W("Пока."), W("До встречи _CLOSE_"));
    run.conversationStarted = 1;
    EXPECT_TRUE(run.SaveOnExit().empty());
  }
  EXPECT_EQ(ReadFile(ChatLog()), expected);
}

TEST_F(SaveOnExitTest, NoChatLogWithoutASearchOrWithoutTheSetting) {
  MainWindowLogic run(&window_);
  Configure(run);
  window_.field = "";
  run.OnEnter();  // empty input: nothing is searched
  ASSERT_EQ(run.conversationStarted, 0);
  EXPECT_TRUE(run.SaveOnExit().empty());
  EXPECT_FALSE(fs::exists(ChatLog()));

  run.conversationStarted = 1;
  run.settings.SaveChat = 0;
  EXPECT_TRUE(run.SaveOnExit().empty());
  EXPECT_FALSE(fs::exists(ChatLog()));
}

TEST_F(SaveOnExitTest, ChosenRecordTakesThePadAndTheBaseKeepsIt) {
  MainWindowLogic run(&window_);
  Configure(run);
  run.settings.SaveBase = 1;
  CPhraseRecord drawn;
  drawn.phrase = "|a";
  drawn.answers = "|A.";
  drawn.picture = std::string(609, '1');
  run.brain.AppendRecord(drawn);
  run.brain.AppendRecord(drawn);
  run.brain.chosenIndex = 1;
  run.brain.board.ClearGrid();

  EXPECT_TRUE(run.SaveOnExit().empty());

  EXPECT_EQ(run.brain.records[0].picture, std::string(609, '1'));
  EXPECT_EQ(run.brain.records[1].picture, "");
  CBrain loaded;
  ASSERT_TRUE(LoadFromFile(loaded, run.settings.BaseFile));
  ASSERT_EQ(loaded.recordCount, 2);
  EXPECT_EQ(loaded.records[0].picture, std::string(609, '1'));
  EXPECT_EQ(loaded.records[1].picture, "");
  EXPECT_TRUE(fs::exists(ProfilePath()));
}

// A file where a folder should be gives ENOTDIR, also for root.
TEST_F(SaveOnExitTest, FailedStepIsReportedAndTheOthersStillRun) {
  WriteFile(dir_.path() / "plain", "x");
  MainWindowLogic run(&window_);
  Configure(run);
  run.settings.SaveBase = 1;
  run.settings.BaseFile = (dir_.path() / "plain" / "zodOrad.rb").string();
  CPhraseRecord record;
  record.phrase = "|a";
  record.answers = "|A.";
  run.brain.AppendRecord(record);
  run.AppendExchange(W("Привет."), W("Здравствуй."));
  run.conversationStarted = 1;

  const std::vector<std::string> failures = run.SaveOnExit();

  ASSERT_EQ(failures.size(), 1u);
  EXPECT_NE(failures[0].find("plain/zodOrad.rb"), std::string::npos)
      << failures[0];
  EXPECT_TRUE(fs::exists(ProfilePath()));
  EXPECT_EQ(ReadFile(ChatLog()), W("Вася: Привет.\r\nZur: Здравствуй.\r\n"));
}

// The settings step fails quietly: the next start reads the old profile.
TEST_F(SaveOnExitTest,
       ProfileThatCannotBeWrittenIsNotShownAndTheOthersStillRun) {
  WriteFile(dir_.path() / "config", "x");  // where the profile's folder goes
  MainWindowLogic run(&window_);
  Configure(run);
  run.settings.SaveBase = 1;
  CPhraseRecord record;
  record.phrase = "|a";
  record.answers = "|A.";
  run.brain.AppendRecord(record);
  run.AppendExchange(W("Привет."), W("Здравствуй."));
  run.conversationStarted = 1;

  EXPECT_TRUE(run.SaveOnExit().empty());

  EXPECT_EQ(ReadFile(dir_.path() / "config"), "x");
  CBrain loaded;
  ASSERT_TRUE(LoadFromFile(loaded, run.settings.BaseFile));
  EXPECT_EQ(loaded.recordCount, 1);
  EXPECT_EQ(ReadFile(ChatLog()), W("Вася: Привет.\r\nZur: Здравствуй.\r\n"));
}

TEST_F(SaveOnExitTest, ChatLogThatCannotBeWrittenIsReported) {
  WriteFile(dir_.path() / "plain", "x");
  MainWindowLogic run(&window_);
  Configure(run);
  run.settings.ChatFile = (dir_.path() / "plain" / "varAzud.txt").string();
  run.AppendExchange(W("Привет."), W("Здравствуй."));
  run.conversationStarted = 1;

  const std::vector<std::string> failures = run.SaveOnExit();

  ASSERT_EQ(failures.size(), 1u);
  EXPECT_NE(failures[0].find("plain/varAzud.txt"), std::string::npos)
      << failures[0];
  EXPECT_EQ(ReadFile(dir_.path() / "plain"), "x");
}

// Once the exit steps have run, the brain goes to a holder that keeps it
// to the end of the process, and the bulk of a loaded base's memory goes
// back to the system; the logic goes on with an empty brain. The lessons'
// own texts stay reachable in the holder (the leak checker of the
// sanitizer build would report them otherwise).
TEST_F(SaveOnExitTest, LeftBrainGivesTheBaseMemoryBack) {
  constexpr size_t kMB = size_t{1} << 20;
  std::vector<CPhraseRecord> records;
  for (int k = 0; k < 60000; ++k) {
    records.push_back({"|w" + std::to_string(k), "", "", "", "", "|" + std::string(400, 'a')});
  }
  const std::string encoded = base_format::EncodeRecords(records);
  records.clear();
  WriteFile(dir_.path() / "zodOrad.rb", encoded);
  MainWindowLogic run(&window_);
  Configure(run);
  ASSERT_TRUE(run.OnLoadBase());
  ASSERT_EQ(run.brain.recordCount, 60000);
  run.brain.Learn("|w1", W("|урок"));
  run.brain.records[5].context = "|w4";
  EXPECT_TRUE(run.SaveOnExit().empty());

  const size_t before = ResidentBytes();
  run.LeaveBrainAtExit();
  const size_t after = ResidentBytes();

  ASSERT_GT(before, 0u);
  // With one core the system takes the pages back at the end, on that core.
  if (UsableCores() > 1) {
    EXPECT_GE(before - std::min(before, after), encoded.size() - 2 * kMB)
        << "before " << before << ", after " << after;
  }
  EXPECT_EQ(run.brain.recordCount, 0);
  EXPECT_EQ(run.brain.Answer("|w1"), "");
}

// A base that is there but that the user cannot read, or may not write in
// place, is never replaced by a save of only this run's records, neither
// at exit nor by the save command: the save is a file error naming the base
// and the reason, and the old file stays as it was. Permissions bind only a
// user who is not root, so the run goes on as "nobody" under root.
struct ProtectedBaseCase {
  const char* name;
  mode_t mode;
  bool loads;           // whether the start-up load can read it
  const char* reason;   // what the file error says
};

class ProtectedBaseTest : public SaveOnExitTest,
                          public testing::WithParamInterface<ProtectedBaseCase> {};

TEST_P(ProtectedBaseTest, IsNeitherReplacedAtExitNorBySave) {
  const ProtectedBaseCase& c = GetParam();
  const Unprivileged user;
  if (!user.unavailable().empty()) GTEST_SKIP() << user.unavailable();
  ASSERT_TRUE(user.GiveFolder(dir_.path()));

  const fs::path base = dir_.path() / "zodOrad.rb";
  const std::string old = base_format::EncodeRecords(std::vector<CPhraseRecord>{
      {"|old", "", "", "", "", "|kept"}});
  WriteFile(base, old);
  ASSERT_EQ(::chmod(base.c_str(), c.mode), 0);

  const std::string failure = user.Run([&]() -> std::string {
    MainWindowLogic run(&window_);
    Configure(run);
    run.settings.SaveBase = 1;
    run.settings.SaveChat = 0;
    if (run.OnLoadBase() != c.loads) return "unexpected load result";
    run.brain.AppendRecord({"|new", "", "", "", "", "|only this run"});

    std::string message;
    try {
      run.OnSaveBase();
      return "the save command replaced the base";
    } catch (const FileError& e) {
      if (e.fileName() != base.string() || e.reason() != c.reason) {
        return std::string("save command: ") + e.what();
      }
      message = e.what();
    }
    // The exit tells the user the same.
    const std::vector<std::string> failures = run.SaveOnExit();
    if (failures != std::vector<std::string>{message}) {
      return "exit: " + (failures.empty() ? "no failure" : failures[0]);
    }
    return "";
  });
  EXPECT_EQ(failure, "");

  struct stat info {};
  ASSERT_EQ(::stat(base.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, c.mode);
  ASSERT_EQ(::chmod(base.c_str(), 0600), 0);
  EXPECT_EQ(ReadFile(base), old);
  // The profile was still written.
  EXPECT_TRUE(fs::exists(dir_.path() / "config" / "vaz" / "vaz.INI"));
}

INSTANTIATE_TEST_SUITE_P(
    Modes, ProtectedBaseTest,
    testing::Values(
        ProtectedBaseCase{"Unreadable", 0000, false,
                          "он не был прочитан при загрузке (Отказано в доступе)"},
        ProtectedBaseCase{"WriteOnly", 0200, false,
                          "он не был прочитан при загрузке (Отказано в доступе)"},
        ProtectedBaseCase{"ReadOnly", 0444, true, "Permission denied"}),
    [](const testing::TestParamInfo<ProtectedBaseCase>& param) {
      return std::string(param.param.name);
    });

}  // namespace
