// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/brain.h"
#include "engine/text_utils.h"
#include "tests/support/brain_state.h"
#include "tests/support/literal_answer.h"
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

std::vector<int> LiteralScores(const CBrain& brain, const CString& input) {
  return literal::ScanAll(brain, input).scores;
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
      {"", "|a||", "|", 5, -1, 5, -1},           // an empty text has no slot, not an empty one
      {"", "|a|", "|b||", 5, 0, 5, 0},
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

// An empty text is skipped before it is split: it has no slot, so not even
// the empty item of a list that ends in "|" matches it. Each row's lists
// hold such an item, so that a search that looked an empty text up as "||"
// scores differently. Context passes run over all ten recent inputs.
TEST(EmptyTextTest, ScoresNothingInAnyPass) {
  const struct {
    const char* name;
    std::vector<CPhraseRecord> records;
    const char* recent;  // the newest recent input; the others are empty
    const char* input;
    std::vector<int> expected;
  } cases[] = {
      {"empty input, phrase with an empty item", {Record("|да|", "", "|А.")}, "", "", {0}},
      {"empty input, context points alone", {Record("|да|", "|ну|", "|А.")}, "Ну.", "", {0}},
      {"empty recent inputs, context with an empty item",
       {Record("|да", "|ну|", "|А."), Record("|да", "", "|Б.")}, "", "Да.", {12, 12}},
      {"one recent input, the nine empty ones earn nothing",
       {Record("|да", "|ну|", "|А."), Record("|да", "|ну", "|Б.")}, "Ну.", "Да.", {13, 13}},
  };
  for (const auto& c : cases) {
    CBrain brain;
    brain.SetContextDepth(10);
    brain.recentInputs[9] = W(c.recent);
    for (const CPhraseRecord& r : c.records) brain.AppendRecord(r);
    const CString input = W(c.input);
    EXPECT_EQ(LiteralScores(brain, input), c.expected) << c.name;
    EXPECT_EQ(brain.ScoreEach(input), c.expected) << c.name;
    CBrain literal = brain;
    const std::string expectedReply = literal::Answer(literal, input);
    EXPECT_EQ(brain.Answer(input), expectedReply) << c.name;
    ExpectSameBrainState(brain, literal, c.name);
  }
}

// The picture hand-over before every search: the previously chosen record
// takes the pad when it differs from the record's picture, and only then is
// the gallery's index rebuilt (which resets its cursor).
TEST(PictureHandOverTest, OnlyAChangedPadIsHandedOver) {
  const CString drawn = [] {
    CChatBoard board;
    board.cells[3] = 1;
    return board.GridToText();
  }();
  const struct {
    const char* name;
    int chosen;
    bool drawnBefore;  // record 0's picture
    bool padDrawn;     // the pad at the next search
    bool drawnAfter;
    int cursorAfter;   // 7 before
  } cases[] = {
      {"nothing chosen", -1, false, true, false, 7},
      {"drawing handed over", 0, false, true, true, 0},
      {"cleared pad clears the picture", 0, true, false, false, 0},
      {"same picture: no rebuild", 0, true, true, true, 7},
      {"both clear: no rebuild", 0, false, false, false, 7},
  };
  for (const auto& c : cases) {
    CBrain brain;
    CPhraseRecord r = Record("|да", "", "|А.");
    if (c.drawnBefore) r.picture = drawn;
    brain.AppendRecord(r);
    brain.RebuildPictureIndex();
    brain.chosenIndex = c.chosen;
    brain.galleryCursor = 7;
    if (c.padDrawn) brain.board.GridFromText(drawn);
    CBrain literal = brain;
    EXPECT_EQ(brain.Answer(W("Нет.")), "") << c.name;
    EXPECT_EQ(literal::Answer(literal, W("Нет.")), "") << c.name;
    EXPECT_EQ(brain.records[0].picture, c.drawnAfter ? drawn : "") << c.name;
    EXPECT_EQ(brain.galleryCursor, c.cursorAfter) << c.name;
    ExpectSameBrainState(brain, literal, c.name);
  }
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
    const std::vector<int> expected = LiteralScores(brain, input);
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

// Random bases and conversations, run twice: through Answer with its index,
// and through the plain full scan. After every step the two brains must be
// the same in every member, and the index must hold what the records give.
class Conversation {
 public:
  // The first common words of the vocabulary are picked commonPercent
  // times in a hundred; phrases hold up to phraseWords words, inputs up to
  // inputWords.
  // longPercent in a hundred phrases start with a word so long that the
  // list is around 255 bytes, below, at or beyond it.
  explicit Conversation(uint32_t seed, int vocabulary, int common = 6, int commonPercent = 50,
                        int phraseWords = 5, int inputWords = 7, int longPercent = 0)
      : rng_(seed), common_(common), commonPercent_(commonPercent), phraseWords_(phraseWords),
        inputWords_(inputWords), longPercent_(longPercent) {
    const std::vector<std::string> fixed = {"да", "нет", "как", "дела", "a", "ab",
                                            "asdfghjkl", "ё", "ёж", "x_y", ""};
    for (const std::string& w : fixed) words_.push_back(w);
    for (int i = static_cast<int>(words_.size()); i < vocabulary; ++i) {
      words_.push_back("с" + std::to_string(i));
    }
  }

  int Pick(int n) { return static_cast<int>(rng_() % static_cast<unsigned>(n)); }

  // Skewed towards the first words, so that some occur in most phrases.
  const std::string& Word() {
    const int n = static_cast<int>(words_.size());
    if (blockRecords_ > 0 && phrasing_) {
      // The first word thin everywhere, a few of the other common ones at a
      // time, changing from block to block.
      const int pick = Pick(100);
      if (pick < 5) return words_[0];
      if (pick < commonPercent_) {
        const int block = fast_.recordCount / blockRecords_;
        return words_[static_cast<size_t>(1 + (block + Pick(blockWords_)) % (std::min(n, common_) - 1))];
      }
    }
    return words_[static_cast<size_t>(Pick(100) < commonPercent_ ? Pick(std::min(n, common_)) : Pick(n))];
  }

  // From now on the common words of a phrase are the first one, thinly,
  // and blockWords of the others at a time, a new set every blockRecords
  // records: a word is then dense in some stretches of the base and absent
  // from others, far denser there than the first word, which is in more
  // records. Inputs still pick from all of them.
  void SetBlocks(int blockRecords, int blockWords) {
    blockRecords_ = blockRecords;
    blockWords_ = blockWords;
  }

  // A typed text: words between delimiters, now and then a "|" inside a
  // word (which only the full scan can follow), now and then more than 100
  // words.
  CString Text(int maxWords) {
    static const std::vector<std::string> seps = {" ", ".", "?", ", ", "!", "  ", "_"};
    std::string t = Pick(5) == 0 ? " " : "";
    const int n = Pick(30) == 0 ? 100 + Pick(5) : Pick(maxWords + 1);
    for (int i = 0; i < n; ++i) {
      if (i > 0) t += Pick(40) == 0 ? "|" : seps[static_cast<size_t>(Pick(7))];
      t += Word();
    }
    if (Pick(2) == 0) t += ".";
    return W(t);
  }

  CString List(int maxWords) {
    std::string l;
    const int n = Pick(maxWords + 1);
    for (int i = 0; i < n; ++i) l += "|" + Word();
    if (Pick(6) == 0) l += "|";
    return W(l);
  }

  CPhraseRecord Record(const CBrain& brain) {
    CPhraseRecord r;
    // Duplicate phrases are common in merged bases.
    phrasing_ = true;
    r.phrase = brain.recordCount > 0 && Pick(6) == 0
                   ? brain.records[static_cast<size_t>(Pick(brain.recordCount))].phrase
                   : List(phraseWords_);
    phrasing_ = false;
    if (Pick(100) < longPercent_) {
      static const size_t kLong[] = {238, 246, 250, 251, 252, 253, 254, 255, 256, 270};
      r.phrase = "|" + CString(kLong[Pick(10)], 'z') + r.phrase;
    }
    r.context = Pick(4) == 0 ? W("|asdfghjkl") + List(3) : List(12);
    if (Pick(5) == 0) r.exclude = List(2);
    if (Pick(4) == 0) r.picture = CString(static_cast<size_t>(1 + Pick(609)), '1');
    r.author = Pick(2) == 0 ? W(" Вася") : W("Петя");
    r.answers = W("|о") + std::to_string(Pick(100));
    if (Pick(3) == 0) r.answers += "|" + std::to_string(Pick(100));
    return r;
  }

  void Run(int records, int steps) {
    for (int i = 0; i < records; ++i) Both([&](CBrain& b, const CPhraseRecord& r) { b.AppendRecord(r); }, Record(fast_));
    Check("base");
    for (int step = 0; step < steps; ++step) {
      const std::string where = "step " + std::to_string(step);
      const int what = Pick(100);
      if (what < 55) {
        const CString input = NormalizeInput(Text(inputWords_));
        const CString reply = fast_.Answer(input);
        ASSERT_EQ(reply, literal::Answer(slow_, input)) << where << " input " << U(input);
      } else if (what < 70) {
        const CString question = NormalizeInput(Text(5));
        const CString answer = NormalizeInput(Text(3));
        fast_.Learn(question, answer);
        slow_.Learn(question, answer);
      } else if (what < 80) {
        const int cell = Pick(CChatBoard::kCellCount);
        for (CBrain* b : {&fast_, &slow_}) {
          if (cell % 7 == 0) {
            b->board.ClearGrid();
          } else {
            b->board.cells[static_cast<size_t>(cell)] ^= 1;
          }
        }
      } else if (what < 86) {
        // A merge: new records appended, some with phrases already known.
        const int added = 1 + Pick(20);
        for (int i = 0; i < added; ++i) {
          Both([&](CBrain& b, const CPhraseRecord& r) { b.AppendRecord(r); }, Record(fast_));
        }
      } else if (what < 90) {
        // A load: the records replaced as a whole, as the base file gives them.
        std::vector<CPhraseRecord> loaded(fast_.records.begin(),
                                          fast_.records.begin() + fast_.recordCount);
        if (Pick(2) == 0 && !loaded.empty()) loaded.resize(static_cast<size_t>(Pick(static_cast<int>(loaded.size()))));
        for (CBrain* b : {&fast_, &slow_}) {
          b->records = loaded;
          b->records.resize(loaded.size() + 300);
          b->recordCount = static_cast<int>(loaded.size());
          b->chosenIndex = -1;
          b->RebuildIndex();
          b->RebuildPictureIndex();
        }
      } else if (what < 96) {
        const int depth = Pick(12) - 1;
        fast_.SetContextDepth(depth);
        slow_.SetContextDepth(depth);
      } else {
        fast_.ClearContext();
        slow_.ClearContext();
      }
      Check(where, step % kIndexCheckEvery == 0 || step + 1 == steps);
      if (::testing::Test::HasFatalFailure()) return;
    }
  }

 private:
  template <typename Apply>
  void Both(Apply apply, const CPhraseRecord& record) {
    apply(fast_, record);
    apply(slow_, record);
  }

  // The whole state after every step; the index against one built afresh,
  // which costs a rebuild, only when asked.
  void Check(const std::string& where, bool index = true) {
    ExpectSameBrainState(fast_, slow_, where);
    if (!index) return;
    std::string why;
    ASSERT_TRUE(fast_.IndexMatchesRecords(&why)) << where << ": " << why;
  }

  // Every so many steps the index is compared with a fresh build; the
  // answers are compared at every step.
  static constexpr int kIndexCheckEvery = 8;

  std::mt19937 rng_;
  int common_;
  int commonPercent_;
  int phraseWords_;
  int inputWords_;
  int longPercent_;
  int blockRecords_ = 0;
  int blockWords_ = 1;
  bool phrasing_ = false;  // whether Word is picking a phrase's words
  std::vector<std::string> words_;
  CBrain fast_;
  CBrain slow_;
};

// One shape of random base and conversation, run for seeds firstSeed,
// firstSeed + 1, ...: the index's search must give what the literal search
// gives after every step.
struct ConversationCase {
  const char* name;
  uint32_t firstSeed;
  uint32_t seeds = 1;
  int vocabulary;
  int common = 6;          // words that most phrases pick from
  int commonPercent = 50;  // how often a word is one of them
  int phraseWords = 5;
  int inputWords = 7;
  int longPercent = 0;     // phrases of about 255 bytes or more
  int blockRecords = 0;    // common words in stretches of their own (0: none)
  int blockWords = 1;
  int records;             // for the first seed
  int recordsPerSeed = 0;  // added for each later seed
  int recordsWrap = 0;     // records taken modulo this, when set
  int steps = 120;
};

std::string CaseName(const testing::TestParamInfo<ConversationCase>& info) {
  return info.param.name;
}

class ConversationTest : public testing::TestWithParam<ConversationCase> {};

TEST_P(ConversationTest, EveryStepMatchesTheLiteralSearch) {
  const ConversationCase& c = GetParam();
  for (uint32_t k = 0; k < c.seeds; ++k) {
    const uint32_t seed = c.firstSeed + k;
    Conversation conversation(seed, c.vocabulary, c.common, c.commonPercent, c.phraseWords,
                              c.inputWords, c.longPercent);
    if (c.blockRecords > 0) conversation.SetBlocks(c.blockRecords, c.blockWords);
    int records = c.records + c.recordsPerSeed * static_cast<int>(k);
    if (c.recordsWrap > 0) records %= c.recordsWrap;
    conversation.Run(records, c.steps);
    if (HasFatalFailure()) FAIL() << "seed " << seed;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, ConversationTest,
    testing::Values(
        // Small bases of every size up to 40 records.
        ConversationCase{.name = "Small", .firstSeed = 1, .seeds = 300, .vocabulary = 14,
                         .records = 1, .recordsPerSeed = 1, .recordsWrap = 40, .steps = 40},
        // Bases large enough that the search skips most records: common
        // words with long postings, blocks of them without a short phrase,
        // and leaders that turn the longest postings into look-ups.
        ConversationCase{.name = "Large", .firstSeed = 1001, .seeds = 3, .vocabulary = 300,
                         .records = 2000, .recordsPerSeed = 500},
        ConversationCase{.name = "Larger", .firstSeed = 1004, .seeds = 3, .vocabulary = 300,
                         .records = 3500, .recordsPerSeed = 500},
        // Three words in about half of all phrases each, in thousands of
        // records: their postings are long enough to be kept as bits by
        // record, made when a base is indexed and when appending makes a
        // word that common, and most candidates are decided by looking the
        // common words up, with many ties between records that match the
        // same words.
        ConversationCase{.name = "SharingCommonWords", .firstSeed = 2001, .seeds = 3,
                         .vocabulary = 200, .common = 3, .commonPercent = 75, .records = 4500,
                         .recordsPerSeed = 1500, .steps = 100},
        // Inputs of several words each in most records: the search then
        // looks up more than one of them per candidate, stops looking once
        // the words left could not lift it to the leader, and leaves the
        // walk early with a leader found in its first small batches.
        ConversationCase{.name = "InputsOfManyCommonWords", .firstSeed = 4001, .seeds = 3,
                         .vocabulary = 120, .commonPercent = 60, .records = 3000,
                         .recordsPerSeed = 1000, .steps = 100},
        // Phrases of one word or two, most of them common words of different
        // sizes (the empty word among them), asked about in inputs of one to
        // three words: thousands of records earn the full weight at the same
        // length, tie with each other, and are bounded by how many of the
        // input's words their length leaves room for; a one-word input
        // scores them before its walk.
        ConversationCase{.name = "ShortPhrases8", .firstSeed = 5001, .vocabulary = 60,
                         .common = 8, .commonPercent = 85, .phraseWords = 2, .inputWords = 3,
                         .records = 4000},
        ConversationCase{.name = "ShortPhrases11", .firstSeed = 5002, .vocabulary = 60,
                         .common = 11, .commonPercent = 85, .phraseWords = 2, .inputWords = 3,
                         .records = 5500},
        ConversationCase{.name = "ShortPhrases5", .firstSeed = 5003, .vocabulary = 60,
                         .common = 5, .commonPercent = 85, .phraseWords = 2, .inputWords = 3,
                         .records = 7000},
        ConversationCase{.name = "ShortPhrases8Larger", .firstSeed = 5004, .vocabulary = 60,
                         .common = 8, .commonPercent = 85, .phraseWords = 2, .inputWords = 3,
                         .records = 8500},
        // Phrase lists of about 255 bytes and more, mostly: the weight state
        // then compares long lengths with each other, on bases indexed
        // record by record and, the large one, at once on several threads.
        ConversationCase{.name = "LongPhraseLists", .firstSeed = 6001, .seeds = 3,
                         .vocabulary = 40, .common = 4, .commonPercent = 70, .phraseWords = 3,
                         .inputWords = 4, .longPercent = 90, .records = 1600,
                         .recordsPerSeed = 1200, .steps = 150},
        // Every phrase list that long: the least length before a record
        // stays long for stretches of the base, and a rare word's pass
        // compares lists kept as long with it, which may only loosen its
        // bound, never tighten it.
        ConversationCase{.name = "OnlyLongPhraseLists", .firstSeed = 6101, .seeds = 3,
                         .vocabulary = 90, .common = 4, .commonPercent = 40, .phraseWords = 3,
                         .inputWords = 5, .longPercent = 100, .records = 1500,
                         .recordsPerSeed = 700, .steps = 120},
        ConversationCase{.name = "LongPhraseListsBuiltOnThreads", .firstSeed = 6004,
                         .vocabulary = 40, .common = 4, .commonPercent = 70, .phraseWords = 3,
                         .inputWords = 4, .longPercent = 90, .records = 52000, .steps = 15},
        // Inputs of several common words, each dense in stretches of the
        // base of its own and rare elsewhere, beside one thin everywhere: the
        // lists the search walks interleave, a shorter one far thicker in
        // places than a longer one, with full-weight records among them, and
        // leaders found part of the way through that turn walked lists into
        // look-ups from one stretch to the next.
        ConversationCase{.name = "StretchesOfAFewWindows", .firstSeed = 7001, .seeds = 2,
                         .vocabulary = 60, .common = 5, .commonPercent = 70, .phraseWords = 3,
                         .inputWords = 5, .blockRecords = 150, .blockWords = 2, .records = 3000},
        ConversationCase{.name = "LongStretches", .firstSeed = 7003, .seeds = 2,
                         .vocabulary = 80, .common = 7, .commonPercent = 85, .phraseWords = 3,
                         .inputWords = 5, .blockRecords = 700, .blockWords = 2, .records = 6000},
        ConversationCase{.name = "StretchesShorterThanAWindow", .firstSeed = 7005, .seeds = 2,
                         .vocabulary = 40, .common = 4, .commonPercent = 60, .phraseWords = 3,
                         .inputWords = 5, .blockRecords = 40, .blockWords = 2, .records = 4000},
        // One word at a time, in one stretch of fifteen: there it is several
        // times as dense as all the walked words are on average.
        ConversationCase{.name = "OneWordAStretch", .firstSeed = 7007, .vocabulary = 200,
                         .common = 16, .commonPercent = 95, .inputWords = 5, .blockRecords = 400,
                         .records = 12000},
        // Bases this large are indexed on several threads when loaded; that
        // index must equal the one grown record by record, and answer the
        // same. With words mostly rare, each core's vocabulary outgrows the
        // first piece of its scratch, and most words of the later runs are
        // new to the index when the runs' vocabularies are joined; with long
        // phrases of rare words, each core meets far more than 65535 words of
        // its own, which the build keeps for its second pass in a longer form.
        ConversationCase{.name = "BuiltOnThreads", .firstSeed = 77, .vocabulary = 3000,
                         .records = 55000, .steps = 12},
        ConversationCase{.name = "BuiltOnThreadsMostlyRareWords", .firstSeed = 78,
                         .vocabulary = 1000000, .commonPercent = 10, .records = 55000,
                         .steps = 6},
        ConversationCase{.name = "BuiltOnThreadsManyWordsACore", .firstSeed = 79,
                         .vocabulary = 600000, .commonPercent = 0, .phraseWords = 40,
                         .records = 55000, .steps = 4}),
    CaseName);

// A record exactly as long as the words it holds, in the two places where
// the search bounds a record by the words its length leaves room for: a
// full-weight record whose every word is looked up, not walked ("|да|нет"),
// and a rare word's record that holds the more common words too
// ("|ёж|да|нет"), which at the reduced weight beats the leader that the
// rarest word's record set first.
TEST(AnswerIndexTest, RecordExactlyAsLongAsItsWordsIsNotBoundedOut) {
  struct Case {
    const char* name;
    int depth;
    const char* recent;  // the newest recent input, or ""
    std::vector<CPhraseRecord> records;
    const char* input;
  };
  const std::vector<Case> cases = {
      {"full weight", 1, "Ну ну ну ну ну.",
       {Record("|ёжики|да", "", "|Первый."), Record("|да|нет", "|ну", "|Второй.")},
       "Да нет ёжики."},
      {"rare word", 0, "",
       {Record("|ёжики|да", "", "|Первый."), Record("|ёж|да|нет", "", "|Второй."),
        Record("|ёж|фон", "", "|Третий.")},
       "Ёжики ёж да нет."},
  };
  for (const Case& c : cases) {
    CBrain brain;
    brain.SetContextDepth(c.depth);
    if (*c.recent != 0) brain.recentInputs[9] = W(c.recent);
    for (const CPhraseRecord& record : c.records) brain.AppendRecord(record);
    for (int i = 0; i < 20; ++i) brain.AppendRecord(Record("|да|нет|фон", "", "|Фон."));
    const CString input = W(c.input);
    ASSERT_EQ(literal::ScanAll(brain, input).best, 1) << c.name;
    EXPECT_EQ(U(brain.Answer(input)), "Второй.") << c.name;
  }
}

// A question asked again, whose record sits among near copies of it that
// lack one of the input's words: the copies of its rarest word are bounded
// together, so its own record leads first and no copy is scored. Taken in
// record order, the first copies would lead, and each later copy tying the
// leader would be scored to see whether the later record wins the tie.
TEST(AnswerIndexTest, RepeatedQuestionIsScoredBeforeItsNearCopies) {
  std::vector<CPhraseRecord> records;
  for (const char* filler : {"|где|фон", "|мой|фон", "|рыжий|фон"}) {
    for (int i = 0; i < 100; ++i) records.push_back(Record(filler, "", "|Фон."));
  }
  constexpr int kCopies = 30;
  constexpr int kAsked = 20;  // the copy that holds every word of the input
  const int winner = static_cast<int>(records.size()) + kAsked;
  for (int i = 0; i < kCopies; ++i) {
    records.push_back(Record(i == kAsked ? "|кот|где|мой|рыжий" : "|кот|где|мой", "", "|Кот."));
  }
  AnswerIndex index;
  index.Rebuild(records, static_cast<int>(records.size()));
  const CString input = W("Кот где мой рыжий?");
  const std::vector<CString> words = {W("кот"), W("где"), W("мой"), W("рыжий")};
  AnswerIndex::Query query;
  for (const CString& word : words) query.words.push_back({word, 1});
  std::vector<int> scored;
  const int best = index.FindBest(query, [&](int i, int weightBefore) {
    scored.push_back(i);
    const CPhraseRecord& record = records[static_cast<size_t>(i)];
    int score = 0;
    ScoreText(score, weightBefore, input, record.phrase.str() + "|", record.exclude.str() + "|");
    return score;
  });
  EXPECT_EQ(best, winner);
  EXPECT_EQ(scored, std::vector<int>{winner});
}

// Records replaced or counted behind the brain's back are noticed by the
// search, which then indexes afresh instead of answering from stale postings.
TEST(AnswerIndexTest, RecordsReplacedWithoutTheBrainAreReindexed) {
  CBrain brain;
  brain.SetContextDepth(0);
  brain.AppendRecord(Record("|да", "", "|Да."));
  EXPECT_EQ(U(brain.Answer(W("Да."))), "Да.");
  std::vector<CPhraseRecord> loaded = {Record("|нет", "", "|Нет.")};
  brain.records = std::move(loaded);  // as a load does it
  EXPECT_EQ(U(brain.Answer(W("Нет."))), "Нет.");
  EXPECT_EQ(brain.Answer(W("Да.")), "");
  brain.records.push_back(Record("|да", "", "|Снова да."));
  brain.recordCount = 2;
  EXPECT_EQ(U(brain.Answer(W("Да."))), "Снова да.");
  std::string why;
  EXPECT_TRUE(brain.IndexMatchesRecords(&why)) << why;
}

// The consistency check itself: it must notice a phrase changed in place.
TEST(AnswerIndexTest, CheckNoticesAPhraseChangedInPlace) {
  CBrain brain;
  brain.AppendRecord(Record("|да", "|ну", "|Да."));
  brain.AppendRecord(Record("|нет", "", "|Нет."));
  ASSERT_TRUE(brain.IndexMatchesRecords());
  brain.records[1].phrase = W("|да");
  std::string why;
  EXPECT_FALSE(brain.IndexMatchesRecords(&why));
  EXPECT_NE(why, "");
  brain.records[1].phrase = W("|нет");
  brain.records[0].context = W("|другое");
  EXPECT_FALSE(brain.IndexMatchesRecords(&why));
}

}  // namespace
