#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/brain.h"
#include "tests/support/text.h"

namespace {

CPhraseRecord Record(const char* phrase, const char* context, const char* answers,
                     const char* exclude = "", const char* author = " x") {
  CPhraseRecord r;
  r.phrase = W(phrase);
  r.context = W(context);
  r.answers = W(answers);
  r.exclude = W(exclude);
  r.author = W(author);
  return r;
}

// The search's scores computed the plain way, one ScoreText call per pass.
std::vector<int> ReferenceScores(const CBrain& brain, const CString& input) {
  int contextWeight = 0;
  int phraseWeight = -1;
  std::vector<int> scores;
  for (int i = 0; i < brain.recordCount; ++i) {
    const CPhraseRecord& r = brain.records[i];
    int score = 0;
    if (brain.contextDepth > 0) {
      for (int k = 10 - brain.contextDepth; k < 10; ++k) {
        ScoreText(score, contextWeight, brain.recentInputs[k], r.context + "|",
                  "|asdfghjkl|");
      }
    }
    const int saved = score;
    ScoreText(score, phraseWeight, input, r.phrase + "|", r.exclude + "|");
    scores.push_back(score == saved ? 0 : score);
  }
  return scores;
}

// Counts the records whose phrase pass met an exclude word after context
// points were earned, by whether the score climbed back to exactly those
// points (which then scores nothing) or not.
struct ResetCases {
  int toSaved = 0;
  int other = 0;
};
ResetCases CountResets(const CBrain& brain, const CString& input) {
  ResetCases cases;
  int contextWeight = 0;
  int phraseWeight = -1;
  for (int i = 0; i < brain.recordCount; ++i) {
    const CPhraseRecord& r = brain.records[i];
    int saved = 0;
    for (int k = 10 - brain.contextDepth; k < 10; ++k) {
      ScoreText(saved, contextWeight, brain.recentInputs[k], r.context + "|", "|asdfghjkl|");
    }
    // After a reset the end score no longer depends on the start score.
    int weight = phraseWeight;
    int fromElsewhere = saved + 1000;
    ScoreText(fromElsewhere, weight, input, r.phrase + "|", r.exclude + "|");
    int score = saved;
    ScoreText(score, phraseWeight, input, r.phrase + "|", r.exclude + "|");
    if (saved == 0 || score != fromElsewhere) continue;
    ++(score == saved ? cases.toSaved : cases.other);
  }
  return cases;
}

TEST(ScoreTextTest, Table) {
  const struct {
    const char* text;
    const char* positive;
    const char* negative;
    int score, weight;  // in
    int expectedScore, expectedWeight;
  } cases[] = {
      {"", "|a|", "|", 5, -1, 5, -1},
      {"a b", "|a|b|", "|", 0, -1, 24, 5},       // unset weight takes the length
      {"a", "|a|", "|", 0, 3, 12, 3},            // not longer: full weight
      {"a", "|a|b|", "|", 0, 3, 9, 3},           // longer: 9
      {"a", "|a|", "|", 0, 10, 12, 3},           // shorter list becomes the weight
      {"a a", "|a|", "|", 0, 0, 2, 0},           // weight 0: one point a word
      {"b a", "|a|", "|b|", 7, 0, 1, 0},         // reset, later words still add
      {"a b", "|a|", "|b|", 0, 0, 0, 0},
      {"b", "|b|", "|b|", 3, 0, 0, 0},           // negative wins over positive
      {" a", "|x||", "|", 0, 0, 1, 0},           // empty slot 0 finds "||"
      {"a.", "|x||", "|", 0, 0, 0, 0},           // trailing delimiters open nothing
      {"КАК", "|как|", "|", 0, 0, 1, 0},         // the text is lower-cased
      {"как", "|КАК|", "|", 0, 0, 0, 0},         // the lists are not
      {"ab", "|abc|", "|", 0, 0, 0, 0},          // whole words only
      {"a|b", "|a|b|", "|", 0, 0, 1, 0},         // "|" is a word character
      {"a,,,b", "|b|", "|", 0, 0, 1, 0},
  };
  for (const auto& c : cases) {
    int score = c.score;
    int weight = c.weight;
    ScoreText(score, weight, W(c.text), W(c.positive), W(c.negative));
    EXPECT_EQ(score, c.expectedScore) << c.text << " in " << c.positive;
    EXPECT_EQ(weight, c.expectedWeight) << c.text << " in " << c.positive;
  }
}

TEST(ScoreTextTest, OnlyTheFirstHundredSlotsCount) {
  std::string words;
  for (int i = 0; i < 99; ++i) words += "q ";
  int score = 0;
  int weight = 0;
  ScoreText(score, weight, words + "z", "|z|", "|");
  EXPECT_EQ(score, 1);
  score = 0;
  ScoreText(score, weight, words + "q z", "|z|", "|");
  EXPECT_EQ(score, 0);
  score = 0;
  ScoreText(score, weight, " " + words + "z", "|z|", "|");  // slot 0 empty
  EXPECT_EQ(score, 0);
}

TEST(TakeNextAnswerTest, Table) {
  const struct {
    const char* answers;
    const char* reply;
    const char* rotated;
  } cases[] = {
      {"|Хорошо.|Нормально.|Так себе.", "Хорошо.", "|Нормально.|Так себе.|Хорошо."},
      {"|Да.", "Да.", "|Да."},
      {"", "", ""},
      {"|", "", "|"},
      {"|Да.||Нет.", "Да.", "||Нет.|Да."},
      {"||Нет.", "", "|Нет.|"},
  };
  for (const auto& c : cases) {
    CString answers = W(c.answers);
    EXPECT_EQ(U(TakeNextAnswer(answers)), c.reply) << c.answers;
    EXPECT_EQ(U(answers), c.rotated) << c.answers;
  }
}

class AnswerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    brain_.SetContextDepth(2);
    brain_.recentInputs[9] = W("Привет!");
    brain_.lastAuthor = W(" Старый");
  }
  CBrain brain_;
};

