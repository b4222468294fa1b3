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
  uint64_t texts = 0;
};

// The records of bytes [begin, end) of content, which start at a record
// start (or end where the content does): what decoding them gives and
// takes. The first part has a record even when empty, as an empty content
// has.
//
// Goes from mark to mark: the bytes between two marks all count to the
// field the first one made current, so only the marks are looked at one by
// one.
Tally Scan(const Scanner& in, size_t begin, size_t end, bool first) {
  Tally tally;
  // Index 0 takes the bytes before the first mark, which count nowhere.
  std::array<uint64_t, 7> length{};
  std::array<bool, 7> joined{};
  int current = kNoField;
  auto complete = [&] {
    for (size_t f = 1; f < length.size(); ++f) {
      tally.texts += TextBytes(length[f], joined[f]);
      length[f] = 0;
      joined[f] = false;
    }
    ++tally.records;
  };
  // The text bytes from run on go to the current field.
  size_t run = begin;
  // The decoder writes each stretch from a mark to the next mark of another
  // field into its arena in one piece, behind a header: the stretches
  // together are the bytes from the first mark on.
  size_t stretched = end;
  auto mark = [&](size_t at, int field) {
    length[static_cast<size_t>(current + 1)] += at - run;
    run = at + 1;
    if (OpensRecord(current, field)) complete();
    if (field != current) {
      tally.arena += kHeader;
      stretched = std::min(stretched, at);
      // A new stretch of a field that has text already.
      if (length[static_cast<size_t>(field + 1)] > 0) joined[static_cast<size_t>(field + 1)] = true;
    }
    current = field;
    if (current != kPicture && current != kAuthor) ++length[static_cast<size_t>(current + 1)];
  };
  MarkCursor marks(in, begin, end);
  for (size_t at = marks.Next(); at < end; at = marks.Next()) mark(at, in.FieldAt(at));
  length[static_cast<size_t>(current + 1)] += end - run;
  length[0] = 0;
  tally.arena += end - stretched;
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
  for (unsigned k = 0; k < cut; ++k) {
    plan.records[k] = tallies[k].records;
    plan.arenaBytes[k] = tallies[k].arena;
    plan.textBytes += tallies[k].texts;
  }
  return plan;
}

unsigned DecodeParts(size_t size, bool signing) {
  return ThreadsFor(size, tuning::kMinBytesPerThread,
                    signing ? tuning::kMaxSigningThreads : kMaxMemoryThreads);
}

}  // namespace base_format
