#include "storage/load_limit.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "engine/brain.h"
#include "engine/phrase_record.h"
#include "storage/base_format.h"
#include "storage/parallel.h"

namespace {

// A text up to this long lives inside the string object.
const uint64_t kInlineText = std::string().capacity();
// What the allocator adds to each block.
constexpr uint64_t kBlockOverhead = 16;

uint64_t TextHeap(uint64_t capacity) {
  return capacity > kInlineText ? capacity + 1 + kBlockOverhead : 0;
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
Tally Scan(std::string_view content, size_t begin, size_t end, bool first) {
  using namespace base_format;
  enum { kNone = -1, kPhrase, kExclude, kContext, kPicture, kAuthor, kAnswers };
  Tally tally;
  std::array<uint64_t, 6> length{};
  int current = kNone;
  auto complete = [&] {
    // Appending doubles a string's capacity: up to twice its length.
    for (uint64_t& l : length) {
      tally.heap += TextHeap(l > kInlineText ? 2 * l : l);
      l = 0;
    }
    ++tally.records;
  };
  for (size_t i = begin; i < end; ++i) {
    int mark = kNone;
    switch (static_cast<unsigned char>(content[i] + kScrambleOffset)) {
      case kPhraseMark: mark = kPhrase; break;
      case kExcludeMark: mark = kExclude; break;
      case kContextMark: mark = kContext; break;
      case kPictureMark: mark = kPicture; break;
      case kAuthorMark: mark = kAuthor; break;
      case kAnswersMark: mark = kAnswers; break;
      default: break;
    }
    if (mark != kNone) {
      if (mark == kPhrase && current == kAnswers) complete();
      current = mark;
      if (current != kPicture && current != kAuthor) ++length[current];
    } else if (current != kNone) {
      ++length[current];
    }
  }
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
  storage_parallel::RunParallel(parts, [&](unsigned k) {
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
      storage_parallel::ThreadsFor(content.size(), kMinBytesPerThread));
}

uint64_t FootprintBound(uint64_t size, size_t initialRecords) {
  // A record takes at least two bytes (its phrase mark and its answers
  // mark), the array at least initialRecords, and a text on the heap, at least kInlineText + 1 long, takes at
  // most 2 * length + 1 + kBlockOverhead <= 4 * length bytes.
  return (size / 2 + 1 + initialRecords) * 2 * sizeof(CPhraseRecord) +
         4 * size;
}

bool DecodedFits(std::string_view content, uint64_t limit,
                 size_t initialRecords) {
  if (content.size() > limit) return false;
  const uint64_t room = limit - content.size();
  return FootprintBound(content.size(), initialRecords) <= room ||
         DecodedFootprint(content, initialRecords) <= room;
}

uint64_t RecordsFootprint(const CBrain& brain) {
  uint64_t bytes = brain.records.capacity() * sizeof(CPhraseRecord);
  for (const CPhraseRecord& r : brain.records) {
    for (const CString* text : {&r.phrase, &r.exclude, &r.context, &r.picture,
                                &r.author, &r.answers}) {
      bytes += TextHeap(text->capacity());
    }
  }
  return bytes;
}
