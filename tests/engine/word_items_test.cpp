// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/word_items.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "engine/vocabulary.h"
#include "tests/support/guarded_buffer.h"

namespace {

// The items by their definition: the text after each "|" up to the next
// one or the end; none before the first.
std::vector<std::string> PlainItems(const std::string& list) {
  std::vector<std::string> items;
  size_t bar = list.find('|');
  while (bar != std::string::npos) {
    const size_t next = list.find('|', bar + 1);
    items.push_back(list.substr(bar + 1, next == std::string::npos
                                             ? std::string::npos
                                             : next - bar - 1));
    bar = next;
  }
  return items;
}

TEST(WordItemsTest, ItemsAreTheTextsBetweenTheBars) {
  GuardedBuffer guarded;
  ASSERT_TRUE(guarded.ok());
  std::mt19937 rng(29);
  auto below = [&](unsigned n) { return static_cast<unsigned>(rng() % n); };
  // At either edge of readable memory; short lists too, whose last bytes
  // cannot be read in one load from before their start.
  for (int round = 0; round < 30000; ++round) {
    std::string list;
    const unsigned size = round % 3 == 0 ? below(10) : below(90);
    for (unsigned k = 0; k < size; ++k) {
      const unsigned pick = below(6);
      list += pick == 0   ? '|'
              : pick == 1 ? static_cast<char>(below(256))
                          : static_cast<char>(0xE0 + below(32));
    }
    for (const std::string_view placed :
         {guarded.AtEnd(list), guarded.AtStart(list)}) {
      std::vector<std::string> items;
      ForEachItem(placed,
                  [&](std::string_view item) { items.emplace_back(item); });
      ASSERT_EQ(items, PlainItems(list)) << list;
    }
  }
}

// The vocabulary compares words in a few loads: every byte must still count,
// whatever the size.
TEST(VocabularyTest, WordsApartInOneByteGetIdsOfTheirOwn) {
  Vocabulary<std::allocator> vocabulary;
  std::vector<std::pair<std::string, int>> added;
  for (size_t size = 0; size <= 40; ++size) {
    const std::string word(size, 'a');
    added.emplace_back(word, vocabulary.FindOrAdd(word, 0));
    for (size_t at = 0; at < size; ++at) {
      std::string other = word;
      other[at] = 'b';
      // One hash for all, so that every word meets the others in the table.
      added.emplace_back(other, vocabulary.FindOrAdd(other, 0));
    }
  }
  ASSERT_EQ(vocabulary.size(), added.size());
  for (const auto& [word, id] : added) {
    EXPECT_EQ(vocabulary.Find(word, 0), id) << word;
    EXPECT_EQ(vocabulary.Text(static_cast<size_t>(id)), word);
  }
}

}  // namespace
