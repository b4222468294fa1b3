// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/context_signature.h"

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

__extension__ using Wide = unsigned __int128;

// A context item's fine bit comes from a hash of its own, not the
// vocabulary's: the bit only has to be the same wherever it is worked out,
// and the load signs every item of every context, some seventy a record, so
// the hash is one multiplication for an item of up to sixteen bytes. The
// item is read as sixteen-byte blocks, zeros filling the last (an empty item
// is one block of zeros), the first byte lowest.
constexpr uint64_t kSeed = 0x9E3779B97F4A7C15ull;
constexpr uint64_t kLowKey = 0xa0761d6478bd642full;
constexpr uint64_t kHighKey = 0xe7037ed1a0b428dbull;

inline uint64_t MixBlock(uint64_t state, uint64_t low, uint64_t high) {
  const Wide product =
      static_cast<Wide>(low ^ state ^ kLowKey) * (high ^ kHighKey);
  return static_cast<uint64_t>(product) ^ static_cast<uint64_t>(product >> 64);
}

inline uint64_t StartState(size_t size) { return kSeed ^ size; }
inline size_t BitOfState(uint64_t state) {
  return static_cast<size_t>(state >> 57);
}

inline uint64_t Load64(const char* p) {
  uint64_t word;
  std::memcpy(&word, p, 8);
  return word;
}

// The masks that keep the first n bytes of a block's two halves.
struct BlockMask {
  uint64_t low;
  uint64_t high;
};
constexpr BlockMask MaskOf(size_t n) {
  return {n >= 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * n)) - 1,
          n >= 16  ? ~uint64_t{0}
          : n <= 8 ? 0
                   : (uint64_t{1} << (8 * (n - 8))) - 1};
}
constexpr std::array<BlockMask, 17> kMasks = [] {
  std::array<BlockMask, 17> masks{};
  for (size_t n = 0; n <= 16; ++n) masks[n] = MaskOf(n);
  return masks;
}();

// The item of size bytes at p; readable is how many bytes from p may be
// read, at least size.
inline size_t ItemBit(const char* p, size_t size, size_t readable) {
  uint64_t state = StartState(size);
  size_t left = size;
  // Every block but the last is whole.
  while (left > 16) {
    state = MixBlock(state, Load64(p), Load64(p + 8));
    p += 16;
    left -= 16;
    readable -= 16;
  }
  const BlockMask mask = kMasks[left];
  if (readable >= 16) {
    // Past the item but inside the text: read whole and masked, no copy.
    return BitOfState(
        MixBlock(state, Load64(p) & mask.low, Load64(p + 8) & mask.high));
  }
  char block[16] = {};
  std::memcpy(block, p, left);
  return BitOfState(MixBlock(state, Load64(block), Load64(block + 8)));
}

// The bit of every "|" among the 64 bytes at p, the first byte lowest.
inline uint64_t BarMask(const char* p) {
#if defined(__SSE2__)
  const __m128i bar = _mm_set1_epi8('|');
  auto bars16 = [&](int k) {
    const __m128i bytes =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    return uint64_t{
        static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, bar)))};
  };
  return bars16(0) | bars16(1) << 16 | bars16(2) << 32 | bars16(3) << 48;
#else
  constexpr uint64_t kLows = 0x7F7F7F7F7F7F7F7Full;
  uint64_t mask = 0;
  for (int k = 0; k < 8; ++k) {
    // Exact in every byte, not only up to the first bar.
    const uint64_t x = Load64(p + 8 * k) ^ 0x7C7C7C7C7C7C7C7Cull;
    const uint64_t zeros = ~(((x & kLows) + kLows) | x | kLows);
    for (uint64_t z = zeros; z != 0; z &= z - 1) {
      mask |= uint64_t{1} << (8 * k +
                              static_cast<unsigned>(__builtin_ctzll(z)) / 8);
    }
  }
  return mask;
#endif
}

}  // namespace

size_t FineBitOf(std::string_view item) {
  // Block by block through a copy: the plain form of what SignatureOf does
  // in place.
  uint64_t state = StartState(item.size());
  size_t at = 0;
  do {
    char block[16] = {};
    std::memcpy(block, item.data() + at,
                std::min<size_t>(16, item.size() - at));
    state = MixBlock(state, Load64(block), Load64(block + 8));
    at += 16;
  } while (at < item.size());
  return BitOfState(state);
}

uint64_t Fold(const ContextSignature& signature) {
  // Every sixteen fine bits fall to seven coarse ones in the same pattern
  // (CoarseBit), so a table by byte folds them without a loop over the bits.
  static constexpr auto kByteFolds = [] {
    std::array<std::array<uint8_t, 256>, 2> folds{};
    for (size_t half = 0; half < 2; ++half) {
      for (size_t byte = 0; byte < 256; ++byte) {
        for (size_t b = 0; b < 8; ++b) {
          if ((byte >> b & 1) != 0) {
            folds[half][byte] = static_cast<uint8_t>(
                folds[half][byte] | 1u << CoarseBit(8 * half + b));
          }
        }
      }
    }
    return folds;
  }();
  static_assert(kCoarseBits == 7 * 8);
  uint64_t coarse = 0;
  for (size_t chunk = 0; chunk < 8; ++chunk) {
    const uint64_t bits = signature.fine[chunk / 4] >> (16 * (chunk % 4));
    const uint64_t folded =
        kByteFolds[0][bits & 0xFF] | kByteFolds[1][bits >> 8 & 0xFF];
    coarse |= folded << (7 * chunk);
  }
  return coarse;
}

ContextSignature SignatureOf(std::string_view list) {
  const char* const data = list.data();
  const size_t n = list.size();
  const void* const firstBar = n == 0 ? nullptr : std::memchr(data, '|', n);
  if (firstBar == nullptr) return {};  // text before the first "|" is no item
  Wide bits = 0;
  size_t start =
      static_cast<size_t>(static_cast<const char*>(firstBar) - data) + 1;
  auto item = [&](size_t end) {
    bits |= Wide{1} << ItemBit(data + start, end - start, n - start);
    start = end + 1;
  };
  // The bars 64 bytes at a time, each ending the item before it.
  size_t block = start;
  for (; block + 64 <= n; block += 64) {
    for (uint64_t bars = BarMask(data + block); bars != 0; bars &= bars - 1) {
      item(block + static_cast<size_t>(__builtin_ctzll(bars)));
    }
  }
  if (block < n) {
    char tail[64] = {};
    std::memcpy(tail, data + block, n - block);
    for (uint64_t bars = BarMask(tail); bars != 0; bars &= bars - 1) {
      item(block + static_cast<size_t>(__builtin_ctzll(bars)));
    }
  }
  item(n);  // the last item runs to the end, empty after a closing "|"
  ContextSignature signature;
  signature.fine[0] = static_cast<uint64_t>(bits);
  signature.fine[1] = static_cast<uint64_t>(bits >> 64);
  return signature;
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
