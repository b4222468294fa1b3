// SPDX-License-Identifier: GPL-3.0-or-later
#include "storage/load_plan.h"

#include <algorithm>
#include <array>

#include "base/parallel.h"
#include "engine/field_text.h"
#include "storage/base_layout.h"
#include "storage/format_tuning.h"
#include "storage/mark_scanner.h"

namespace base_format {
namespace {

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

struct Tally {
  size_t records = 0;
  size_t arena = 0;
  size_t place = 0;
  size_t contexts = 0;
  uint64_t texts = 0;
};

// The records of bytes [begin, end) of content, which start at a record
// start (or end where the content does): what decoding them gives and
// takes. The first part has a record even when empty, as an empty content
// has.
//
// Goes from stretch to stretch, as the decoder does: the bytes from a mark
// up to the next mark of another field all count to that field, the marks
// among them as bars (or as nothing in picture and author).
Tally Scan(const Scanner& in, size_t begin, size_t end, bool first) {
  Tally tally;
  std::array<uint64_t, 6> length{};
  std::array<bool, 6> joined{};
  auto complete = [&] {
    for (size_t f = 0; f < length.size(); ++f) {
      tally.texts += TextBytes(length[f], joined[f]);
      length[f] = 0;
      joined[f] = false;
    }
    ++tally.records;
  };
  int current = kNoField;
  // Bytes before the first mark count nowhere; the decoder writes each
  // stretch into its arena in one piece, behind a header.
  size_t i = in.NextMarkOtherThan(begin, end, 0);
  tally.arena = end - i;
  while (i < end) {
    const int field = in.FieldAt(i);
    if (OpensRecord(current, field)) complete();
    current = field;
    const auto f = static_cast<size_t>(field);
    const unsigned char mark = kMarkOfField[f];
    const size_t stop = in.NextMarkOtherThan(i + 1, end, mark);
    // A new stretch of a field that has text already.
    if (length[f] > 0) joined[f] = true;
    length[f] += field == kPicture || field == kAuthor
                     ? stop - i - in.CountPlain(i, stop, mark)
                     : stop - i;
    tally.arena += kHeader;
    (field == kContext ? tally.contexts : tally.place) += stop - i + kHeader;
    i = stop;
  }
  // The record the part ends with; an empty content is one empty record.
  if (begin < end || first) complete();
  return tally;
}

}  // namespace

size_t LoadPlan::Records() const {
  size_t count = 0;
  for (const size_t r : records) count += r;
  return count;
}

LoadPlan PlanLoad(std::string_view content, unsigned parts) {
  const Scanner in(content, kScrambleOffset);
  LoadPlan plan;
  plan.cuts = CutAtRecords(in, 0, content.size(), std::max(parts, 1u));
  const unsigned cut = plan.Parts();
  std::vector<Tally> tallies(cut);
  RunParallel(cut, [&](unsigned k) {
    tallies[k] = Scan(in, plan.cuts[k], plan.cuts[k + 1], k == 0);
  });
  plan.records.resize(cut);
  plan.arenaBytes.resize(cut);
  plan.placeBytes.resize(cut);
  plan.contextBytes.resize(cut);
  for (unsigned k = 0; k < cut; ++k) {
    plan.records[k] = tallies[k].records;
    plan.arenaBytes[k] = tallies[k].arena;
    plan.placeBytes[k] = tallies[k].place;
    plan.contextBytes[k] = tallies[k].contexts;
    plan.textBytes += tallies[k].texts;
  }
  return plan;
}

unsigned DecodeParts(size_t size, bool signing) {
  return ThreadsFor(size, tuning::kMinBytesPerThread,
                    signing ? tuning::kMaxSigningThreads : kMaxMemoryThreads);
}

}  // namespace base_format
