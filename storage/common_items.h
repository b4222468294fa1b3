// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_STORAGE_COMMON_ITEMS_H_
#define VAZ_STORAGE_COMMON_ITEMS_H_

// How many different words of a memory's phrases are common enough to get
// a bit by record in the answer index: counted exactly, on several threads,
// without a table of all the words.

#include <cstdint>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/phrase_record.h"

// Calls visit(item) for every non-empty item of records' phrases: the
// index posts an item once a record and leaves out the excluded ones, so it
// posts at most these.
template <typename Visit>
void ForEachPhraseItem(std::span<const CPhraseRecord> records, Visit visit) {
  for (const CPhraseRecord& record : records) {
    const std::string_view phrase = record.phrase;
    size_t start = 0;
    while (start < phrase.size()) {
      size_t end = phrase.find('|', start);
      if (end == std::string_view::npos) end = phrase.size();
      if (end > start) visit(phrase.substr(start, end - start));
      start = end + 1;
    }
  }
}

// The items seen more often than most, in capacity counters: an item not
// counted yet, when every counter is taken, takes one from each (and frees
// those it empties) instead of a counter of its own. Of n items added,
// every item that more than n / (capacity + 1) of them are keeps its
// counter.
class FrequentItems {
 public:
  explicit FrequentItems(uint64_t capacity) : capacity_(capacity) {
    counters_.reserve(capacity + 1);
  }

  void Add(std::string_view item);
  // The items that kept a counter.
  std::vector<std::string_view> Kept() const;

 private:
  uint64_t capacity_;
  std::unordered_map<std::string_view, uint64_t> counters_;
};

// How many different items the phrases of records hold at least least
// times each (an item twice in a phrase counts twice), when items is how
// many items they hold in all. Works on parts threads, each taking an equal
// run of the records; the result does not depend on parts.
uint64_t CountCommonItems(std::span<const CPhraseRecord> records,
                          uint64_t items, uint64_t least, unsigned parts);

#endif  // VAZ_STORAGE_COMMON_ITEMS_H_
