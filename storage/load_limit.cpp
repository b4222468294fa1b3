// SPDX-License-Identifier: GPL-3.0-or-later
#include "storage/load_limit.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/parallel.h"
#include "engine/brain.h"
#include "engine/phrase_record.h"
#include "engine/text_arena.h"
#include "storage/common_items.h"
#include "storage/load_plan.h"

namespace {

using base_format::kBlockOverhead;
constexpr uint64_t kHeader = FieldText::kMaxHeader;

}  // namespace

uint64_t DecodedFootprintInParts(std::string_view content,
                                 size_t initialRecords, unsigned parts) {
  return PlannedFootprint(base_format::PlanLoad(content, parts),
                          initialRecords);
}

uint64_t PlannedFootprint(const base_format::LoadPlan& plan,
                          size_t initialRecords) {
  // A doubling array ends with room for up to twice its records.
  return std::max<uint64_t>(plan.Records(), initialRecords) * 2 *
             sizeof(CPhraseRecord) +
         plan.textBytes;
}

uint64_t DecodedFootprint(std::string_view content, size_t initialRecords) {
  return DecodedFootprintInParts(
      content, initialRecords, base_format::DecodeParts(content.size(), false));
}

uint64_t FootprintBound(uint64_t size, size_t initialRecords) {
  // A record takes at least two bytes (its phrase mark and its answers
  // mark), the array at least initialRecords, and a text takes at most
  // 4 * length + 2 * kHeader + kBlockOverhead bytes, where length and the
  // count of texts are each at most size.
  return (size / 2 + 1 + initialRecords) * 2 * sizeof(CPhraseRecord) +
         (4 + 2 * kHeader + kBlockOverhead) * size;
}

bool DecodedFits(std::string_view content, uint64_t limit,
                 size_t initialRecords) {
  if (content.size() > limit) return false;
  const uint64_t room = limit - content.size();
  return FootprintBound(content.size(), initialRecords) <= room ||
         DecodedFootprint(content, initialRecords) <= room;
}

bool PlanFits(const base_format::LoadPlan& plan, uint64_t size, uint64_t limit,
              size_t initialRecords) {
  if (size > limit) return false;
  const uint64_t room = limit - size;
  return FootprintBound(size, initialRecords) <= room ||
         PlannedFootprint(plan, initialRecords) <= room;
}

namespace {

uint64_t OwnedTextBytes(const std::vector<CPhraseRecord>& records) {
  RecordTally tally;
  for (const CPhraseRecord& r : records) tally.AddOwned(r);
  return tally.ownedBytes;
}

}  // namespace

uint64_t OwnedTextBytes(const CBrain& brain) { return OwnedTextBytes(brain.records); }

uint64_t RecordsFootprint(const CBrain& brain) {
  return RecordsFootprint(brain.records, brain.recordTexts);
}

uint64_t RecordsFootprint(const std::vector<CPhraseRecord>& records,
                          const TextArena& texts) {
  return records.capacity() * sizeof(CPhraseRecord) + texts.UsedBytes() +
         OwnedTextBytes(records);
}

uint64_t RecordsFootprint(const std::vector<CPhraseRecord>& records,
                          const TextArena& texts, const RecordTally& tally) {
  return records.capacity() * sizeof(CPhraseRecord) + texts.UsedBytes() +
         tally.ownedBytes;
}

uint64_t HeldFootprint(const CBrain& brain) {
  return RecordsFootprint(brain) + brain.IndexMemoryBytes();
}

namespace {

// How many different items were seen, told by a HyperLogLog sketch: each
// item's hash picks a register by its top bits, which keeps the longest run
// of leading zeros of the rest; 4096 registers give about 1.6% error.
class DistinctItems {
 public:
  static constexpr unsigned kIndexBits = 12;
  static constexpr size_t kRegisters = size_t{1} << kIndexBits;

  void Add(std::string_view item) {
    const uint64_t hash = Mix(std::hash<std::string_view>()(item));
    const size_t at = hash >> (64 - kIndexBits);
    const uint64_t rest = hash << kIndexBits | (uint64_t{1} << (kIndexBits - 1));
    const auto rank = static_cast<uint8_t>(__builtin_clzll(rest) + 1);
    registers_[at] = std::max(registers_[at], rank);
  }

  void Merge(const DistinctItems& other) {
    for (size_t i = 0; i < kRegisters; ++i) {
      registers_[i] = std::max(registers_[i], other.registers_[i]);
    }
  }

  double Estimate() const {
    constexpr double m = kRegisters;
    const double alpha = 0.7213 / (1 + 1.079 / m);
    double sum = 0;
    size_t zeros = 0;
    for (const uint8_t r : registers_) {
      sum += std::ldexp(1.0, -static_cast<int>(r));
      if (r == 0) ++zeros;
    }
    const double raw = alpha * m * m / sum;
    // Few items: the count of empty registers says more.
    if (raw <= 2.5 * m && zeros > 0) return m * std::log(m / static_cast<double>(zeros));
    return raw;
  }

