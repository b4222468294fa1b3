// SPDX-License-Identifier: GPL-3.0-or-later
// Answers after a base went through its files: saved, loaded back and
// merged with an update. Loading indexes the records afresh and merging
// appends to the index; every answer must still be the literal search's.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/answer_index.h"
#include "engine/brain.h"
#include "engine/text_utils.h"
#include "storage/base_format.h"
#include "storage/brain_file.h"
#include "storage/status_log.h"
#include "storage/update_merge.h"
#include "tests/support/brain_state.h"
#include "tests/support/literal_answer.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text.h"

namespace {

class NoLog : public StatusLog {
 public:
  void AddStatusLine(const CString&) override {}
};

class RandomBase {
 public:
  explicit RandomBase(uint32_t seed) : rng_(seed) {}

  // Few words, so that phrases share them and come back in updates.
  CString Word() {
    static const std::vector<std::string> words = {"да", "нет", "как", "дела", "ну", "ёж",
                                                   "кот", "дом", "asdfghjkl", ""};
    return W(words[rng_() % words.size()]);
  }
  CString List(int maxWords) {
    CString list;
    const int n = static_cast<int>(rng_() % static_cast<unsigned>(maxWords + 1));
    for (int i = 0; i < n; ++i) list += "|" + Word();
    return list;
  }
  CPhraseRecord Record() {
    CPhraseRecord r;
    r.phrase = List(4);
    r.context = List(8);
    if (rng_() % 5 == 0) r.exclude = List(2);
    r.answers = "|" + std::to_string(rng_() % 1000);
    r.author = rng_() % 2 == 0 ? W(" Вася") : W("Петя");
    return r;
  }
  CString Input() {
    CString text;
    const int n = 1 + static_cast<int>(rng_() % 5);
    for (int i = 0; i < n; ++i) text += (i > 0 ? " " : "") + Word();
    return NormalizeInput(text + ".");
  }

 private:
  std::mt19937 rng_;
};

TEST(IndexedAnswerTest, AnswersAfterSaveLoadAndMergeMatchTheLiteralSearch) {
  const TempDir dir;
  const CString base = dir.Name("base.rb");
  const CString update = dir.Name("update.rb");
  RandomBase random(11);
  NoLog log;
  CBrain fast;
  CBrain slow;
  for (int i = 0; i < 400; ++i) {
    const CPhraseRecord record = random.Record();
    fast.AppendRecord(record);
    slow.AppendRecord(record);
  }
  // An update large beside the memory is indexed afresh, a small one
  // record by record: each round merges one of either kind into the loaded
  // base (the last round one that appends nothing), then a small one more
  // without a load between.
  constexpr int kUpdateSizes[] = {60, 8, 3, 60, 12, 0};
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    SaveToFile(fast, base);
    ASSERT_TRUE(LoadFromFile(fast, base));
    ASSERT_TRUE(LoadFromFile(slow, base));
    for (const int size : {kUpdateSizes[round], 5}) {
      CBrain incoming;
      for (int i = 0; i < size; ++i) incoming.AppendRecord(random.Record());
      // One record the memory has, whose authors lose a blank.
      incoming.AppendRecord(fast.records[static_cast<size_t>(round * 31)]);
      SaveToFile(incoming, update);
      MergeUpdateFile(fast, update, log, false);
      MergeUpdateFile(slow, update, log, false);
    }
    for (int call = 0; call < 40; ++call) {
      const CString input = random.Input();
      ASSERT_EQ(fast.Answer(input), literal::Answer(slow, input)) << U(input);
      ExpectSameBrainState(fast, slow, "after " + U(input));
      if (call % 8 != 7) continue;  // a fresh build is compared now and then
      std::string why;
      ASSERT_TRUE(fast.IndexMatchesRecords(&why)) << why;
    }
  }
}

