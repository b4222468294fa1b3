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
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    SaveToFile(fast, base);
    ASSERT_TRUE(LoadFromFile(fast, base));
    ASSERT_TRUE(LoadFromFile(slow, base));
    CBrain incoming;
    for (int i = 0; i < 60; ++i) incoming.AppendRecord(random.Record());
    SaveToFile(incoming, update);
    MergeUpdateFile(fast, update, log, false);
    MergeUpdateFile(slow, update, log, false);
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
