// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/context_signature.h"

#include <cstring>

#include "engine/text_hash.h"
#include "engine/text_utils.h"

namespace {

// A context item's bit: one of 128 in the fine signature.
size_t FineBitOfHash(uint64_t hash) { return static_cast<size_t>((hash >> 51) & 127); }

}  // namespace

size_t FineBitOf(std::string_view item) { return FineBitOfHash(HashText(item)); }

uint64_t Fold(const ContextSignature& signature) {
  uint64_t coarse = 0;
  for (size_t half = 0; half < 2; ++half) {
    for (uint64_t bits = signature.fine[half]; bits != 0; bits &= bits - 1) {
      coarse |= uint64_t{1} << CoarseBit(64 * half + static_cast<size_t>(__builtin_ctzll(bits)));
    }
  }
  return coarse;
}

ContextSignature SignatureOf(std::string_view list) {
  ContextSignature signature;
  std::array<uint64_t, 2>& fine = signature.fine;
  const size_t first = list.find('|');
  if (first == std::string_view::npos) return signature;  // text before the first "|" is no item
  auto add = [&](uint64_t hash) {
    const size_t bit = FineBitOfHash(hash);
    fine[bit >> 6] |= uint64_t{1} << (bit & 63);
  };
  // Eight bytes at a time, as TextHash mixes them: the first "|" among them
  // ends the item, found without a loop over the bytes.
  const char* p = list.data() + first + 1;
  const char* const end = list.data() + list.size();
  for (;;) {
    const char* const start = p;
    TextHash hash;
    for (;;) {
      const size_t avail = static_cast<size_t>(end - p);
      uint64_t word = 0;
      if (avail >= 8) {
        std::memcpy(&word, p, 8);  // one load
      } else {
        std::memcpy(&word, p, avail);
      }
      const uint64_t bars = BarBytes(word);
      const size_t bar = bars == 0 ? 8 : static_cast<size_t>(__builtin_ctzll(bars)) / 8;
      if (bar < std::min<size_t>(avail, 8)) {
        if (bar > 0) hash.MixWord(word & ((uint64_t{1} << (8 * bar)) - 1));
        add(hash.Finish(static_cast<uint64_t>(p + bar - start)));
        p += bar + 1;
        break;
      }
      if (avail <= 8) {
        if (avail > 0) hash.MixWord(word);
        add(hash.Finish(static_cast<uint64_t>(end - start)));
        return signature;
      }
      hash.MixWord(word);
      p += 8;
    }
  }
}

void ContextBound::Build(const std::array<int, kCoarseBits>& coarsePoints,
                         const std::array<int, 128>& finePoints) {
  for (size_t b = 0; b < 128; ++b) {
    for (int k = 0; k < finePoints[b] && k < slots_; ++k) {
      if (fineLevels_.size() <= static_cast<size_t>(k)) fineLevels_.emplace_back();
      fineLevels_[static_cast<size_t>(k)][b >> 6] |= uint64_t{1} << (b & 63);
    }
  }
  for (size_t b = 0; b < kCoarseBits; ++b) {
    for (int k = 0; k < coarsePoints[b]; ++k) {
      if (levels_.size() <= static_cast<size_t>(k)) levels_.push_back(0);
      levels_[static_cast<size_t>(k)] |= uint64_t{1} << b;
    }
  }
  // Beyond the slots no more points can come, so neither can more levels.
  if (levels_.size() > static_cast<size_t>(slots_)) levels_.resize(static_cast<size_t>(slots_));
}
