// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/brain.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "tests/support/text.h"

namespace {

// Checks CBrain through its public fields: lessons, context updates, the picture index, the
// gallery and the marking of shared records. The tests set up a fresh brain by hand, call the
// method under test and read the fields back, with Cyrillic text entering through W and read back
// through U. Slots of records beyond recordCount are spare, so several tests make the two differ
// on purpose. The gallery steps through pictureIndex, not through records, so those tests call
// RebuildPictureIndex after appending and before stepping.
CPhraseRecord WithPicture(const CString& picture) {
  CPhraseRecord record;
  record.phrase = "|x";
  record.picture = picture;
  return record;
}

// A 609-character picture with only cell i set.
CString OneCell(int i) {
  // Offset i in the text stands for cell i of the grid, so i must lie in 0..608.
  CString picture(CChatBoard::kCellCount, '0');
  picture[static_cast<size_t>(i)] = '1';
  return picture;
}

TEST(BrainTest, Construction) {
  CBrain brain;
  EXPECT_EQ(brain.recordCount, 0);
  EXPECT_EQ(brain.GetRecordCount(), 0);
  // -1 means no record is chosen; 0 would already name the first record.
  EXPECT_EQ(brain.chosenIndex, -1);
  EXPECT_EQ(brain.baseFileSize, 0);
  EXPECT_EQ(brain.pictureCount, 0);
  EXPECT_EQ(brain.galleryCursor, 0);
  EXPECT_GE(brain.contextDepth, 0);
  EXPECT_LE(brain.contextDepth, 10);
  for (const CString& entry : brain.recentInputs) EXPECT_EQ(entry, "");
  EXPECT_EQ(brain.board.lines.size(), 100u);
}

// A depth outside 0..10 is ignored, not clamped: 11 after 0 leaves 0, and 1000 after 3 leaves 3.
// The steps share one brain, so their order matters.
TEST(BrainTest, SetContextDepthKeepsOnlyValidDepths) {
  CBrain brain;
  const struct {
    int depth, expected;
  } steps[] = {{0, 0}, {11, 0}, {10, 10}, {-1, 10}, {3, 3}, {1000, 3}};
  for (const auto& s : steps) {
    brain.SetContextDepth(s.depth);
    EXPECT_EQ(brain.contextDepth, s.expected) << s.depth;
  }
}

TEST(BrainTest, ClearContextEmptiesOnlyTheRecentInputs) {
  CBrain brain;
  brain.recentInputs.fill("a.");
  brain.lastAuthor = " x";
  brain.chosenIndex = -1;
  brain.board.cells[3] = 1;
  brain.ClearContext();
  for (const CString& entry : brain.recentInputs) EXPECT_EQ(entry, "");
  EXPECT_EQ(brain.lastAuthor, " x");
  EXPECT_NE(brain.board.cells[3], 0);
}

// The question is lowercased and cut into words, a bar before each, while the answer keeps its
// case and its stop and only gains a leading bar. The context is built the same way as the phrase,
// from the recent inputs in index order. The author is the user name behind one blank.
TEST(LearnTest, WorkedExample) {
  CBrain brain;
  brain.userName = W("Вася");
  brain.recentInputs[8] = W("Привет.");
  brain.recentInputs[9] = W("Как тебя зовут?");
  brain.chosenIndex = -1;
  brain.Learn(W("Как дела?"), W("Хорошо."));
  ASSERT_EQ(brain.recordCount, 1);
  const CPhraseRecord& r = brain.records[0];
  EXPECT_EQ(U(r.phrase), "|как|дела");
  EXPECT_EQ(r.exclude, "");
  EXPECT_EQ(U(r.context), "|привет|как|тебя|зовут");
  EXPECT_EQ(r.picture, "");
  EXPECT_EQ(U(r.author), " Вася");
  EXPECT_EQ(U(r.answers), "|Хорошо.");
  // Learning touches neither the conversation nor the choice.
  EXPECT_EQ(U(brain.recentInputs[9]), "Как тебя зовут?");
  EXPECT_EQ(brain.chosenIndex, -1);
  EXPECT_EQ(brain.pictureCount, 0);
}

// The last character is dropped before the split, whatever it is. "Как дела?!" loses only the "!",
// and the "?" left behind opens an empty item, hence the closing bar. Leading delimiters add
// nothing to the first bar, and an empty question still gives a lone bar.
TEST(LearnTest, PhraseLists) {
  const struct {
    const char* question;
    const char* phrase;
  } cases[] = {
      {"?", "|"},
      {"", "|"},
      {"Как дела?!", "|как|дела|"},
      {"...Да.", "|да"},
      {"ЁЛКА!", "|ёлка"},
      {"Пока _CLOSE_", "|пока|_close"},  // the last character always goes
      {"Привет.|Здравствуй.", "|привет||здравствуй"},
  };
  for (const auto& c : cases) {
    CBrain brain;
    brain.Learn(W(c.question), "x");
    EXPECT_EQ(U(brain.records[0].phrase), c.phrase) << c.question;
  }
}

// Empty slots are skipped, and a run of delimiters such as ", " makes one bar. Each entry starts a
// new item even when the one before lacks a closing stop, so "Три" and "Четыре" don't merge.
TEST(LearnTest, ContextOfScatteredEntries) {
  CBrain brain;
  brain.recentInputs[0] = W("Раз, два.");
  brain.recentInputs[5] = W("Три");  // ends in a word character
  brain.recentInputs[9] = W("Четыре!");
  brain.Learn(W("В."), W("О."));
  EXPECT_EQ(U(brain.records[0].context), "|раз|два|три|четыре");
}

// A cell set on the board makes the lesson carry the picture. With no user name the author is
// still the one blank, and a bar inside the answer stays as the separator between two answers.
TEST(LearnTest, NoRecentInputsGivesEmptyContextAndTheGridIsTaken) {
  CBrain brain;
  brain.board.cells[30] = 1;
  brain.Learn(W("Да."), W("Привет.|Здравствуй."));
  const CPhraseRecord& r = brain.records[0];
  EXPECT_EQ(r.context, "");
  EXPECT_EQ(r.picture, OneCell(30));
  EXPECT_EQ(r.author, " ");
  EXPECT_EQ(U(r.answers), "|Привет.|Здравствуй.");
}

// Learn doesn't look for an equal phrase to merge with; the second lesson becomes a record of its
// own.
TEST(LearnTest, SameQuestionTwiceGivesTwoRecords) {
  CBrain brain;
  brain.Learn(W("Да."), W("Нет."));
  brain.Learn(W("Да."), W("Ага."));
  ASSERT_EQ(brain.recordCount, 2);
  EXPECT_EQ(brain.records[0].phrase, brain.records[1].phrase);
  EXPECT_EQ(U(brain.records[1].answers), "|Ага.");
}

// The new record goes into slot recordCount, here 0, so an array sized beforehand isn't extended
// while it has spare slots.
TEST(LearnTest, FillsPresizedRecordsBeforeGrowing) {
  CBrain brain;
  brain.records.resize(3);
  brain.Learn(W("Да."), W("Нет."));
  EXPECT_EQ(brain.recordCount, 1);
  EXPECT_EQ(brain.records.size(), 3u);
  EXPECT_EQ(U(brain.records[0].answers), "|Нет.");
}

// The old context is first cut to its last ten items and the recent words are added after that, so
// the result may exceed ten: twelve old items lose w1 and w2, then gain three words, making
// thirteen. Repeated words are kept.
TEST(UpdateRecordContextTest, KeepsTenItemsAndAddsTheRecentWords) {
  const struct {
    const char* old;
    const char* expected;
  } cases[] = {
      {"|w1|w2|w3|w4|w5|w6|w7|w8|w9|w10|w11|w12",
       "|w3|w4|w5|w6|w7|w8|w9|w10|w11|w12|привет|как|дела"},
      {"|w1|w2|w3|w4|w5|w6|w7|w8|w9|w10", "|w1|w2|w3|w4|w5|w6|w7|w8|w9|w10|привет|как|дела"},
      {"|w1|w2|w3|w4|w5|w6|w7|w8|w9|w10|w11", "|w2|w3|w4|w5|w6|w7|w8|w9|w10|w11|привет|как|дела"},
      {"", "|привет|как|дела"},
      {"|привет", "|привет|привет|как|дела"},
  };
  for (const auto& c : cases) {
    CBrain brain;
    brain.recentInputs[2] = W("Привет!");
    brain.recentInputs[9] = W("Как дела?");
    CPhraseRecord record;
    record.context = W(c.old);
    brain.AppendRecord(record);
    brain.UpdateRecordContext(0);
    EXPECT_EQ(U(brain.records[0].context), c.expected) << c.old;
  }
}

// The cut to ten items happens even when there is nothing to add.
TEST(UpdateRecordContextTest, NoRecentInputsLeavesTheTail) {
  CBrain brain;
  CPhraseRecord record;
  record.context = "|w1|w2|w3|w4|w5|w6|w7|w8|w9|w10|w11|w12";
  brain.AppendRecord(record);
  brain.UpdateRecordContext(0);
  EXPECT_EQ(brain.records[0].context, "|w3|w4|w5|w6|w7|w8|w9|w10|w11|w12");
}

TEST(UpdateRecordContextTest, StateRunsOnAcrossEntries) {
  CBrain brain;
  // Unlike Learn, the after-delimiter state is not reset per entry, so an
  // entry that begins with a delimiter after one without a closing stop
  // leaves an empty item.
  brain.recentInputs[0] = W("Ну");
  // The entry's own bar and the one for its leading blank come together, giving "|ну||да"; Learn
  // yields a single bar for the same entries.
  brain.recentInputs[1] = W(" да.");
  brain.AppendRecord(CPhraseRecord());
  brain.UpdateRecordContext(0);
  EXPECT_EQ(U(brain.records[0].context), "|ну||да");
  CBrain learner;
  learner.recentInputs = brain.recentInputs;
  learner.Learn("a.", "b");
  EXPECT_EQ(U(learner.records[0].context), "|ну|да");
}

// The index holds record numbers, not pictures. Records 0 and 4 have no picture and record 3
// repeats record 1, which leaves 1, 2 and 5. A rebuild also puts the cursor back to 0, since an
// old position may mean another picture.
TEST(PictureIndexTest, FirstRecordOfEachDistinctPicture) {
  CBrain brain;
  brain.AppendRecord(WithPicture(""));
  brain.AppendRecord(WithPicture(OneCell(1)));
  brain.AppendRecord(WithPicture(OneCell(2)));
  brain.AppendRecord(WithPicture(OneCell(1)));
  brain.AppendRecord(WithPicture(""));
  brain.AppendRecord(WithPicture(OneCell(5)));
  brain.galleryCursor = 2;
  brain.RebuildPictureIndex();
  ASSERT_EQ(brain.pictureCount, 3);
  EXPECT_EQ(brain.pictureIndex[0], 1);
  EXPECT_EQ(brain.pictureIndex[1], 2);
  EXPECT_EQ(brain.pictureIndex[2], 5);
  EXPECT_EQ(brain.galleryCursor, 0);
  EXPECT_GE(brain.pictureIndex.capacity(), 300u);
}

// The resize leaves recordCount at 0, so the appended record replaces slot 0. Slots 1 to 3 still
// hold a picture but are not in use, and the index must pass over them.
TEST(PictureIndexTest, OnlyRecordsInUseCount) {
  CBrain brain;
  brain.records.resize(4, WithPicture(OneCell(9)));
  brain.AppendRecord(WithPicture(""));
  brain.RebuildPictureIndex();
  EXPECT_EQ(brain.pictureCount, 0);
}

// The count is held between 0 and the array size, so -1 gives an empty range and 5 gives the 3
// records that exist. The const and non-const forms must agree.
TEST(BrainTest, RecordsInUseStayWithinTheArray) {
  const struct {
    int recordCount;
    size_t expected;
  } cases[] = {{-1, 0}, {0, 0}, {2, 2}, {3, 3}, {5, 3}};
  for (const auto& c : cases) {
    CBrain brain;
    brain.records.resize(3);
    brain.recordCount = c.recordCount;
    EXPECT_EQ(brain.RecordsInUse().size(), c.expected) << c.recordCount;
    EXPECT_EQ(std::as_const(brain).RecordsInUse().size(), c.expected)
        << c.recordCount;
  }
}

// The leading blank of the author is the only mark of a local lesson; MarkShared strips it, and
// the name itself remains.
TEST(BrainTest, TaughtHereUntilAnUpdateSharesIt) {
  CBrain brain;
  brain.userName = "Vasya";
  brain.Learn("Hi.", "Hello.");
  CPhraseRecord& record = brain.records[0];
  EXPECT_EQ(record.author, " Vasya");
  EXPECT_TRUE(CBrain::IsTaughtHere(record));
  CBrain::MarkShared(record);
  EXPECT_EQ(record.author, "Vasya");
  EXPECT_FALSE(CBrain::IsTaughtHere(record));
  CBrain::MarkShared(record);  // only the one blank goes
  EXPECT_EQ(record.author, "Vasya");
}

// Handing over the pad must also refresh the index: record 0 had no picture before, so
// pictureCount goes from 1 to 2 and record 0 now comes first.
TEST(BrainTest, ChosenRecordTakesThePadAndTheGalleryFollows) {
  CBrain brain;
  brain.AppendRecord(WithPicture(""));
  brain.AppendRecord(WithPicture(OneCell(3)));
  brain.RebuildPictureIndex();
  brain.board.GridFromText(OneCell(7));

  brain.GivePadToChosenRecord();  // none chosen: nothing moves
  EXPECT_EQ(brain.records[0].picture, "");

  brain.chosenIndex = 0;
  brain.GivePadToChosenRecord();
  EXPECT_EQ(brain.records[0].picture, OneCell(7));
  ASSERT_EQ(brain.pictureCount, 2);
  EXPECT_EQ(brain.pictureIndex[0], 0);

  brain.chosenIndex = 5;  // beyond the records in use
  brain.GivePadToChosenRecord();
  EXPECT_EQ(brain.recordCount, 2);
}

// An empty index leaves no position to step to, so the drawing on the pad must survive both calls.
TEST(GalleryTest, NoPicturesDoesNothing) {
  CBrain brain;
  brain.board.cells[4] = 1;
  brain.NextPicture();
  brain.PreviousPicture();
  EXPECT_EQ(brain.board.GridToText(), OneCell(4));
  EXPECT_EQ(brain.galleryCursor, 0);
}

TEST(GalleryTest, OnePictureIsShownBothWays) {
  CBrain brain;
  brain.AppendRecord(WithPicture(OneCell(7)));
  brain.RebuildPictureIndex();
  brain.NextPicture();
  EXPECT_EQ(brain.board.GridToText(), OneCell(7));
  // Clearing the pad first proves that PreviousPicture draws the picture again rather than leaving
  // it there.
  brain.board.ClearGrid();
  brain.PreviousPicture();
  EXPECT_EQ(brain.board.GridToText(), OneCell(7));
}

// NextPicture moves the cursor before it shows anything, so the first step after a rebuild shows
// the second picture, cell 20. Two more steps show cell 30 and wrap to cell 10; stepping back from
// 0 wraps to the last.
TEST(GalleryTest, StepsAndWrapsAfterARebuild) {
  CBrain brain;
  for (int i : {10, 20, 30}) brain.AppendRecord(WithPicture(OneCell(i)));
  brain.RebuildPictureIndex();
  brain.NextPicture();
  EXPECT_EQ(brain.board.GridToText(), OneCell(20));
  brain.NextPicture();
  brain.NextPicture();
  EXPECT_EQ(brain.board.GridToText(), OneCell(10));
  EXPECT_EQ(brain.galleryCursor, 0);

  brain.RebuildPictureIndex();
  brain.PreviousPicture();
  EXPECT_EQ(brain.board.GridToText(), OneCell(30));
  EXPECT_EQ(brain.galleryCursor, 2);
  EXPECT_EQ(brain.chosenIndex, -1);  // the gallery chooses no record
}

}  // namespace
