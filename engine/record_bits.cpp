// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/record_bits.h"

#include <algorithm>
#include <bit>

#include "engine/search_tuning.h"

using search_tuning::GrowthRoom;

namespace {

size_t Room(size_t size) { return size + GrowthRoom(size); }

// Rounds up: with chunks of 16 and 64 to a word, 1024 records need one word and 1025 need two.
size_t WordsFor(size_t recordCount, size_t chunk, size_t perWord) {
  return (recordCount + chunk * perWord - 1) / (chunk * perWord);
}

// At least one word even for no records, because an empty row_ is how Set and Bit tell that the
// bits are kept as chunks.
size_t RowWords(size_t recordCount) { return std::max<size_t>(1, (recordCount + 63) / 64); }

size_t RowBytes(size_t recordCount) { return Room(RowWords(recordCount)) * sizeof(uint64_t); }

}  // namespace

// The chunks' bytes, as Reserve makes room for them.
size_t RecordBits::BytesFor(size_t chunks, size_t recordCount) {
  if (AsRow(chunks, recordCount)) return RowBytes(recordCount);
  const size_t words = std::max<size_t>(1, WordsFor(recordCount, kChunk, kChunksPerWord));
  // The one chunk more is the empty one at place 0, which Bit reads for a record whose chunk is
  // not kept.
  return Room(words) * (sizeof(uint64_t) + sizeof(uint32_t)) + Room(chunks + 1) * sizeof(uint16_t);
}

// Compares the bare sizes, without growth room. For 1,024,000 records the row takes 128,000 bytes
// and presence with ranks 12,000, so above kBitsCachedRow the row is chosen from 57,999 kept
// chunks on.
bool RecordBits::AsRow(size_t chunks, size_t recordCount) {
  const size_t row = RowWords(recordCount) * sizeof(uint64_t);
  if (row <= search_tuning::kBitsCachedRow) return true;
  const size_t words = WordsFor(recordCount, kChunk, kChunksPerWord);
  return row <= words * (sizeof(uint64_t) + sizeof(uint32_t)) + (chunks + 1) * sizeof(uint16_t);
}

size_t RecordBits::MostBytes(size_t recordCount) {
  // Every chunk counted as kept, the worst case for that form.
  const size_t chunks = (recordCount + kChunk - 1) / kChunk;
  const size_t words = std::max<size_t>(1, WordsFor(recordCount, kChunk, kChunksPerWord));
  return std::max(RowBytes(recordCount), Room(words) * (sizeof(uint64_t) + sizeof(uint32_t)) +
                                             Room(chunks + 1) * sizeof(uint16_t));
}

void RecordBits::Reserve(size_t chunks, size_t recordCount) {
  if (AsRow(chunks, recordCount)) {
    row_.reserve(Room(RowWords(recordCount)));
    return;
  }
  const size_t words = WordsFor(recordCount, kChunk, kChunksPerWord);
  presence_.reserve(Room(words));
  ranks_.reserve(Room(words));
  chunks_.reserve(Room(chunks + 1));
}

void RecordBits::SetInRow(int record) {
  const size_t word = static_cast<size_t>(record) >> 6;
  // Into the room a build left first, then by doubling.
  if (row_.size() <= word) {
    // With 4 words in a capacity of 6, the size goes to 5, then 6, then 12; a record further on
    // takes word + 1 if that is more.
    row_.resize(std::max(word + 1, row_.size() < row_.capacity() ? row_.size() + 1
                                                                 : 2 * row_.size()),
                0);
  }
  row_[word] |= uint64_t{1} << (record & 63);
}

void RecordBits::Set(int record) {
  if (!row_.empty()) {
    SetInRow(record);
    return;
  }
  const auto chunk = static_cast<size_t>(record) >> kChunkShift;
  const size_t word = chunk / kChunksPerWord;
  if (chunks_.empty()) chunks_.push_back(0);
  while (presence_.size() <= word) {
    presence_.push_back(0);
    // Every chunk kept so far lies before the new word.
    ranks_.push_back(static_cast<uint32_t>(chunks_.size() - 1));
  }
  const uint64_t mask = uint64_t{1} << (chunk % kChunksPerWord);
  // Records come in ascending order, so a chunk not yet present belongs at the end, and one
  // already present is the last kept. An earlier record would set its bit in the wrong chunk.
  if ((presence_[word] & mask) == 0) {
    presence_[word] |= mask;
    chunks_.push_back(0);
  }
  // Record 37 is bit 5 of chunk 2.
  chunks_.back() = static_cast<uint16_t>(chunks_.back() | 1u << (record & (kChunk - 1)));
}

size_t RecordBits::Count() const {
  size_t count = 0;
  for (const uint64_t w : row_) count += static_cast<size_t>(std::popcount(w));
  // Only one form is filled, and the chunk at place 0 has no bits, so nothing is counted twice.
  for (const uint16_t c : chunks_) count += static_cast<size_t>(std::popcount(c));
  return count;
}

size_t RecordBits::MemoryBytes() const {
  return row_.capacity() * sizeof(uint64_t) + presence_.capacity() * sizeof(uint64_t) +
         ranks_.capacity() * sizeof(uint32_t) + chunks_.capacity() * sizeof(uint16_t);
}
