// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_ENGINE_RECORD_BITS_H_
#define VAZ_ENGINE_RECORD_BITS_H_

#include <bit>
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <vector>

// A bit by record for a common word's list: whether the word is posted
// there, known in one read of memory instead of a search of a long list.
//
// Kept one of two ways, whichever a list's records make smaller, unless
// the row of a bit for every record is small enough for a core's cache,
// where nothing is read faster (search_tuning::kBitsCachedRow):
// - a row of a bit for every record: a byte for eight records, however few
//   are posted;
// - chunks: the records come in chunks of 16, and only the chunks that
//   hold a posted record are kept, in order, each found by its rank among
//   them: a presence bit by chunk and, for each word of those, the kept
//   chunks before it. Two bytes a kept chunk and a byte and a half for
//   every 128 records: a quarter of the row for a word in one record of a
//   hundred. The presence and the ranks are a few dozen kilobytes a list,
//   mostly in the cache.
class RecordBits {
 public:
  RecordBits() = default;

  bool empty() const { return row_.empty() && presence_.empty(); }
  // Bits for the posted records, ascending; room is left for a share more
  // as a build leaves it.
  template <typename Records>
  void Build(const Records& records, size_t recordCount);
  // Sets the bit of record, which is above every record set so far.
  void Set(int record);

  // 1 when record's bit is set, 0 otherwise (a record past every set one
  // included), with no branch on which.
  uint64_t Bit(int record) const {
    if (!row_.empty()) {
      const auto word = static_cast<size_t>(record) >> 6;
      const uint64_t bits = word < row_.size() ? row_[word] : 0;
      return bits >> (static_cast<unsigned>(record) & 63) & 1;
    }
    const auto chunk = static_cast<size_t>(record) >> kChunkShift;
    const size_t word = chunk >> 6;
    if (word >= presence_.size()) return 0;
    const uint64_t present = presence_[word];
    const uint64_t has = present >> (chunk & 63) & 1;
    const uint64_t before = present & ((uint64_t{1} << (chunk & 63)) - 1);
    const size_t rank = ranks_[word] + static_cast<size_t>(std::popcount(before));
    // Place 0 holds an empty chunk, for a record whose chunk is not kept.
    const uint64_t bits = chunks_[(rank + 1) * has];
    return bits >> (static_cast<unsigned>(record) & (kChunk - 1)) & 1;
  }

  // The chunks that hold one of records (ascending), which Build keeps
  // unless it makes a row.
  template <typename Records>
  static size_t ChunksOf(const Records& records);
  // Of the bits Build makes of records in that many chunks among
  // recordCount: whether they are a row, and their heap bytes; and the
  // most any list's bits take.
  static bool AsRow(size_t chunks, size_t recordCount);
  static size_t BytesFor(size_t chunks, size_t recordCount);
  static size_t MostBytes(size_t recordCount);

  // The kept chunks, or 0 for a row.
  size_t Chunks() const { return chunks_.empty() ? 0 : chunks_.size() - 1; }
  // Records whose bit is set.
  size_t Count() const;
  size_t MemoryBytes() const;

 private:
  static constexpr unsigned kChunkShift = 4;
  static constexpr size_t kChunk = size_t{1} << kChunkShift;
  static constexpr size_t kChunksPerWord = 64;

  void Reserve(size_t chunks, size_t recordCount);
  void SetInRow(int record);

  std::vector<uint64_t> row_;       // a bit by record, when kept as a row
  std::vector<uint64_t> presence_;  // a bit by chunk
  std::vector<uint32_t> ranks_;     // by presence word: the kept chunks before it
  std::vector<uint16_t> chunks_;    // the empty one, then the kept ones in order
};

template <typename Records>
size_t RecordBits::ChunksOf(const Records& records) {
  size_t chunks = 0;
  size_t last = SIZE_MAX;
  for (const auto& r : records) {
    const size_t chunk = static_cast<size_t>(r.record) >> kChunkShift;
    chunks += chunk != last ? 1 : 0;
    last = chunk;
  }
  return chunks;
}

template <typename Records>
void RecordBits::Build(const Records& records, size_t recordCount) {
  row_.clear();
  presence_.clear();
  ranks_.clear();
  chunks_.clear();
  const size_t chunks = ChunksOf(records);
  Reserve(chunks, recordCount);
  if (AsRow(chunks, recordCount)) {
    row_.assign(std::max<size_t>(1, (recordCount + 63) / 64), 0);
    for (const auto& r : records) SetInRow(r.record);
    return;
  }
  chunks_.push_back(0);
  for (const auto& r : records) Set(r.record);
  // A list of no records still has its bits.
  if (presence_.empty()) {
    presence_.push_back(0);
    ranks_.push_back(0);
  }
}

#endif  // VAZ_ENGINE_RECORD_BITS_H_
