// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/brain.h"
#include "tests/support/reference_forms.h"
#include "tests/support/text.h"

namespace {

CPhraseRecord Record(const std::string& phrase, const std::string& answers,
                     const std::string& context = "",
                     const std::string& exclude = "") {
  CPhraseRecord r;
  r.phrase = W(phrase);
  r.context = W(context);
  r.answers = W(answers);
  r.exclude = W(exclude);
  r.author = " x";
  return r;
}

TEST(WordFormsTest, AnswersOnlyWhatTheSearchLeavesUnanswered) {
  const struct {
    const char* input;
    const char* off;  // the reply with the option off
    const char* on;   // and on
  } kCases[] = {
      // No word of the input is a phrase word: the stems answer.
      {"Твоих делах?", "", "Хорошо."},
      {"Делами?", "", "Хорошо."},
      // The search answers by itself, so the stems change nothing, although
      // by stems "книги" would also match the later record.
      {"Книги твои?", "Какие?", "Какие?"},
      // Stems that no phrase holds leave the question to be taught.
      {"Приветствую!", "", ""},
      {"Здравствуйте!", "", ""},
  };
  for (const auto& c : kCases) {
    for (const bool on : {false, true}) {
      CBrain brain;
      brain.AppendRecord(Record("|твои|дела", "|Хорошо."));
      brain.AppendRecord(Record("|твои|книги", "|Какие?"));
      brain.AppendRecord(Record("|книга", "|Толстая."));
      brain.AppendRecord(Record("|привет", "|Привет!"));
      brain.SetWordForms(on);
      EXPECT_EQ(U(brain.Answer(W(c.input))), on ? c.on : c.off)
          << c.input << " on " << on;
    }
  }
}

TEST(WordFormsTest, ReplyFoundByFormsBehavesAsAnyReply) {
  CBrain brain;
  CPhraseRecord record = Record("|твои|дела", "|Хорошо.|Нормально.", "|утро");
  record.picture = CString(609, '1');
  brain.AppendRecord(record);
  brain.SetContextDepth(2);
  brain.SetWordForms(true);
  brain.recentInputs[9] = W("Доброе утро.");

  EXPECT_EQ(U(brain.Answer(W("Твоих делах?"))), "Хорошо.");
  EXPECT_EQ(brain.chosenIndex, 0);
  EXPECT_EQ(brain.board.GridToText(), CString(609, '1'));
  EXPECT_EQ(U(brain.records[0].answers), "|Нормально.|Хорошо.");
  EXPECT_EQ(U(brain.records[0].context), "|утро|доброе|утро");
  EXPECT_EQ(U(brain.recentInputs[9]), "Твоих делах?");
  EXPECT_EQ(U(brain.Answer(W("Делами?"))), "Нормально.");

  brain.SetWordForms(false);
  EXPECT_EQ(brain.Answer(W("Делами?")), "");
  EXPECT_EQ(brain.chosenIndex, -1);
}

TEST(WordFormsTest, WeightRuleTiesAndExcludesComeFromTheStemmedLists) {
  const struct {
    const char* input;
    int best;
  } kCases[] = {
      // 0 and 1 stem to the same list ("|дел"): full weight, the later wins.
      {"Делу.", 1},
      // "книгу" is in 2's exclude list by stem, so only 3 counts.
      {"Книгу.", 3},
      // 4 is longer by stems than 5 ("|мам|мыл" vs "|мам"): 5 earns 12.
      {"Маме.", 5},
  };
  CBrain brain;
  brain.AppendRecord(Record("|дела", "|a"));
  brain.AppendRecord(Record("|делах", "|b"));
  brain.AppendRecord(Record("|книги", "|c", "", "|книга"));
  brain.AppendRecord(Record("|книгой", "|d"));
  brain.AppendRecord(Record("|мама|мыла", "|e"));
  brain.AppendRecord(Record("|мамы", "|f"));
  ReferenceForms reference;
  for (const auto& c : kCases) {
    EXPECT_EQ(brain.FindBestByForms(W(c.input)), c.best) << c.input;
    EXPECT_EQ(reference.Forms(brain, W(c.input)).best, c.best) << c.input;
  }
}

// Lists longer than the index keeps a length for in its own two bytes: the
// weight rule still compares their whole lengths, so the shorter of two
// such phrases earns the full weight and wins.
TEST(WordFormsTest, LongPhrasesCompareByTheirWholeLength) {
  CString filler;
  for (int i = 0; i < 35000; ++i) filler += "|x";
  CBrain brain;
  brain.AppendRecord(Record("|дела", "|short"));
  brain.records[0].phrase = brain.records[0].phrase.str() + filler;
  brain.AppendRecord(Record("|делам", "|long"));
  brain.records[1].phrase = brain.records[1].phrase.str() + filler + "|y";
  brain.RebuildIndex();
  ReferenceForms reference;
  EXPECT_EQ(reference.Forms(brain, W("Делах?")).best, 0);
  EXPECT_EQ(brain.FindBestByForms(W("Делах?")), 0);
}

// Words of a few stems in many forms, and a few that no stemmer changes,
// so that random records and inputs meet by stems far more often than as
// they are.
class RandomForms {
 public:
  explicit RandomForms(unsigned seed) : rng_(seed) {
    for (const char* stem :
         {"дел", "книг", "работ", "дом", "друг", "вод", "мам", "стол"}) {
      for (const char* ending :
           {"", "а", "ы", "у", "ой", "ах", "ами", "ом", "е", "и", "ов"}) {
        words_.push_back(W(std::string(stem) + ending));
      }
    }
    for (const char* other :
         {"ok", "2", "и", "я", "ёлка", "елки", "asdfghjkl"}) {
      words_.push_back(W(other));
    }
  }

