// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/main_logic.h"
#include "base/file_error.h"
#include "storage/base_format.h"
#include "storage/brain_file.h"
#include "tests/support/fake_window.h"
#include "tests/support/record_print.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Runs the load and save commands against real files in the test's own folder and checks what they
// leave behind: the status lines, the order of the window calls, the records in memory and the
// bytes on disk. State is set by hand before the command, often to leftovers it has to clear.
// AddRecords fills the brain without touching a file, so memory and disk can be made to differ; it
// numbers phrases from 0 on each call, so a second call would repeat them.
class BaseCommandsTest : public testing::Test {
 protected:
  // The transcript in UTF-8; every line must be a status line.
  std::vector<std::string> Transcript() const {
    std::vector<std::string> texts;
    const CChatBoard& board = logic_.brain.board;
    for (int i = 0; i < board.lineCount; ++i) {
      // EXPECT and not ASSERT: the ASSERT macros return without a value, which a function with a
      // result does not allow. A wrong kind is recorded and the collecting goes on.
      EXPECT_EQ(board.lines[i].kind, LineKind::Status) << i;
      texts.push_back(U(board.lines[i].text));
    }
    return texts;
  }

  void AddRecords(int count) {
    for (int i = 0; i < count; ++i) {
      logic_.brain.AppendRecord(
          {"|p" + std::to_string(i), "", "", "", "", "|a"});
    }
  }

  TempDir dir_;
  FakeWindow window_;
  MainWindowLogic logic_{&window_};
};

// With the default base name, relative to the working folder.
TEST_F(BaseCommandsTest, StartWithNoBaseFile) {
  const fs::path before = fs::current_path();
  fs::current_path(dir_.path());
  logic_.settings.BaseFile = "zodOrad.rb";
  const bool loaded = logic_.OnLoadBase();
  // The working folder belongs to the whole process, so it is put back before the first check and
  // later tests do not inherit it.
  fs::current_path(before);

  EXPECT_FALSE(loaded);
  EXPECT_EQ(Transcript(), (std::vector<std::string>{
                              "[Загрузка базы знаний...]",
                              "[Ошибка при чтении базы знаний (zodOrad.rb)]",
                              "[Известно фраз и выражений: 0]"}));
  EXPECT_EQ(logic_.brain.recordCount, 0);
  // Not laid out yet: nothing is drawn.
  EXPECT_EQ(window_.calls, std::vector<std::string>{"reply"});
}

TEST_F(BaseCommandsTest, LoadReportsTheFileAndCountAndRedrawsWhenLaidOut) {
  std::vector<CPhraseRecord> records;
  for (int i = 0; i < 1234; ++i) {
    records.push_back({"|p" + std::to_string(i), "", "", "", "", "|a"});
  }
  WriteFile(dir_.Path("base.rb"), base_format::EncodeRecords(records));
  logic_.settings.BaseFile = dir_.Name("base.rb");
  // A load redraws only once the window is laid out; with layoutState left alone, as in the test
  // above, it makes just the reply call. A save redraws without this.
  logic_.layoutState = 2;
  // Leftovers of an earlier talk, set so that the checks below prove the load clears them.
  logic_.awaitingAnswer = 1;
  logic_.lastPhrase = W("Как дела.");
  window_.reply = "old reply";

  EXPECT_TRUE(logic_.OnLoadBase());
  EXPECT_EQ(Transcript(),
            (std::vector<std::string>{
                "[Загрузка базы знаний...]",
                "[База знаний загружена (" + dir_.Path("base.rb").string() +
                    ")]",
                "[Известно фраз и выражений: 1234]"}));
  EXPECT_EQ(logic_.awaitingAnswer, 0);
  EXPECT_EQ(logic_.lastPhrase, "");
  EXPECT_EQ(window_.reply, "");
  EXPECT_EQ(window_.calls,
            (std::vector<std::string>{"redraw", "redraw", "reply"}));
}

TEST_F(BaseCommandsTest, FailedReloadShowsTheRecordsStillInMemory) {
  AddRecords(3);
  logic_.settings.BaseFile = dir_.Name("gone.rb");
  EXPECT_FALSE(logic_.OnLoadBase());
  EXPECT_EQ(Transcript().back(), "[Известно фраз и выражений: 3]");
  EXPECT_EQ(logic_.brain.recordCount, 3);
}

TEST_F(BaseCommandsTest, ZeroByteBaseCountsOneRecord) {
  // A file of zero bytes is a base that can be read, unlike a missing one: the load succeeds and
  // yields one record, not none.
  WriteFile(dir_.Path("empty.rb"), "");
  logic_.settings.BaseFile = dir_.Name("empty.rb");
  EXPECT_TRUE(logic_.OnLoadBase());
  EXPECT_EQ(Transcript().back(), "[Известно фраз и выражений: 1]");
}

