// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_ENGINE_TEXT_HASH_H_
#define VAZ_ENGINE_TEXT_HASH_H_

#include <cstdint>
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

// The hash of a whole text, as TextHash gives it.
uint64_t HashText(std::string_view text);

#endif  // VAZ_ENGINE_TEXT_HASH_H_