  int Uniform(int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(rng_);
  }
  const CString& Word() {
    return words_[static_cast<size_t>(
        Uniform(0, static_cast<int>(words_.size()) - 1))];
  }
  CString List(int low, int high) {
    CString list;
    const int n = Uniform(low, high);
    for (int i = 0; i < n; ++i) list += "|" + Word();
    if (n > 0 && Uniform(0, 12) == 0) list += "|";  // an empty item
    return list;
  }
  CString Text(int low, int high) {
    CString text = Uniform(0, 10) == 0 ? " " : "";
    const int n = Uniform(low, high);
    for (int i = 0; i < n; ++i) {
      CString word = Word();
      if (Uniform(0, 5) == 0)
        word[0] = static_cast<char>(word[0] - 0x20);  // capitalised
      text += (i > 0 ? (Uniform(0, 15) == 0 ? "|" : " ") : "") + word;
    }
    return text + (Uniform(0, 1) == 0 ? "." : "?");
  }
  CPhraseRecord Record() {
    CPhraseRecord r;
    r.phrase = List(1, 4);
    if (Uniform(0, 6) == 0) r.exclude = List(1, 2);
    if (Uniform(0, 2) != 0) r.context = List(1, 8);
    r.answers = "|a" + std::to_string(Uniform(0, 99)) + "|b";
    r.author = " x";
    return r;
  }
  // count records, or 1..120; a share of fillers (per thousand) have only
  // words no other record has, so that the others lie far apart.
  void Fill(CBrain& brain, int count = 0, int fillers = 0) {
    const int n = count > 0 ? count : Uniform(1, 120);
    for (int i = 0; i < n; ++i) {
      if (Uniform(0, 999) < fillers) {
        CPhraseRecord filler;
        filler.phrase = "|f" + std::to_string(i);
        filler.context = "|c" + std::to_string(i % 7);
        filler.answers = "|f";
        brain.AppendRecord(filler);
      } else {
        brain.AppendRecord(Record());
      }
    }
    brain.SetContextDepth(Uniform(0, 4));
    for (CString& entry : brain.recentInputs)
      entry = Uniform(0, 2) == 0 ? CString() : Text(1, 5);
  }

 private:
  std::mt19937 rng_;
  std::vector<CString> words_;
};

TEST(WordFormsTest, SearchEqualsTheStemScan) {
  ReferenceForms reference;
  for (unsigned seed = 1; seed <= 60; ++seed) {
    RandomForms random(seed);
    CBrain brain;
    random.Fill(brain);
    for (int q = 0; q < 60; ++q) {
      const CString input = random.Text(1, 4);
      const ReferenceForms::Search expected = reference.Forms(brain, input);
      ASSERT_EQ(brain.FindBestByForms(input), expected.best)
          << "seed " << seed << ": " << U(input);
      ASSERT_EQ(brain.ScoreEachByForms(input), expected.scores)
          << "seed " << seed << ": " << U(input);
    }
  }
}

// Records of a stem hundreds apart, so that the gaps between them take more
// than one byte in its list; and a base large enough that its contexts are
// signed on several threads.
TEST(WordFormsTest, SearchEqualsTheStemScanOnSparseBases) {
  ReferenceForms reference;
  for (unsigned seed = 70; seed < 73; ++seed) {
    RandomForms random(seed);
    CBrain brain;
    random.Fill(brain, seed == 72 ? 40000 : 3000, 990);
    brain.SetContextDepth(3);
    for (int q = 0; q < 25; ++q) {
      const CString input = random.Text(1, 3);
      const ReferenceForms::Search expected = reference.Forms(brain, input);
      ASSERT_EQ(brain.FindBestByForms(input), expected.best)
          << "seed " << seed << ": " << U(input);
      ASSERT_EQ(brain.ScoreEachByForms(input), expected.scores)
          << "seed " << seed << ": " << U(input);
    }
  }
}

// Whole conversations with the option on: Answer's choice each turn is the
// plain search's, or the stem scan's when that finds nothing, while answers
// change contexts, lessons add records and a load replaces them all.
TEST(WordFormsTest, ConversationEqualsTheReference) {
  ReferenceForms reference;
  int byForms = 0;
  for (unsigned seed = 100; seed < 140; ++seed) {
    RandomForms random(seed);
    CBrain brain;
    random.Fill(brain);
    brain.SetWordForms(true);
    for (int turn = 0; turn < 80; ++turn) {
      const int kind = random.Uniform(0, 19);
      if (kind == 0) {
        brain.Learn(random.Text(1, 3), W("Ответ."));
        continue;
      }
      if (kind == 1) {
        // What a load does: the records replaced as a whole.
        std::vector<CPhraseRecord> loaded;
        for (int i = random.Uniform(1, 60); i > 0; --i)
          loaded.push_back(random.Record());
        brain.records = std::move(loaded);
        brain.recordCount = static_cast<int>(brain.records.size());
        brain.chosenIndex = -1;
        brain.RebuildIndex();
        continue;
      }
      if (kind == 2 && brain.recordCount > 1) {
        // Records rearranged in place, count and array unchanged.
        std::swap(brain.records[0],
                  brain.records[static_cast<size_t>(brain.recordCount - 1)]);
        brain.chosenIndex = -1;
        brain.RebuildIndex();
        continue;
      }
      const CString input = random.Text(1, 4);
      const int expected = reference.Chosen(brain, input);
      if (expected != -1 && reference.Plain(brain, input).best == -1) ++byForms;
      brain.Answer(input);
      ASSERT_EQ(brain.chosenIndex, expected)
          << "seed " << seed << " turn " << turn << ": " << U(input);
    }
  }
  EXPECT_GT(byForms, 0);  // the data does reach the fallback
}

}  // namespace