TEST_F(AnswerTest, WorkedExample) {
  brain_.AppendRecord(Record("|как|дела", "|привет", "|Хорошо.|Нормально.", "", " Вася"));
  brain_.AppendRecord(Record("|как|твои|дела", "", "|Отлично."));
  brain_.AppendRecord(Record("|привет", "", "|Привет, _NAME_!"));
  const CString input = W("Как дела?");
  EXPECT_EQ(brain_.ScoreEach(input), (std::vector<int>{25, 18, 0}));

  EXPECT_EQ(U(brain_.Answer(input)), "Хорошо.");
  EXPECT_EQ(brain_.chosenIndex, 0);
  EXPECT_EQ(U(brain_.records[0].answers), "|Нормально.|Хорошо.");
  EXPECT_EQ(U(brain_.records[0].context), "|привет|привет");
  EXPECT_EQ(U(brain_.recentInputs[8]), "Привет!");
  EXPECT_EQ(U(brain_.recentInputs[9]), "Как дела?");
  EXPECT_EQ(brain_.recentInputs[7], "");
  EXPECT_EQ(U(brain_.lastAuthor), " Вася");
  EXPECT_EQ(U(brain_.previousAuthor), " Старый");
  EXPECT_EQ(U(brain_.records[1].answers), "|Отлично.");

  // The variants come in turn.
  EXPECT_EQ(U(brain_.Answer(input)), "Нормально.");
  EXPECT_EQ(U(brain_.previousAuthor), " Вася");
}

TEST_F(AnswerTest, WeightStateRunsAcrossRecordsInOrder) {
  brain_.AppendRecord(Record("|как|твои|дела", "", "|Отлично."));
  brain_.AppendRecord(Record("|как|дела", "|привет", "|Хорошо."));
  EXPECT_EQ(brain_.ScoreEach(W("Как дела?")), (std::vector<int>{24, 25}));
  EXPECT_EQ(U(brain_.Answer(W("Как дела?"))), "Хорошо.");
  EXPECT_EQ(brain_.chosenIndex, 1);
}

TEST_F(AnswerTest, TieGoesToTheLaterRecord) {
  brain_.AppendRecord(Record("|как|твои|дела", "", "|Отлично."));
  brain_.AppendRecord(Record("|как|дела", "", "|Хорошо."));
  brain_.AppendRecord(Record("|нет", "", "|Нет."));
  EXPECT_EQ(brain_.ScoreEach(W("Как дела?")), (std::vector<int>{24, 24, 0}));
  EXPECT_EQ(U(brain_.Answer(W("Как дела?"))), "Хорошо.");
  EXPECT_EQ(brain_.chosenIndex, 1);
}

TEST_F(AnswerTest, ContextAloneNeverWins) {
  brain_.SetContextDepth(10);
  brain_.AppendRecord(Record("|пока", "|привет|привет", "|Пока."));
  EXPECT_EQ(brain_.ScoreEach(W("Как дела?")), (std::vector<int>{0}));
  brain_.SetContextDepth(0);
  EXPECT_EQ(brain_.ScoreEach(W("Пока.")), (std::vector<int>{12}));
  brain_.SetContextDepth(2);
  EXPECT_EQ(brain_.ScoreEach(W("Пока.")), (std::vector<int>{13}));
}