// Records taken out (one, or all of a kind at once) and put back where they
// were, between searches: the brain rebuilds its indices, the literal search
// is run on records moved about by hand.
TEST(IndexedAnswerTest,
     AnswersAfterRecordsAreRemovedAndPutBackMatchTheLiteralSearch) {
  RandomBase random(29);
  std::mt19937 pick(5);
  CBrain fast;
  CBrain slow;
  for (int i = 0; i < 300; ++i) {
    CPhraseRecord record = random.Record();
    // Some pictures, some shared, so that the gallery has to follow.
    if (i % 7 == 0) record.picture = CString(609, '0').replace(i % 21, 1, "1");
    fast.AppendRecord(record);
    slow.AppendRecord(record);
  }
  fast.RebuildPictureIndex();
  literal::RebuildPictureIndex(slow);
  auto removeByHand = [&](size_t at) {
    slow.records.erase(slow.records.begin() + static_cast<std::ptrdiff_t>(at));
    --slow.recordCount;
    if (slow.chosenIndex == static_cast<int>(at)) {
      slow.chosenIndex = -1;
    } else if (slow.chosenIndex > static_cast<int>(at)) {
      --slow.chosenIndex;
    }
  };
  std::vector<std::pair<int, CPhraseRecord>> taken;
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const auto action = static_cast<unsigned>(pick() % 5);
    if (action == 0 || (action == 1 && taken.empty())) {
      const int at =
          static_cast<int>(pick() % static_cast<unsigned>(fast.recordCount));
      taken.emplace_back(at, fast.RemoveRecord(at));
      ASSERT_EQ(taken.back().second, slow.records[static_cast<size_t>(at)]);
      removeByHand(static_cast<size_t>(at));
    } else if (action == 1) {
      // The latest removal first, so that each goes back where it was.
      const auto [at, record] = taken.back();
      taken.pop_back();
      fast.InsertRecord(at, record);
      slow.records.insert(slow.records.begin() + at, record);
      ++slow.recordCount;
      if (slow.chosenIndex >= at) ++slow.chosenIndex;
    } else if (action == 2) {
      // Every record of one answer's last digit, as a removal by author does.
      const char digit = static_cast<char>('0' + pick() % 10);
      auto drop = [digit](const CPhraseRecord& r) {
        return r.answers.str().back() == digit;
      };
      const int removed = fast.RemoveRecordsIf(drop);
      int byHand = 0;
      for (size_t i = static_cast<size_t>(slow.recordCount); i-- > 0;) {
        if (drop(slow.records[i])) {
          removeByHand(i);
          ++byHand;
        }
      }
      EXPECT_EQ(removed, byHand);
      taken.clear();  // the positions no longer hold
    } else if (action == 3) {
      // Another record where one was, at an unchanged count.
      const int at =
          static_cast<int>(pick() % static_cast<unsigned>(fast.recordCount));
      const CPhraseRecord other = random.Record();
      fast.RemoveRecord(at);
      fast.InsertRecord(at, other);
      removeByHand(static_cast<size_t>(at));
      slow.records.insert(slow.records.begin() + at, other);
      ++slow.recordCount;
      if (slow.chosenIndex >= at) ++slow.chosenIndex;
      taken.clear();
    } else {
      const CString question = random.Input();
      const CString answer = random.Input();
      fast.Learn(question, answer);
      // The lesson is not what is compared here: the record it made is
      // given to the other brain as it stands.
      slow.records.resize(static_cast<size_t>(slow.recordCount));
      slow.records.push_back(fast.records[static_cast<size_t>(fast.recordCount - 1)]);
      ++slow.recordCount;
    }
    literal::RebuildPictureIndex(slow);
    ExpectSameBrainState(fast, slow, "after the change");
    for (int call = 0; call < 8; ++call) {
      const CString input = random.Input();
      ASSERT_EQ(fast.Answer(input), literal::Answer(slow, input)) << U(input);
      ExpectSameBrainState(fast, slow, "after " + U(input));
    }
    // The index against a fresh build once a change has been searched.
    std::string why;
    ASSERT_TRUE(fast.IndexMatchesRecords(&why)) << why;
  }
}

// The load signs each record's context in the thread that decodes it and
// hands the signatures to the index; the index must come out as the plain
// rebuild makes it, across the cuts between the decoded parts too, and
// answer as the literal search does.
TEST(IndexedAnswerTest, SignaturesFromTheDecodeGiveThePlainIndex) {
  for (const uint32_t seed : {3u, 2024u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    RandomBase random(seed);
    std::vector<CPhraseRecord> written;
    // Megabytes of content, so that it is decoded in several parts: long
    // answers make the bytes without making the search slow.
    for (int i = 0; i < 40000; ++i) {
      written.push_back(random.Record());
      written.back().answers += "|" + std::string(static_cast<size_t>(i % 200), 'a');
    }
    const std::string content = base_format::EncodeRecords(written);
    ASSERT_GT(content.size(), size_t{4} << 20);
    CBrain given;
    std::vector<AnswerIndex::ContextSignature> signatures = {{{2, 3}}};
    const size_t count = base_format::DecodeInto(content, given.records, given.recordTexts,
                                                 {.signatures = &signatures});
    ASSERT_EQ(signatures.size(), count);
    for (size_t i = 0; i < count; ++i) {
      ASSERT_EQ(signatures[i], AnswerIndex::SignatureOf(given.records[i].context)) << i;
    }
    given.recordCount = static_cast<int>(count);
    given.RebuildIndex(signatures);
    std::string why;
    ASSERT_TRUE(given.IndexMatchesRecords(&why)) << why;
    CBrain plain;
    plain.records = given.records;
    plain.recordCount = given.recordCount;
    for (int call = 0; call < 12; ++call) {
      const CString input = random.Input();
      ASSERT_EQ(given.Answer(input), literal::Answer(plain, input)) << U(input);
      ExpectSameBrainState(given, plain, "after " + U(input));
    }
  }
}

}  // namespace
