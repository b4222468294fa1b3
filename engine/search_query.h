// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_ENGINE_SEARCH_QUERY_H_
#define VAZ_ENGINE_SEARCH_QUERY_H_

#include <functional>
#include <string_view>
#include <vector>

// One word of a searched text and how often it occurs there.
struct SearchWord {
  std::string_view text;
  int count = 0;
};

// What the answer search needs to know about one call of Answer.
struct SearchQuery {
  // The distinct words of the input (none may hold "|").
  std::vector<SearchWord> words;
  // The context words that can still earn a point: those after the last
  // "asdfghjkl" of the context passes. A word with "|" stands for its part
  // before the first "|", which must then be an item of the context.
  std::vector<SearchWord> contextWords;
  int contextSlots = 0;  // how many context points a record can earn at most
};

// The exact score of record index given the phrase weight state the full
// scan would hand to it (-1 for unset).
using ExactScore = std::function<int(int index, int weightBefore)>;
// Asks the memory for what exact(index, ...) will read, so that records
// about to be scored arrive while the ones before them are: stage 0 asks
// for the record itself, stage 1, a record later, for what it points to.
using PrefetchRecord = std::function<void(int index, int stage)>;

#endif  // VAZ_ENGINE_SEARCH_QUERY_H_
