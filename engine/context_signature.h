// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_ENGINE_CONTEXT_SIGNATURE_H_
#define VAZ_ENGINE_CONTEXT_SIGNATURE_H_

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/posting_list.h"

// What the answer index keeps of a record's context list: a bit for each
// of its items' hashes, 128 of them per record (the fine signature), folded
// to kCoarseBits in every posting entry (the coarse one). A context word of
// the query can only earn its points in a record whose signature has its
// bit, so the points of the bits a signature has bound the record's context
// points from above, never below.
struct ContextSignature {
  std::array<uint64_t, 2> fine{};
  bool operator==(const ContextSignature&) const = default;
};

// The signature of a context list.
ContextSignature SignatureOf(std::string_view context);
// The coarse signature of a fine one: every fine bit falls to one coarse
// bit, two or three to each, so a context item's coarse bit is set whenever
// its fine bit is.
uint64_t Fold(const ContextSignature& signature);
// The fine bit of a context item, and the coarse bit it folds to. The
// signatures and the query's context words use this one function, so an
// item's bit is the same wherever it is worked out.
size_t FineBitOf(std::string_view item);
constexpr unsigned CoarseBit(size_t fineBit) {
  return static_cast<unsigned>(fineBit * 7 >> 4);
}

// The most context points a record can earn in one search, from either of
// its signatures: levels[k] holds the bits worth more than k points, so the
// bound is a few population counts. Both bound the points, so the lesser
// does; never more than the slots the context passes have.
class ContextBound {
 public:
  // contextWords: (a context word's text, how often it can earn a point).
  // A word with "|" stands for its part before the first "|".
  template <typename Words>
  ContextBound(const Words& contextWords, int slots) : slots_(slots) {
    std::array<int, kCoarseBits> coarsePoints{};
    std::array<int, 128> finePoints{};
    for (const auto& word : contextWords) {
      const size_t fine = FineBitOf(word.text.substr(0, word.text.find('|')));
      coarsePoints[CoarseBit(fine)] += word.count;
      finePoints[fine] += word.count;
    }
    Build(coarsePoints, finePoints);
  }

  int contextSlots() const { return slots_; }
  // The coarse levels, for a caller that special-cases one level or none.
  const std::vector<uint64_t>& levels() const { return levels_; }

  int Coarse(uint64_t signature) const {
    int points = 0;
    for (uint64_t level : levels_) points += __builtin_popcountll(signature & level);
    return std::min(points, slots_);
  }
  // The tighter bound of a record that passed with coarsePoints.
  int Fine(int coarsePoints, const ContextSignature& signature) const {
    int points = 0;
    for (const auto& level : fineLevels_) {
      points += __builtin_popcountll(signature.fine[0] & level[0]) +
                __builtin_popcountll(signature.fine[1] & level[1]);
    }
    return std::min(points, coarsePoints);
  }

 private:
  void Build(const std::array<int, kCoarseBits>& coarsePoints,
             const std::array<int, 128>& finePoints);

  int slots_;
  std::vector<uint64_t> levels_;
  std::vector<std::array<uint64_t, 2>> fineLevels_;
};

#endif  // VAZ_ENGINE_CONTEXT_SIGNATURE_H_
