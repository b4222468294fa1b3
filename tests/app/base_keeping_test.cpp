// SPDX-License-Identifier: GPL-3.0-or-later
// What keeps a base's records through the life around its file: another
// writer, the backups a save leaves and their restore, and a data folder
// made again under the running program.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/main_logic.h"
#include "base/backup_files.h"
#include "base/codepage.h"
#include "engine/brain.h"
#include "settings/paths.h"
#include "storage/base_format.h"
#include "storage/brain_file.h"
#include "tests/support/fake_window.h"
#include "tests/support/temp_dir.h"
#include "tests/support/unprivileged.h"

namespace {

namespace fs = std::filesystem;

CPhraseRecord Phrase(const std::string& word) {
  return {"|" + word, "", "", "", " Vasya", "|a"};
}

// A base file of one record.
std::string Encoded(const std::string& word) {
  const std::vector<CPhraseRecord> records = {Phrase(word)};
  return base_format::EncodeRecords(records);
}

std::vector<std::string> PhrasesIn(const fs::path& file) {
  CBrain brain;
  EXPECT_TRUE(LoadFromFile(brain, file.string())) << file;
  std::vector<std::string> phrases;
  for (int i = 0; i < brain.recordCount; ++i) {
    phrases.push_back(
        brain.records[static_cast<size_t>(i)].phrase.str().substr(1));
  }
  return phrases;
}

class BaseKeepingTest : public testing::Test {
 protected:
  void SetUp() override {
    ::setenv("XDG_CONFIG_HOME", (dir_.path() / "config").c_str(), 1);
    WriteFile(Base(), Encoded("old"));
  }
  void TearDown() override { ::unsetenv("XDG_CONFIG_HOME"); }

  fs::path Base() const { return dir_.Path("base.rb"); }

  // A run that loaded the base, as the window's start does.
  void Start(MainWindowLogic& run) {
    run.settings.BaseFile = Base().string();
    run.settings.SaveBase = 1;
    run.settings.SaveChat = 0;
    ASSERT_TRUE(run.OnLoadBase());
  }

  std::string LastLine(const MainWindowLogic& run, int back = 1) const {
    const CChatBoard& board = run.brain.board;
    return U(board.lines[static_cast<size_t>(board.lineCount - back)].text);
  }

  TempDir dir_;
  FakeWindow window_;
};

// Two runs on one base, or a tool writing it while a run is open: the
// last to save does not wipe out what the other wrote. It finds the file
// is not the one it loaded and puts its own records beside it, naming both
// files, whether the other replaced the file, wrote it in place, or made it
// where there was none.
TEST_F(BaseKeepingTest, SecondWriterGoesBesideTheBaseInsteadOfOverIt) {
  enum Other { kReplaced, kInPlace, kCreated };
  for (const Other other : {kReplaced, kInPlace, kCreated}) {
    SCOPED_TRACE(other);
    for (const auto& entry : fs::directory_iterator(dir_.path())) {
      fs::remove_all(entry.path());
    }
    if (other != kCreated) {
      WriteFile(Base(), Encoded("old"));
    }
    MainWindowLogic mine(&window_);
    mine.settings.BaseFile = Base().string();
    mine.settings.SaveBase = 1;
    mine.settings.SaveChat = 0;
    mine.OnLoadBase();
    mine.brain.AppendRecord(Phrase("mine"));

    const std::string theirs = Encoded("theirs");
    if (other == kInPlace) {
      // Same file, new content: seen by its size and time.
      ASSERT_EQ(::truncate(Base().c_str(), 0), 0);
      WriteFile(Base(), theirs);
    } else {
      CBrain tool;
      tool.AppendRecord(Phrase("theirs"));
      SaveToFile(tool, Base().string());
    }

    mine.OnSaveBase();
    EXPECT_EQ(PhrasesIn(Base()), std::vector<std::string>{"theirs"});
    std::vector<std::string> beside;
    for (const std::string& name : Entries(dir_.path())) {
      if (name.starts_with("base.rb.") && name.size() > 10)
        beside.push_back(name);
    }
    ASSERT_EQ(beside.size(), 1u) << "nothing or too much beside the base";
    const fs::path mineFile = dir_.Path(beside[0]);
    const std::vector<std::string> expected =
        other == kCreated ? std::vector<std::string>{"mine"}
                          : std::vector<std::string>{"old", "mine"};
    EXPECT_EQ(PhrasesIn(mineFile), expected);
    EXPECT_EQ(LastLine(mine, 2),
              "[База знаний изменена другой программой (" + Base().string() +
                  "); записи сохранены в (" + mineFile.string() + ")]");

    // The exit save does the same, and says so in its error message.
    fs::remove(mineFile);
    const std::vector<std::string> failures = mine.SaveOnExit();
    EXPECT_EQ(PhrasesIn(Base()), std::vector<std::string>{"theirs"});
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_NE(failures[0].find(Base().string()), std::string::npos)
        << failures[0];
    EXPECT_NE(failures[0].find("base.rb.2"), std::string::npos) << failures[0];
  }
}

// The run's own saves, however many, are no other writer's; and the first
// of them keeps the base as loaded as backup 1, the only backup of the run.
TEST_F(BaseKeepingTest, FirstSaveOfARunKeepsTheBaseAsLoaded) {
  WriteFile(BackupName(Base().string(), 1), Encoded("b1"));
  MainWindowLogic run(&window_);
  Start(run);
  for (const char* word : {"one", "two", "three"}) {
    run.brain.AppendRecord(Phrase(word));
    run.OnSaveBase();
    EXPECT_EQ(LastLine(run, 2),
              "[База знаний сохранена (" + Base().string() + ")]");
  }
  EXPECT_TRUE(run.SaveOnExit().empty());
  EXPECT_EQ(PhrasesIn(Base()),
            (std::vector<std::string>{"old", "one", "two", "three"}));
  EXPECT_EQ(PhrasesIn(BackupName(Base().string(), 1)),
            std::vector<std::string>{"old"});
  EXPECT_EQ(PhrasesIn(BackupName(Base().string(), 2)),
            std::vector<std::string>{"b1"});
  EXPECT_EQ(Entries(dir_.path()),
            (std::vector<std::string>{"base.rb", "base.rb.1", "base.rb.2",
                                      "config"}));

  // Backups=0: none at all.
  MainWindowLogic next(&window_);
  next.settings.Backups = 0;
  Start(next);
  next.brain.AppendRecord(Phrase("four"));
  next.OnSaveBase();
  EXPECT_EQ(PhrasesIn(BackupName(Base().string(), 1)),
            std::vector<std::string>{"old"});
}

// Where no backup can be made (a folder the user may not write, the base
// written in place), the save still happens and a status line says the
// backup is missing.
TEST_F(BaseKeepingTest, MissingBackupIsReportedAndTheBaseStillSaved) {
  const Unprivileged user;
  if (!user.unavailable().empty()) GTEST_SKIP() << user.unavailable();
  ASSERT_TRUE(user.GiveFolder(dir_.path()));
  ASSERT_EQ(::chmod(Base().c_str(), 0666), 0);
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0555), 0);
  const std::string result = user.Run([&]() -> std::string {
    MainWindowLogic run(&window_);
    run.settings.BaseFile = Base().string();
    if (!run.OnLoadBase()) return "not loaded";
    run.brain.AppendRecord(Phrase("new"));
    run.OnSaveBase();
    const std::string expected =
        "[Не удалось сохранить резервную копию базы знаний (" +
        Base().string() + ".1)]";
    if (LastLine(run, 3) != expected) return "line: " + LastLine(run, 3);
    return "";
  });
  ::chmod(dir_.path().c_str(), 0755);
  EXPECT_EQ(result, "");
  EXPECT_EQ(PhrasesIn(Base()), (std::vector<std::string>{"old", "new"}));
}

