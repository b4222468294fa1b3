// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_ENGINE_TEXT_HASH_H_
#define VAZ_ENGINE_TEXT_HASH_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

// A text's hash, mixed eight bytes at a time: the text's bytes eight at a
// time, the first in the lowest byte, a last shorter piece with zeros above
// it. The vocabulary of the answer index finds its words by it.
class TextHash {
 public:
  void MixWord(uint64_t word) {
    hash_ = (hash_ ^ word) * 0xff51afd7ed558ccdull;
    hash_ ^= hash_ >> 32;
  }
  // For a text of size bytes.
  uint64_t Finish(uint64_t size) const {
    uint64_t h = hash_ ^ (size * 0x9E3779B97F4A7C15ull);
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ull;
    h ^= h >> 29;
    return h;
  }

 private:
  uint64_t hash_ = 0x2545F4914F6CDD1Dull;
};

// The hash of a whole text, as TextHash gives it. Inline: the index build
// hashes every phrase item of a base, most of them shorter than eight bytes.
inline uint64_t HashText(std::string_view text) {
  TextHash hash;
  const char* p = text.data();
  size_t left = text.size();
  for (; left >= 8; left -= 8, p += 8) {
    uint64_t word;
    std::memcpy(&word, p, 8);
    hash.MixWord(word);
  }
  // The last one to seven bytes in two overlapping loads, not a copy of
  // a length known only now, which costs a call.
  if (left >= 4) {
    uint32_t low;
    uint32_t high;
    std::memcpy(&low, p, 4);
    std::memcpy(&high, p + left - 4, 4);
    hash.MixWord(low | uint64_t{high} << (8 * (left - 4)));
  } else if (left > 0) {
    const auto byte = [&](size_t at) {
      return uint64_t{static_cast<unsigned char>(p[at])};
    };
    hash.MixWord(byte(0) | byte(left / 2) << (8 * (left / 2)) |
                 byte(left - 1) << (8 * (left - 1)));
  }
  return hash.Finish(text.size());
}

#endif  // VAZ_ENGINE_TEXT_HASH_H_