TEST_F(BaseCommandsTest, SaveReportsAndDropsTheAwaitedAnswerAndTypedText) {
  AddRecords(2);
  logic_.settings.BaseFile = dir_.Name("base.rb");
  logic_.awaitingAnswer = 1;
  logic_.lastPhrase = "x";
  window_.field = "typed but not entered";
  window_.reply = "old reply";

  logic_.OnSaveBase();
  EXPECT_EQ(Transcript(),
            (std::vector<std::string>{
                "[Сохранение базы знаний...]",
                "[База знаний сохранена (" + dir_.Path("base.rb").string() +
                    ")]",
                "[Известно фраз и выражений: 2]"}));
  EXPECT_EQ(logic_.awaitingAnswer, 0);
  EXPECT_EQ(logic_.lastPhrase, "");
  EXPECT_EQ(window_.field, "");
  EXPECT_EQ(window_.reply, "");
  EXPECT_EQ(window_.calls, (std::vector<std::string>{"push", "redraw",
                                                     "redraw", "reply"}));
  // Read back into a separate brain, so the count comes from the file and not from the records
  // logic_ still holds.
  CBrain reloaded;
  ASSERT_TRUE(LoadFromFile(reloaded, logic_.settings.BaseFile));
  EXPECT_EQ(reloaded.recordCount, 2);
}

TEST_F(BaseCommandsTest, SaveWithNoRecordsStillReportsButWritesNothing) {
  logic_.settings.BaseFile = dir_.Name("base.rb");
  logic_.OnSaveBase();
  // As many lines as a save that writes its file, so the transcript length alone does not tell
  // that a file was made.
  EXPECT_EQ(Transcript().size(), 3u);
  EXPECT_EQ(Transcript().back(), "[Известно фраз и выражений: 0]");
  EXPECT_FALSE(fs::exists(dir_.Path("base.rb")));
}

TEST_F(BaseCommandsTest, FailedSaveStopsAfterTheFirstLine) {
  AddRecords(1);
  // A plain file stands where the path needs a folder, so the save fails whatever rights the user
  // running the test has.
  WriteFile(dir_.Path("plain"), "x");
  logic_.settings.BaseFile = dir_.Name("plain") + "/base.rb";
  EXPECT_THROW(logic_.OnSaveBase(), FileError);
  EXPECT_EQ(Transcript(),
            std::vector<std::string>{"[Сохранение базы знаний...]"});
  // The exception leaves before the second redraw and the reply call that end a successful save.
  EXPECT_EQ(window_.calls, (std::vector<std::string>{"push", "redraw"}));
}

// A base too large for the memory limit: a clear line, the memory as it
// was, and no save over the base that was never read.
TEST_F(BaseCommandsTest, BaseTooLargeForTheLimitIsRefusedAndNotSavedOver) {
  std::vector<CPhraseRecord> records;
  for (int i = 0; i < 5000; ++i) {
    records.push_back({"|p" + std::to_string(i), "", "", "", "", "|a"});
  }
  // Kept to compare with the file at the end, which must still match byte for byte.
  const std::string bytes = base_format::EncodeRecords(records);
  WriteFile(dir_.Path("base.rb"), bytes);
  AddRecords(2);
  logic_.settings.BaseFile = dir_.Name("base.rb");
  // 256 * 1024 is 262144 bytes, about 52 for each of the 5000 records, and the load refuses the
  // base as too large for that.
  logic_.settings.MemoryLimit = 256 * 1024;

  EXPECT_FALSE(logic_.OnLoadBase());
  EXPECT_EQ(Transcript(),
            (std::vector<std::string>{
                "[Загрузка базы знаний...]",
                "[Недостаточно памяти для загрузки базы знаний (" +
                    dir_.Path("base.rb").string() + ")]",
                "[Известно фраз и выражений: 2]"}));
  EXPECT_EQ(logic_.brain.recordCount, 2);

  // The save is withheld for the load's reason, not for a failed write.
  try {
    logic_.OnSaveBase();
    // Reached only when the save does not throw. A try block is used because the message is
    // checked as well as the type.
    ADD_FAILURE() << "the base was saved over";
  } catch (const FileError& e) {
    EXPECT_EQ(std::string(e.what()),
              "Не удалось сохранить базу знаний в файл \"" +
                  dir_.Path("base.rb").string() +
                  "\": при загрузке он был отвергнут: база знаний не "
                  "поместилась бы в памяти");
  }
  EXPECT_EQ(ReadFile(dir_.Path("base.rb")), bytes);
  // Under another name the records are saved as usual.
  logic_.settings.BaseFile = dir_.Name("other.rb");
  // The refusal is tied to the file that was rejected, not to the run: with another BaseFile the
  // two records in memory can be written, under the same memory limit.
  EXPECT_NO_THROW(logic_.OnSaveBase());
  EXPECT_TRUE(fs::exists(dir_.Path("other.rb")));
}

}  // namespace