TEST_F(AnswerTest, ExcludeWordResetsWhatCameBefore) {
  brain_.AppendRecord(Record("|как|дела", "|привет", "|Хорошо.", "|как"));
  EXPECT_EQ(brain_.ScoreEach(W("Как дела?")), (std::vector<int>{12}));  // context point lost
  EXPECT_EQ(brain_.ScoreEach(W("Дела как?")), (std::vector<int>{0}));
}

// The exclude word also takes the context points; a phrase pass that then
// earns exactly as much as the context did counts as having changed nothing.
TEST_F(AnswerTest, ExcludeResetAgainstTheContextPoints) {
  const struct {
    int contextPoints;
    const char* input;
    int expected;
  } cases[] = {
      {12, "Как нет?", 0},   // reset, then 12 again: equal to saved
      {11, "Как нет?", 12},
      {13, "Как нет?", 12},  // below saved still counts
      {12, "Нет как?", 0},   // reset after the match: nothing left
      {12, "Нет.", 24},
  };
  for (const auto& c : cases) {
    CBrain brain;
    brain.SetContextDepth(1);
    std::string recent;
    for (int i = 0; i < c.contextPoints; ++i) recent += "да ";
    brain.recentInputs[9] = W(recent);
    brain.AppendRecord(Record("|нет", "|да", "|Нет.", "|как"));
    EXPECT_EQ(brain.ScoreEach(W(c.input)), (std::vector<int>{c.expected}))
        << c.contextPoints << " " << c.input;
  }
}

TEST_F(AnswerTest, AsdfghjklCancelsEarlierContextPoints) {
  brain_.AppendRecord(Record("|да", "|привет|ну", "|Да."));
  brain_.recentInputs[8] = W("Привет.");
  brain_.recentInputs[9] = W("Ну ладно.");
  EXPECT_EQ(brain_.ScoreEach(W("Да.")), (std::vector<int>{14}));
  brain_.recentInputs[9] = W("Asdfghjkl ну.");
  EXPECT_EQ(brain_.ScoreEach(W("Да.")), (std::vector<int>{13}));
  brain_.recentInputs[9] = W("Ну asdfghjkl.");
  EXPECT_EQ(brain_.ScoreEach(W("Да.")), (std::vector<int>{12}));
}

TEST_F(AnswerTest, NoAnswerChangesNothingButTheChoice) {
  brain_.AppendRecord(Record("|как|дела", "|привет", "|Хорошо."));
  brain_.chosenIndex = 0;
  brain_.board.cells[0] = 1;
  brain_.records[0].picture = brain_.board.GridToText();
  const auto recent = brain_.recentInputs;
  for (const char* input : {"Пока.", ""}) {
    brain_.chosenIndex = 0;
    EXPECT_EQ(brain_.Answer(W(input)), "") << input;
    EXPECT_EQ(brain_.chosenIndex, -1);
    EXPECT_EQ(brain_.recentInputs, recent);
    EXPECT_EQ(U(brain_.lastAuthor), " Старый");
    EXPECT_NE(brain_.board.cells[0], 0);
    EXPECT_EQ(U(brain_.records[0].answers), "|Хорошо.");
  }
  CBrain empty;
  EXPECT_EQ(empty.Answer(W("Как дела?")), "");
  EXPECT_EQ(empty.chosenIndex, -1);
}

TEST_F(AnswerTest, LeadingDelimiterMatchesAnEmptyItem) {
  brain_.SetContextDepth(0);
  brain_.AppendRecord(Record("|как|дела|", "", "|А."));
  brain_.AppendRecord(Record("|пока", "", "|Б."));
  EXPECT_EQ(brain_.ScoreEach(W(" как дела.")), (std::vector<int>{36, 0}));
}

TEST_F(AnswerTest, EmptyVariantGivesEmptyReplyButChoosesTheRecord) {
  brain_.AppendRecord(Record("|да", "", "|"));
  EXPECT_EQ(brain_.Answer(W("Да.")), "");
  EXPECT_EQ(brain_.chosenIndex, 0);
  EXPECT_EQ(U(brain_.recentInputs[9]), "Да.");
}

TEST_F(AnswerTest, ChosenPictureIsShown) {
  CPhraseRecord drawn = Record("|да", "", "|Да.");
  drawn.picture = CString(609, '1');
  brain_.AppendRecord(drawn);
  brain_.AppendRecord(Record("|нет", "", "|Нет."));
  brain_.Answer(W("Да."));
  EXPECT_EQ(brain_.board.GridToText(), CString(609, '1'));
  brain_.Answer(W("Нет."));  // an empty picture clears the pad
  EXPECT_EQ(brain_.board.GridToText(), "");
}