// A restore puts the backup back and loads it; the base it replaced is the
// newest backup now, and no backup is a line that changes nothing.
TEST_F(BaseKeepingTest, RestoreLoadsTheBackupAndKeepsTheReplacedBase) {
  MainWindowLogic run(&window_);
  Start(run);
  run.brain.AppendRecord(Phrase("taught"));
  run.OnSaveBase();

  run.OnRestoreBase(1);
  const std::string backup = Base().string() + ".1";
  EXPECT_EQ(LastLine(run, 4),
            "[Восстановлена резервная копия базы знаний (" + backup + ")]");
  EXPECT_EQ(LastLine(run, 2),
            "[База знаний загружена (" + Base().string() + ")]");
  EXPECT_EQ(LastLine(run), "[Известно фраз и выражений: 1]");
  EXPECT_EQ(PhrasesIn(Base()), std::vector<std::string>{"old"});
  EXPECT_EQ(PhrasesIn(backup), (std::vector<std::string>{"old", "taught"}));

  run.OnRestoreBase(3);
  EXPECT_EQ(LastLine(run),
            "[Нет резервной копии базы знаний (" + Base().string() + ".3)]");
  EXPECT_EQ(run.brain.recordCount, 1);

  // The restored base is saved over like a loaded one: kept first.
  run.brain.AppendRecord(Phrase("again"));
  EXPECT_TRUE(run.SaveOnExit().empty());
  EXPECT_EQ(PhrasesIn(backup), std::vector<std::string>{"old"});
  EXPECT_EQ(PhrasesIn(Base().string() + ".2"),
            (std::vector<std::string>{"old", "taught"}));
}

// The data folder removed and made again while the program runs: the
// relative base name means the new folder, not the removed one the
// working directory still stands in, so the records are saved.
TEST_F(BaseKeepingTest, DataFolderMadeAgainStillTakesTheSave) {
  const fs::path before = fs::current_path();
  ::setenv("XDG_DATA_HOME", (dir_.path() / "share").c_str(), 1);
  std::string error;
  ASSERT_TRUE(EnterDataDir(&error)) << error;
  const fs::path data = dir_.path() / "share" / "vaz";
  WriteFile(data / "zodOrad.rb", Encoded("old"));
  MainWindowLogic run(&window_);
  run.settings.BaseFile = "zodOrad.rb";
  run.settings.ChatFile = "varAzud.txt";
  run.settings.SaveBase = 1;
  run.settings.SaveChat = 1;
  run.conversationStarted = 1;
  ASSERT_TRUE(run.OnLoadBase());
  run.brain.AppendRecord(Phrase("new"));

  fs::remove_all(data);
  fs::create_directories(data);
  const std::vector<std::string> failures = run.SaveOnExit();
  fs::current_path(before);
  SetFolderOfRelativeNames({});
  ::unsetenv("XDG_DATA_HOME");

  EXPECT_TRUE(failures.empty()) << failures[0];
  EXPECT_EQ(PhrasesIn(data / "zodOrad.rb"),
            (std::vector<std::string>{"old", "new"}));
  EXPECT_TRUE(fs::exists(data / "varAzud.txt"));
}

}  // namespace
