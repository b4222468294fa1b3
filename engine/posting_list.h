// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_ENGINE_POSTING_LIST_H_
#define VAZ_ENGINE_POSTING_LIST_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

// One word's list of the records posted under it, and what is kept beside
// it for the search.
//
// Invariants, kept by Append and by Summarise alike:
// - entries ascend by record, one entry a record;
// - minima are copies of the entries as short as every entry before them
//   (the only ones that can earn the full weight in any search), in order;
// - drops are the places where the least length so far falls: (record,
//   new least length), in order;
// - marks hold the record of every kMarkStep-th entry;
// - bits, when not empty, have the bit of every posted record set and no
//   other.

// The coarse context signature's bits in an entry; the phrase list length
// takes the byte above them, kLongLength standing for itself and every
// longer one (those are kept in LongLengths). Narrower signatures let so
// many more records through the walk that the search slowed by a quarter.
inline constexpr unsigned kCoarseBits = 56;
inline constexpr uint64_t kCoarseMask = (uint64_t{1} << kCoarseBits) - 1;
inline constexpr uint32_t kLongLength = 255;

// Twelve bytes, four-aligned: the record, then the length and the coarse
// signature as one 64-bit word in two halves. Read only through the
// functions below, so that the search does not depend on the packing.
struct PostingEntry {
  // Left unset on purpose: the build sizes every list before it writes
  // each entry once, and zeroing them first cost it more than a tenth.
  PostingEntry() {}  // NOLINT(modernize-use-equals-default): = default would zero them
  PostingEntry(int r, uint32_t l, uint32_t h) : record(r), low(l), high(h) {}
  int record;
  uint32_t low;
  uint32_t high;
  bool operator==(const PostingEntry&) const = default;
};

inline uint64_t PackedOf(const PostingEntry& e) { return uint64_t{e.high} << 32 | e.low; }
inline void SetPacked(PostingEntry& e, uint64_t packed) {
  e.low = static_cast<uint32_t>(packed);
  e.high = static_cast<uint32_t>(packed >> 32);
}
inline PostingEntry MakeEntry(int record, uint32_t length, uint64_t coarse) {
  PostingEntry e{record, 0, 0};
  SetPacked(e, uint64_t{std::min(length, kLongLength)} << kCoarseBits | coarse);
  return e;
}
inline uint64_t CoarseOf(const PostingEntry& e) { return PackedOf(e) & kCoarseMask; }
// The phrase list length, kLongLength standing for itself and longer.
inline uint32_t ShortLengthOf(const PostingEntry& e) {
  return static_cast<uint32_t>(e.high >> (kCoarseBits - 32));
}

// The phrase list lengths of kLongLength or more, by record, ascending.
class LongLengths {
 public:
  void Clear() { rows_.clear(); }
  void Add(int record, uint32_t length) { rows_.emplace_back(record, length); }
  template <typename Rows>
  void Append(const Rows& rows) {
    rows_.insert(rows_.end(), rows.begin(), rows.end());
  }
  // The length of a record posted with kLongLength.
  uint32_t Of(int record) const;
  uint32_t LengthOf(const PostingEntry& e) const {
    const uint32_t length = ShortLengthOf(e);
    return length < kLongLength ? length : Of(e.record);
  }
  // (record, length), by record.
  const std::vector<std::pair<int, uint32_t>>& Rows() const { return rows_; }
  size_t MemoryBytes() const { return rows_.capacity() * sizeof(rows_[0]); }
  bool operator==(const LongLengths&) const = default;

 private:
  std::vector<std::pair<int, uint32_t>> rows_;
};

struct PostingList {
  // (record, the least length from there on).
  using Drop = std::pair<int, uint32_t>;

  std::vector<PostingEntry> entries;
  // Copies: the search reads them all, and a row of copies is read at
  // memory speed where the entries in place would be one cache miss each.
  std::vector<PostingEntry> minima;
  std::vector<Drop> drops;
  std::vector<int> marks;
  // A bit by record for a common word: whether it is posted, known in one
  // read the cache mostly holds instead of a search of a long list.
  std::vector<uint64_t> bits;

  // Appends entry, whose record is above every other; a list that grows
  // common among the records gets its bits.
  void Append(const PostingEntry& entry, const LongLengths& lengths, size_t records);
  // Fills minima, drops and marks from the entries, as Append keeps them.
  void Summarise(const LongLengths& lengths);
  void BuildBits(size_t records);
  static bool WantsBits(size_t entries, size_t records);
  // The words of a row of bits for records records.
  static size_t BitRowWords(size_t records) { return (records + 63) / 64; }

  // The first position at or after from whose record is not below target.
  // Near targets are common (two words of one phrase), so the next few
  // entries are tried here, where the caller's loop can have them inline.
  size_t Seek(size_t from, int target) const {
    const size_t size = entries.size();
    if (from >= size || entries[from].record >= target) return from;
    for (size_t at = from + 1; at < std::min(size, from + 4); ++at) {
      if (entries[at].record >= target) return at;
    }
    return SeekFar(from, target);
  }
  // Whether the list holds record, at or after position at, which moves on
  // (so the next look-up must not be earlier).
  bool HoldsBySeek(size_t& at, int record) const {
    at = Seek(at, record);
    return at < entries.size() && entries[at].record == record;
  }

  size_t MemoryBytes() const;

 private:
  // Seek beyond the next few entries.
  size_t SeekFar(size_t from, int target) const;
  void SummariseEntry(size_t position, const PostingEntry& entry, uint32_t length);
  void SetBit(int record);
};

// The first position of entries whose record is not below target.
inline size_t LowerBound(const std::vector<PostingEntry>& entries, int target) {
  return static_cast<size_t>(
      std::partition_point(entries.begin(), entries.end(),
                           [&](const PostingEntry& e) { return e.record < target; }) -
      entries.begin());
}

#endif  // VAZ_ENGINE_POSTING_LIST_H_
