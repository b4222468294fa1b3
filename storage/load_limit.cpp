#include "storage/load_limit.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/brain.h"
#include "engine/phrase_record.h"
#include "storage/base_format.h"
#include "storage/mark_scanner.h"
#include "base/parallel.h"


namespace {

// What the allocator adds to each block.
constexpr uint64_t kBlockOverhead = 16;
constexpr uint64_t kHeader = FieldText::kMaxHeader;

// A decoded text of length bytes: in the arena behind its header when it
// came in one stretch; when it came in several (another field's mark
// between), its first stretch stays in the arena, it is gathered in a
// string that grows by doubling, and the whole text gets a block of its
// own.
uint64_t TextBytes(uint64_t length, bool joined) {
  if (length == 0) return 0;
  return joined ? (length + kHeader) + 2 * length +
                      (kHeader + length + kBlockOverhead)
                : length + kHeader;
}

}  // namespace

namespace {

struct Tally {
  uint64_t records = 0;
  uint64_t heap = 0;
};

// The records of bytes [begin, end) of content, which start at a record
// start (or end where the content does): what decoding them takes. The
// first part has a record even when empty, as an empty content has.
//
// Goes from mark to mark: the bytes between two marks all count to the
// field the first one made current, so only the marks are looked at one by
// one.
Tally Scan(std::string_view content, size_t begin, size_t end, bool first) {
  using namespace base_format;
  Tally tally;
  // Index 0 takes the bytes before the first mark, which count nowhere.
  std::array<uint64_t, 7> length{};
  std::array<bool, 7> joined{};
  int current = kNoField;
  auto complete = [&] {
    for (size_t f = 1; f < length.size(); ++f) {
      tally.heap += TextBytes(length[f], joined[f]);
      length[f] = 0;
      joined[f] = false;
    }
    ++tally.records;
  };
  const auto* const bytes = reinterpret_cast<const unsigned char*>(content.data());
  // The text bytes from run on go to the current field.
  size_t run = begin;
  auto mark = [&](size_t at, int field) {
    length[static_cast<size_t>(current + 1)] += at - run;
    run = at + 1;
    if (field == kPhrase && current == kAnswers) complete();
    // A new stretch of a field that has text already.
    if (field != current && length[static_cast<size_t>(field + 1)] > 0) {
      joined[static_cast<size_t>(field + 1)] = true;
    }
    current = field;
    if (current != kPicture && current != kAuthor) ++length[static_cast<size_t>(current + 1)];
  };
  size_t i = begin;
  for (; i + 64 <= end; i += 64) {
    for (uint64_t bits = base_format::MarkBits64(bytes + i, base_format::kScrambleOffset); bits != 0; bits &= bits - 1) {
      const size_t at = i + static_cast<size_t>(__builtin_ctzll(bits));
      mark(at, kFieldOfByte[static_cast<unsigned char>(bytes[at] + kScrambleOffset)]);
    }
  }
  for (; i < end; ++i) {
    const int field = kFieldOfByte[static_cast<unsigned char>(bytes[i] + kScrambleOffset)];
    if (field != kNoField) mark(i, field);
  }
  length[static_cast<size_t>(current + 1)] += end - run;
  length[0] = 0;
  // The record the part ends with; an empty content is one empty record.
  if (begin < end || first) complete();
  return tally;
}

// Parts smaller than this are not worth a thread of their own.
constexpr size_t kMinBytesPerThread = size_t{8} << 20;

}  // namespace

uint64_t DecodedFootprintInParts(std::string_view content,
                                 size_t initialRecords, unsigned parts) {
  parts = std::max(parts, 1u);
  // Each part starts where a record does, so that the parts' records are
  // together the content's records.
  std::vector<size_t> starts(parts + 1, content.size());
  starts[0] = 0;
  for (unsigned k = 1; k < parts; ++k) {
    const size_t target = std::max(content.size() / parts * k, starts[k - 1] + 1);
    starts[k] = target >= content.size()
                    ? content.size()
                    : base_format::NextRecordAt(content, target);
  }
  std::vector<Tally> tallies(parts);
  RunParallel(parts, [&](unsigned k) {
    tallies[k] = Scan(content, starts[k], starts[k + 1], k == 0);
  });
  uint64_t records = 0;
  uint64_t heap = 0;
  for (const Tally& t : tallies) {
    records += t.records;
    heap += t.heap;
  }
  // A doubling array ends with room for up to twice its records.
  return std::max<uint64_t>(records, initialRecords) * 2 *
             sizeof(CPhraseRecord) +
         heap;
}

uint64_t DecodedFootprint(std::string_view content, size_t initialRecords) {
  return DecodedFootprintInParts(
      content, initialRecords,
      ThreadsFor(content.size(), kMinBytesPerThread, kMaxMemoryThreads));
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

uint64_t OwnedTextBytes(const CBrain& brain) {
  uint64_t bytes = 0;
  for (const CPhraseRecord& r : brain.records) {
    for (const FieldText* text : {&r.phrase, &r.exclude, &r.context, &r.picture,
                                  &r.author, &r.answers}) {
      if (text->owned()) bytes += kHeader + text->size() + kBlockOverhead;
    }
  }
  return bytes;
}

uint64_t RecordsFootprint(const CBrain& brain) {
  return brain.records.capacity() * sizeof(CPhraseRecord) +
         brain.recordTexts.UsedBytes() + OwnedTextBytes(brain);
}