TEST_F(AnswerTest, DrawingIsHandedToThePreviouslyChosenRecord) {
  brain_.AppendRecord(Record("|да", "", "|Да."));
  brain_.AppendRecord(Record("|нет", "", "|Нет."));
  brain_.Answer(W("Да."));
  ASSERT_EQ(brain_.chosenIndex, 0);
  brain_.board.cells[40] = 1;
  const CString drawing = brain_.board.GridToText();
  brain_.galleryCursor = 5;
  brain_.Answer(W("Нет."));
  EXPECT_EQ(brain_.records[0].picture, drawing);
  EXPECT_EQ(brain_.records[1].picture, "");
  EXPECT_EQ(brain_.pictureCount, 1);
  EXPECT_EQ(brain_.galleryCursor, 0);
  EXPECT_EQ(brain_.board.GridToText(), "");  // record 1 has no picture

  // Answering with record 0 again shows its picture; clearing the pad then
  // clears it from the record at the next search.
  brain_.Answer(W("Да."));
  EXPECT_EQ(brain_.board.GridToText(), drawing);
  brain_.board.ClearGrid();
  brain_.Answer(W("Пока."));  // even a search that finds nothing hands over
  EXPECT_EQ(brain_.records[0].picture, "");
  EXPECT_EQ(brain_.pictureCount, 0);
}

// The search splits its texts once per call and never builds the searched
// lists; on random bases full of edge cases it must score exactly like the
// plain per-pass ScoreText calls.
TEST(AnswerFastPathTest, MatchesScoreTextOnRandomBases) {
  std::mt19937 rng(12345);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const std::vector<std::string> words = {"да", "нет", "как", "дела", "Да", "a", "ab",
                                          "asdfghjkl", "ё", "ёж", "x_y", ""};
  const std::vector<std::string> seps = {" ", ".", "?", ", ", "|", "!", "  ", "_"};
  // Recent inputs of a few common words give context points as large as
  // what a phrase pass adds (9, 12, 21...), so that a reset by an exclude
  // word can climb back to exactly the context points.
  const std::vector<std::string> common = {"да", "как", "a"};
  auto text = [&](int maxWords, const std::vector<std::string>& from) {
    std::string t = pick(4) == 0 ? seps[pick(static_cast<int>(seps.size()))] : "";
    const int n = pick(maxWords + 1);
    for (int i = 0; i < n; ++i) {
      if (i > 0) t += seps[pick(static_cast<int>(seps.size()))];
      t += from[pick(static_cast<int>(from.size()))];
    }
    if (pick(2) == 0) t += seps[pick(static_cast<int>(seps.size()))];
    return W(t);
  };
  auto list = [&](int maxWords) {
    std::string l;
    const int n = pick(maxWords + 1);
    for (int i = 0; i < n; ++i) l += "|" + words[pick(static_cast<int>(words.size()))];
    if (pick(5) == 0) l += "|";
    return W(l);
  };
  int nonZero = 0;
  ResetCases resets;
  for (int trial = 0; trial < 2000; ++trial) {
    CBrain brain;
    const bool dense = pick(2) == 0;
    brain.SetContextDepth(dense ? 1 + pick(2) : pick(11));
    for (CString& entry : brain.recentInputs) {
      entry = pick(3) == 0 ? "" : dense ? text(24, common) : text(6, words);
    }
    const int count = 1 + pick(30);
    for (int i = 0; i < count; ++i) {
      CPhraseRecord r;
      r.phrase = list(5);
      r.context = dense ? W("|да|как|a") + list(3) : list(12);
      if (pick(dense ? 2 : 4) == 0) r.exclude = list(2);
      r.answers = "|a";
      brain.AppendRecord(r);
    }
    const CString input = text(8, words);
    const std::vector<int> expected = ReferenceScores(brain, input);
    ASSERT_EQ(brain.ScoreEach(input), expected) << "trial " << trial << " input " << U(input);
    for (int s : expected) nonZero += s > 0 ? 1 : 0;
    const ResetCases cases = CountResets(brain, input);
    resets.toSaved += cases.toSaved;
    resets.other += cases.other;
  }
  // The bases really exercise the scoring, exclude resets included.
  EXPECT_GT(nonZero, 500);
  EXPECT_GT(resets.toSaved, 0);
  EXPECT_GT(resets.other, 100);
}

TEST(AnswerFastPathTest, HundredSlotCutInTheSearch) {
  CBrain brain;
  brain.SetContextDepth(0);
  brain.AppendRecord(Record("|да", "", "|Да."));
  std::string words;
  for (int i = 0; i < 100; ++i) words += "ы ";
  EXPECT_EQ(brain.Answer(W(words + "да.")), "");
  words.resize(words.size() - 2);
  EXPECT_EQ(U(brain.Answer(W(words + "да."))), "Да.");
}

}  // namespace
