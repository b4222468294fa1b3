// SPDX-License-Identifier: GPL-3.0-or-later
// Forgetting the last answer and putting it back, through the main window's
// logic with a real brain, a real base file and its refused list.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/main_logic.h"
#include "base/file_error.h"
#include "storage/brain_file.h"
#include "storage/refused_phrases.h"
#include "tests/support/fake_window.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text.h"

namespace {

namespace fs = std::filesystem;

// Each test starts from a base of three records, with the logic wired to a fake window. The record
// for "как дела" sits at index 1 and has no answers until a test fills them in. A typical test
// asks that question, forgets the answer, perhaps takes it back, then checks the records, the last
// transcript line and the files in the temporary folder.
class ForgetTest : public testing::Test {
 protected:
  ForgetTest() : logic_(&window_) {
    logic_.settings.BaseFile = dir_.Name("base.rb");
    logic_.settings.UserName = W("Вася");
    logic_.settings.Context = 2;
    logic_.brain.userName = logic_.settings.UserName;
    // Around the record that answers, so that a removal moves the others.
    Add("|привет", "|Привет.", W(" Петя"));
    Add("|как|дела", "", W("Коля"));
    Add("|пока", "|Пока.", W(" Петя"));
  }

  // The phrase and answers arrive as UTF-8 and are converted here; the author must already have
  // gone through W().
  void Add(const std::string& phrase, const std::string& answers,
           const CString& author) {
    CPhraseRecord record;
    record.phrase = W(phrase);
    record.answers = W(answers);
    record.author = author;
    logic_.brain.AppendRecord(record);
  }

  void Enter(const std::string& utf8) {
    window_.field = W(utf8);
    logic_.OnEnter();
  }
  // The transcript must hold at least one line: with lineCount 0 the index would be -1, cast to a
  // huge size_t.
  std::string LastLine() const {
    const CChatBoard& board = logic_.brain.board;
    return U(board.lines[static_cast<size_t>(board.lineCount - 1)].text);
  }
  // The base as a save writes it.
  std::string SavedBase() {
    // Saves to settings.BaseFile but reads back the fixed name base.rb, so it only works while a
    // test leaves BaseFile as the constructor set it.
    SaveToFile(logic_.brain, logic_.settings.BaseFile);
    return ReadFile(dir_.Path("base.rb"));
  }
  // Reads the list afresh from disk, not from the logic's memory. Load has to succeed without a
  // side file too, since tests call this when none exists.
  std::vector<CString> Refused() const {
    RefusedPhrases refused;
    EXPECT_TRUE(refused.Load(RefusedPhrases::FileOf(logic_.settings.BaseFile)));
    return refused.phrases();
  }