 private:
  // The library's string hash is strong in its low bits only.
  static uint64_t Mix(uint64_t h) {
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ull;
    h ^= h >> 33;
    return h;
  }

  std::array<uint8_t, kRegisters> registers_{};
};

struct PhraseItems {
  uint64_t items = 0;
  uint64_t bytes = 0;
  DistinctItems distinct;
};

// What the index takes, by what its build makes (engine/answer_index.*):
// per record a fine signature (in an array that may have doubled) and the
// build's stream of its words; per posting a twelve-byte entry, at most a
// copy of it among the list's minima, and the build's stream of the word
// beside it (drops and marks are far fewer); per word its list heads, its
// place in the vocabulary (table, text, start, hash) in the index and in a
// core's part, and the build's per-core cursors into its list.
constexpr uint64_t kIndexBytesPerRecord = 48;
constexpr uint64_t kIndexBytesPerPosting = 28;
constexpr uint64_t kIndexBytesPerWord = 360;
constexpr uint64_t kIndexBytesPerWordAndCore = 12;
// A word gets a bit by record once it is in a 256th of the records and in
// 2048 of them.
constexpr uint64_t kBitsShare = 256;
constexpr uint64_t kBitsLeast = 2048;
// The index builds on one core below this many records.
constexpr size_t kIndexRecordsToShare = 50000;
// Records counted on a core of their own at least.
constexpr size_t kMinRecordsPerCountingThread = 65536;

}  // namespace

uint64_t IndexFootprint(std::span<const CPhraseRecord> records) {
  const size_t n = records.size();
  const unsigned parts = ThreadsFor(n, kMinRecordsPerCountingThread, kMaxThreads);
  std::vector<PhraseItems> tallies(parts);
  RunParallel(parts, [&](unsigned k) {
    const size_t end = n * (k + 1) / parts;
    PhraseItems& tally = tallies[k];
    ForEachPhraseItem(records.subspan(n * k / parts, end - n * k / parts),
                      [&](std::string_view item) {
                        ++tally.items;
                        tally.bytes += item.size();
                        tally.distinct.Add(item);
                      });
  });
  PhraseItems all;
  for (const PhraseItems& t : tallies) {
    all.items += t.items;
    all.bytes += t.bytes;
    all.distinct.Merge(t.distinct);
  }
  // The sketch's error, and then some.
  const auto words = std::min<uint64_t>(
      all.items, static_cast<uint64_t>(all.distinct.Estimate() * 1.1) + 64);
  const uint64_t cores =
      n < kIndexRecordsToShare ? 1 : ThreadsFor(n, 1, kMaxThreads);
  // At most these words get bits by record: those in at least as many
  // records as the index's rule asks.
  const uint64_t least = std::max<uint64_t>(n / kBitsShare, kBitsLeast);
  const uint64_t bits =
      CountCommonItems(records, all.items, least, parts) * ((n + 63) / 64) * sizeof(uint64_t);
  return n * kIndexBytesPerRecord + all.items * kIndexBytesPerPosting +
         words * (kIndexBytesPerWord + cores * kIndexBytesPerWordAndCore) +
         3 * all.bytes + bits;
}

namespace {

// At least IndexFootprint of n records, from their phrases' lengths alone
// (tally's phrase counts): an item takes a byte and its bar, every item may
// be a word of its own, and every word may hold as many records as a word
// with bits must. Reading no text, it costs a look at each record where the
// exact count hashes every item, or nothing when the tally came with them.
uint64_t IndexFootprintBound(size_t n, const RecordTally& tally) {
  const uint64_t items = tally.phraseItems;
  const uint64_t bytes = tally.phraseBytes;
  const uint64_t least = std::max<uint64_t>(n / kBitsShare, kBitsLeast);
  const uint64_t cores =
      n < kIndexRecordsToShare ? 1 : ThreadsFor(n, 1, kMaxThreads);
  const uint64_t bits = items / least * ((n + 63) / 64) * sizeof(uint64_t);
  return n * kIndexBytesPerRecord + items * kIndexBytesPerPosting +
         items * (kIndexBytesPerWord + cores * kIndexBytesPerWordAndCore) +
         3 * bytes + bits;
}

}  // namespace

bool IndexFits(std::span<const CPhraseRecord> records, uint64_t room) {
  RecordTally tally;
  for (const CPhraseRecord& record : records) tally.AddPhrase(record);
  return IndexFits(records, tally, room);
}

bool IndexFits(std::span<const CPhraseRecord> records, const RecordTally& tally,
               uint64_t room) {
  return IndexFootprintBound(records.size(), tally) <= room ||
         IndexFootprint(records) <= room;
}
