// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_ENGINE_LIST_ITEMS_H_
#define VAZ_ENGINE_LIST_ITEMS_H_

#include <array>
#include <cstddef>
#include <string_view>

#include "engine/text_utils.h"

// The items of a word list that a word can equal: the text after a "|" up
// to the next "|" or the end, when it holds no delimiter (an item with one
// can never equal a word of a searched text, which has none). The text
// before the first "|" is no item; "||" and a closing "|" hold the empty
// item. A key "|w|" with a word w without "|" occurs in list + "|" exactly
// when w is one of them.
//
// Calls word(text) for every run of characters that are neither delimiters
// nor "|" (the runs a text is stemmed by), then item(text) when that run is
// a whole item, and empty() for every empty item.
// Whether c ends a run: "|" or a delimiter. A table made from IsDelimiter
// once, so that walking a long context costs no call a character.
inline bool EndsRun(char c) {
  static const auto kEnds = [] {
    std::array<bool, 256> ends{};
    for (int b = 0; b < 256; ++b)
      ends[static_cast<size_t>(b)] =
          b == '|' || IsDelimiter(static_cast<char>(b));
    return ends;
  }();
  return kEnds[static_cast<unsigned char>(c)];
}

template <typename Word, typename Item, typename Empty>
void WalkList(std::string_view list, Word word, Item item, Empty empty) {
  const size_t size = list.size();
  for (size_t i = 0; i < size;) {
    const char c = list[i];
    if (EndsRun(c)) {
      if (c == '|' && (i + 1 == size || list[i + 1] == '|')) empty();
      ++i;
      continue;
    }
    size_t end = i + 1;
    while (end < size && !EndsRun(list[end])) ++end;
    const std::string_view text = list.substr(i, end - i);
    word(text);
    if (i > 0 && list[i - 1] == '|' && (end == size || list[end] == '|'))
      item(text);
    i = end;
  }
}

// Whether key "|w|" occurs in list + "|" without building that string: an
// occurrence either lies inside list or ends on the added "|", and then list
// ends with "|w".
inline bool Occurs(std::string_view list, std::string_view key) {
  if (list.size() + 1 < key.size()) return false;
  return list.find(key) != std::string_view::npos ||
         list.ends_with(key.substr(0, key.size() - 1));
}

#endif  // VAZ_ENGINE_LIST_ITEMS_H_
