// SPDX-License-Identifier: GPL-3.0-or-later
// The count of common phrase items, told by summaries of runs of the
// records, against a table of every item.

#include "storage/common_items.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

struct Vocabulary {
  const char* name;
  int words;    // different words to draw from
  double skew;  // the larger, the more a few words dominate
  int items;    // items a phrase has at most
  bool gaps;    // empty items ("||") and phrases without a bar
};

// Phrases "|w|w|...", words drawn with weights 1 / (rank + 1)^skew.
std::vector<CPhraseRecord> Records(const Vocabulary& v, size_t count,
                                   uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<double> weights;
  for (int w = 0; w < v.words; ++w)
    weights.push_back(1.0 / std::pow(w + 1.0, v.skew));
  std::discrete_distribution<int> word(weights.begin(), weights.end());
  std::uniform_int_distribution<int> length(0, v.items);
  std::vector<CPhraseRecord> records(count);
  for (CPhraseRecord& record : records) {
    std::string phrase;
    if (!(v.gaps && random() % 17 == 0)) phrase = "|";
    for (int k = length(random); k > 0; --k) {
      phrase += "w" + std::to_string(word(random));
      phrase += v.gaps && random() % 11 == 0 ? "||" : "|";
    }
    record.phrase = phrase;
  }
  return records;
}

// Every item counted in one table.
uint64_t PlainCount(const std::vector<CPhraseRecord>& records, uint64_t least,
                    uint64_t& items) {
  std::unordered_map<std::string, uint64_t> count;
  items = 0;
  for (const CPhraseRecord& record : records) {
    const std::string phrase(record.phrase.view());
    size_t start = 0;
    for (size_t bar; (bar = phrase.find('|', start)) != std::string::npos;
         start = bar + 1) {
      if (bar > start) ++count[phrase.substr(start, bar - start)], ++items;
    }
    if (start < phrase.size()) ++count[phrase.substr(start)], ++items;
  }
  uint64_t common = 0;
  for (const auto& [item, n] : count) common += n >= least ? 1 : 0;
  return common;
}

TEST(CommonItemsTest, SummariesOfRunsCountWhatATableOfEveryItemCounts) {
  const Vocabulary vocabularies[] = {
      {"FewWordsEven", 30, 0.0, 6, false},
      {"ManyWordsSkewed", 5000, 1.1, 10, true},
      {"OneWordRules", 2000, 2.5, 4, true},
      {"LongPhrases", 300, 0.7, 60, false},
  };
  const unsigned partCounts[] = {1, 2, 3, 7, 16};
  uint32_t seed = 1;
  for (const Vocabulary& v : vocabularies) {
    for (const size_t count : {size_t{1}, size_t{40}, size_t{3000}}) {
      const std::vector<CPhraseRecord> records = Records(v, count, seed++);
      uint64_t items = 0;
      PlainCount(records, 1, items);
      // Thresholds below, at and above the items' own counts.
      for (const uint64_t least :
           {uint64_t{1}, uint64_t{2}, uint64_t{5}, items / 50 + 1,
            items / 7 + 1, items, items + 1}) {
        uint64_t ignored = 0;
        const uint64_t expected = PlainCount(records, least, ignored);
        for (const unsigned parts : partCounts) {
          EXPECT_EQ(CountCommonItems(records, items, least, parts), expected)
              << v.name << " records " << count << " least " << least
              << " parts " << parts;
        }
      }
    }
  }
}

}  // namespace
