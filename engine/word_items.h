// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_ENGINE_WORD_ITEMS_H_
#define VAZ_ENGINE_WORD_ITEMS_H_

#include <algorithm>
#include <string_view>
#include <vector>

#include "engine/phrase_record.h"
#include "engine/text_utils.h"

// The items of a word list: the text after each "|", up to the next "|" or
// the end. Text before the first "|" is no item.

// Calls visit(item) for every item of list.
template <typename Visit>
void ForEachItem(std::string_view list, Visit visit) {
  const char* const begin = list.data();
  const char* const end = begin + list.size();
  const char* p = NextBar(begin, begin, end);
  while (p < end) {
    const char* const start = ++p;
    p = NextBar(begin, p, end);
    visit(std::string_view(start, static_cast<size_t>(p - start)));
  }
}

// Calls visit(item) for every item of record's phrase list that its exclude
// list does not hold: those are the words it is posted under (a repeated
// item is visited each time). excluded is scratch for the exclude list's
// items.
template <typename Items, typename Visit>
void ForEachPostedItem(const CPhraseRecord& record, Items& excluded, Visit visit) {
  excluded.clear();
  ForEachItem(record.exclude, [&](std::string_view item) { excluded.push_back(item); });
  ForEachItem(record.phrase, [&](std::string_view item) {
    if (std::find(excluded.begin(), excluded.end(), item) != excluded.end()) return;
    visit(item);
  });
}

#endif  // VAZ_ENGINE_WORD_ITEMS_H_