  TempDir dir_;
  // Declared before logic_, which takes its address in the constructor and is destroyed first.
  FakeWindow window_;
  MainWindowLogic logic_;
};

struct ForgetCase {
  const char* name;
  const char* answers;       // of the record for "Как дела?"
  const char* given;         // what the bot answers
  const char* answersAfter;  // after the forget; nullptr: the record went
  const char* line;          // the forget's status line
};

// In each row the bot gives the first answer and the forget cuts out just that one:
// "|Плохо.|Отлично." gives "Плохо." and leaves "|Отлично.". With nothing left to give, the whole
// record goes.
const ForgetCase kForgetCases[] = {
    {"FirstOfThreeGoesRotationMovesOn", "|Хорошо.|Нормально.|Так себе.",
     "Хорошо.", "|Нормально.|Так себе.",
     "[Забыт ответ «Хорошо.» на фразу «как дела»]"},
    {"FirstOfTwo", "|Плохо.|Отлично.", "Плохо.", "|Отлично.",
     "[Забыт ответ «Плохо.» на фразу «как дела»]"},
    {"OnlyAnswerTakesTheRecord", "|Хорошо.", "Хорошо.", nullptr,
     "[Забыта фраза «как дела» с её единственным ответом «Хорошо.»]"},
};

class ForgetCaseTest : public ForgetTest,
                       public testing::WithParamInterface<ForgetCase> {};

TEST_P(ForgetCaseTest, ForgetThenUnforgetGiveBackTheSameBase) {
  const ForgetCase& c = GetParam();
  CPhraseRecord& record = logic_.brain.records[1];
  record.answers = W(c.answers);
  record.picture = CString(609, '0').replace(5, 1, "1");
  // The picture was assigned straight to the record, so the index has to be rebuilt before
  // pictureCount can be expected to go from 1 to 0 and back.
  logic_.brain.RebuildPictureIndex();

  Enter("как дела");
  ASSERT_EQ(U(window_.reply), std::string("Zur: ") + c.given);
  // Both snapshots are taken after the turn, so a change made by answering is not held against the
  // unforget. The record is copied by value because the forget may remove the original.
  const std::string before = SavedBase();
  const CPhraseRecord answered = logic_.brain.records[1];
  ASSERT_TRUE(logic_.CanForget());

  logic_.OnForget();
  EXPECT_EQ(LastLine(), c.line);
  EXPECT_FALSE(logic_.CanForget());
  EXPECT_TRUE(logic_.CanUnforget());
  if (c.answersAfter != nullptr) {
    ASSERT_EQ(logic_.brain.recordCount, 3);
    EXPECT_EQ(U(logic_.brain.records[1].answers), c.answersAfter);
    EXPECT_EQ(logic_.brain.chosenIndex, 1);
    EXPECT_TRUE(Refused().empty());
  } else {
    // The record at index 2, "|пока", moves down to 1. No record is chosen any more, and the
    // removed phrase goes on the refused list; a record that only loses an answer puts nothing
    // there.
    ASSERT_EQ(logic_.brain.recordCount, 2);
    EXPECT_EQ(U(logic_.brain.records[1].phrase), "|пока");
    EXPECT_EQ(logic_.brain.chosenIndex, -1);
    EXPECT_EQ(logic_.brain.pictureCount, 0);
    EXPECT_EQ(Refused(), std::vector<CString>{W("|как|дела")});
    // The side file is the list's only trace of it.
    EXPECT_EQ(ReadFile(dir_.Path("base.rb.refused")), W("|как|дела") + "\r\n");
  }
  // A removal shifts the records behind it, so the search index is checked against them here and
  // again after the unforget; why carries the mismatch into the failure message.
  std::string why;
  EXPECT_TRUE(logic_.brain.IndexMatchesRecords(&why)) << why;

  logic_.OnUnforget();
  EXPECT_EQ(LastLine(), std::string("[Возвращено забытое: ответ «") + c.given +
                            "» на фразу «как дела»]");
  // The record must return whole and to its old place, not to the end of the base, or the saved
  // bytes would differ from before.
  EXPECT_EQ(logic_.brain.records[1], answered);
  EXPECT_EQ(logic_.brain.chosenIndex, 1);
  EXPECT_EQ(logic_.brain.pictureCount, 1);
  EXPECT_TRUE(Refused().empty());
  EXPECT_FALSE(fs::exists(dir_.Path("base.rb.refused")));
  EXPECT_EQ(SavedBase(), before);
  EXPECT_TRUE(logic_.brain.IndexMatchesRecords(&why)) << why;
}

INSTANTIATE_TEST_SUITE_P(Cases, ForgetCaseTest, testing::ValuesIn(kForgetCases),
                         [](const auto& test) {
                           return std::string(test.param.name);
                         });

TEST_F(ForgetTest, OnlyOnceATurnAndOnlyAnAnswerFromTheBase) {
  logic_.brain.records[1].answers = W("|Хорошо.|Нормально.");
  const std::string untouched = SavedBase();
  // Nothing answered yet, then a taught answer, then a question no record
  // knows: none of them gave an answer from the base.
  logic_.OnForget();
  EXPECT_EQ(LastLine(), "[Нечего забывать]");
  Enter("ёлки");
  logic_.OnForget();
  EXPECT_EQ(LastLine(), "[Нечего забывать]");
  Enter("Зелёные.");
  EXPECT_EQ(U(window_.reply), "Zur: Запомнил!");
  logic_.OnForget();
  EXPECT_EQ(LastLine(), "[Нечего забывать]");
  logic_.OnUnforget();
  EXPECT_EQ(LastLine(), "[Нечего возвращать]");
  // Lowering the count hides the fourth record, the one just taught for "ёлки", so that the save
  // can be compared with the three-record base.
  logic_.brain.recordCount = 3;  // the taught record aside
  EXPECT_EQ(SavedBase(), untouched);

  Enter("как дела");
  logic_.OnForget();
  // The first forget turns "|Хорошо.|Нормально." into "|Нормально."; the second must not take the
  // remaining answer as well.
  const std::string once = SavedBase();
  logic_.OnForget();
  EXPECT_EQ(LastLine(), "[Нечего забывать]");
  EXPECT_EQ(SavedBase(), once);
  // The next turn ends what unforget can reach.
  Enter("привет");
  EXPECT_FALSE(logic_.CanUnforget());
  logic_.OnUnforget();
  EXPECT_EQ(LastLine(), "[Нечего возвращать]");
  EXPECT_EQ(U(logic_.brain.records[1].answers), "|Нормально.");
}

TEST_F(ForgetTest, TheBasesLastRecordIsNotForgotten) {
  // Removing the higher index first keeps the lower one valid; only "|привет" remains.
  logic_.brain.RemoveRecord(2);
  logic_.brain.RemoveRecord(1);
  Enter("привет");
  const std::string before = SavedBase();
  logic_.OnForget();
  EXPECT_EQ(LastLine(), "[Это единственная запись базы: её нельзя забыть]");
  EXPECT_EQ(SavedBase(), before);
  EXPECT_FALSE(fs::exists(dir_.Path("base.rb.refused")));
  EXPECT_FALSE(logic_.CanUnforget());
}

TEST_F(ForgetTest, ALoadEndsWhatForgetCanReach) {
  logic_.brain.records[1].answers = W("|Хорошо.");
  // Called for the file it writes, which both loads below read. The answer is set before it, so
  // the reloaded record can still answer.
  SavedBase();
  Enter("как дела");
  logic_.OnLoadBase();
  EXPECT_FALSE(logic_.CanForget());
  Enter("как дела");
  logic_.OnForget();
  logic_.OnLoadBase();
  EXPECT_FALSE(logic_.CanUnforget());
}

TEST_F(ForgetTest, AListThatCannotBeWrittenChangesNothing) {
  // A single answer makes the forget remove the record, which is the case that writes the refused
  // list. After the exception the forget must still be possible.
  logic_.brain.records[1].answers = W("|Хорошо.");
  Enter("как дела");
  // The base's folder is gone: the side file cannot be made.
  logic_.settings.BaseFile = dir_.Name("gone/base.rb");
  EXPECT_THROW(logic_.OnForget(), FileError);
  EXPECT_EQ(logic_.brain.recordCount, 3);
  EXPECT_EQ(U(logic_.brain.records[1].answers), "|Хорошо.");
  EXPECT_TRUE(logic_.CanForget());
}

TEST_F(ForgetTest, APhraseRefusedBeforeStaysRefusedAfterUnforget) {
  RefusedPhrases refused;
  refused.Add(W("|как|дела"));
  refused.Save(RefusedPhrases::FileOf(logic_.settings.BaseFile));
  logic_.brain.records[1].answers = W("|Хорошо.");
  Enter("как дела");
  logic_.OnForget();
  logic_.OnUnforget();
  // The phrase was on the list before the forget, so the unforget must not strike it off, and the
  // forget must not have listed it twice.
  EXPECT_EQ(Refused(), std::vector<CString>{W("|как|дела")});
}

}  // namespace
