// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/text_hash.h"

#include <cstring>

uint64_t HashText(std::string_view text) {
  TextHash hash;
  const char* p = text.data();
  size_t left = text.size();
  for (; left >= 8; left -= 8, p += 8) {
    uint64_t word;
    std::memcpy(&word, p, 8);
    hash.MixWord(word);
  }
  // The last one to seven bytes in two overlapping loads, not a copy of
  // a length known only now, which costs a call: most words are shorter
  // than eight bytes.
  if (left >= 4) {
    uint32_t low;
    uint32_t high;
    std::memcpy(&low, p, 4);
    std::memcpy(&high, p + left - 4, 4);
    hash.MixWord(low | uint64_t{high} << (8 * (left - 4)));
  } else if (left > 0) {
    const auto byte = [&](size_t at) { return uint64_t{static_cast<unsigned char>(p[at])}; };
    hash.MixWord(byte(0) | byte(left / 2) << (8 * (left / 2)) | byte(left - 1) << (8 * (left - 1)));
  }
  return hash.Finish(text.size());
}
