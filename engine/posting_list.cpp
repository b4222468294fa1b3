// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/posting_list.h"

#include <climits>
#include <cstddef>

#include "engine/search_tuning.h"

using search_tuning::GrowthRoom;
using search_tuning::kMarkStep;

uint32_t LongLengths::Of(int record) const {
  const auto at = std::partition_point(rows_.begin(), rows_.end(),
                                       [&](const auto& r) { return r.first < record; });
  return at != rows_.end() && at->first == record ? at->second : kLongLength;
}

void PostingList::Append(const PostingEntry& entry, const LongLengths& lengths, size_t records) {
  SummariseEntry(entries.size(), entry, lengths.LengthOf(entry));
  if (!bits.empty()) SetBit(entry.record);
  entries.push_back(entry);
  // A word that became common while records were taught gets its bits too.
  if (bits.empty() && entries.size() % kMarkStep == 0 && WantsBits(entries.size(), records)) {
    BuildBits(records);
  }
}

void PostingList::Summarise(const LongLengths& lengths) {
  // Counted first, so that each row is allocated once at its size.
  size_t minimaCount = 0;
  size_t dropCount = 0;
  uint32_t least = UINT32_MAX;
  for (const PostingEntry& entry : entries) {
    const uint32_t length = lengths.LengthOf(entry);
    minimaCount += length <= least ? 1 : 0;
    dropCount += length < least ? 1 : 0;
    least = std::min(least, length);
  }
  minima.clear();
  drops.clear();
  marks.clear();
  // With the room the entries have, for the records taught after a build.
  minima.reserve(minimaCount + GrowthRoom(minimaCount));
  drops.reserve(dropCount + GrowthRoom(dropCount));
  marks.reserve((entries.capacity() + kMarkStep - 1) / kMarkStep);
  for (size_t i = 0; i < entries.size(); ++i) {
    SummariseEntry(i, entries[i], lengths.LengthOf(entries[i]));
  }
}

void PostingList::SummariseEntry(size_t position, const PostingEntry& entry, uint32_t length) {
  if (position % kMarkStep == 0) marks.push_back(entry.record);
  if (drops.empty() || length <= drops.back().second) minima.push_back(entry);
  if (drops.empty() || length < drops.back().second) drops.emplace_back(entry.record, length);
}

void PostingList::BuildBits(size_t records) {
  const size_t words = BitRowWords(records);
  bits.reserve(words + GrowthRoom(words));
  bits.assign(words, 0);
  for (const PostingEntry& e : entries) SetBit(e.record);
}

void PostingList::SetBit(int record) {
  const size_t word = static_cast<size_t>(record) >> 6;
  // Into the room a build left first, then by doubling.
  if (bits.size() <= word) {
    bits.resize(
        std::max(word + 1, bits.size() < bits.capacity() ? bits.size() + 1
                                                         : 2 * bits.size()),
        0);
  }
  bits[word] |= uint64_t{1} << (record & 63);
}

bool PostingList::WantsBits(size_t count, size_t records) {
  if (count < search_tuning::kBitsLeast || count * search_tuning::kBitsShare < records) {
    return false;
  }
  const size_t row = BitRowWords(records) * sizeof(uint64_t);
  return row <= search_tuning::kBitsCachedRow || row <= count * sizeof(PostingEntry);
}

size_t PostingList::SeekFar(size_t from, int target) const {
  const size_t size = entries.size();
  // Gallop over the marks, which lie in a row the cache holds, and search
  // the one block between two marks.
  size_t low = from / kMarkStep + 1;  // marks [.., low) are at or before from
  size_t step = 1;
  size_t high = low;
  while (high < marks.size() && marks[high] < target) {
    low = high + 1;
    high += step;
    step *= 2;
  }
  high = std::min(high, marks.size());
  const size_t mark = static_cast<size_t>(
      std::partition_point(marks.begin() + static_cast<std::ptrdiff_t>(low),
                           marks.begin() + static_cast<std::ptrdiff_t>(high),
                           [&](int record) { return record < target; }) -
      marks.begin());
  // Entry mark * kMarkStep is the first at or after target (or the end);
  // the block before it holds the rest. A block is eight cache lines, which
  // a large list rarely has in the cache: read in a row they are fetched
  // together, where halving would wait for one after another.
  size_t at = std::max(from + 1, mark == 0 ? 0 : (mark - 1) * kMarkStep);
  const size_t last = std::min(size, mark * kMarkStep);
  while (at < last && entries[at].record < target) ++at;
  return at;
}

size_t PostingList::MemoryBytes() const {
  return entries.capacity() * sizeof(PostingEntry) + minima.capacity() * sizeof(PostingEntry) +
         drops.capacity() * sizeof(Drop) + marks.capacity() * sizeof(int) +
         bits.capacity() * sizeof(uint64_t);
}
