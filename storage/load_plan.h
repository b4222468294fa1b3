// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_STORAGE_LOAD_PLAN_H_
#define VAZ_STORAGE_LOAD_PLAN_H_

// What one pass over a base content's marks tells before anything is
// decoded: where the decode cuts it into parts for its threads, the records
// and the arena bytes each part gives, and the memory the texts take at the
// decode's peak (the footprint of storage/load_limit.h). The one pass
// serves both the check that a base fits and the decode that follows it,
// so the bytes are not read once for each.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace base_format {

// What the allocator adds to each block.
inline constexpr uint64_t kBlockOverhead = 16;

struct LoadPlan {
  // Part k is bytes [cuts[k], cuts[k + 1]); each starts where a record
  // does (or ends where the content does). An empty content is one empty
  // part.
  std::vector<size_t> cuts;
  // The records each part decodes to, as a content of its own.
  std::vector<size_t> records;
  // At most the bytes the decode of each part writes into its arena,
  // headers included: one block of this size takes the whole part.
  std::vector<size_t> arenaBytes;
  // At most how far from its start the texts of each part but its contexts
  // reach when written over its own bytes: each stretch's bytes and the
  // most header.
  std::vector<size_t> placeBytes;
  // The same for the contexts of each part alone.
  std::vector<size_t> contextBytes;
  // The texts at the decode's peak: each with the most header it can have,
  // and a block of its own as well (with its gathering string) when it
  // comes in several stretches.
  uint64_t textBytes = 0;

  unsigned Parts() const { return static_cast<unsigned>(cuts.size() - 1); }
  // The records of the whole content.
  size_t Records() const;
};

// The plan of a complete (scrambled) content cut into at most parts parts
// of about equal size, found on as many threads. Its records and textBytes
// do not depend on parts.
LoadPlan PlanLoad(std::string_view content, unsigned parts);

// The most threads worth a decode of size bytes: as many as the answer
// index builds on when the decode signs contexts (work for the processor),
// fewer when it only copies (work for memory).
unsigned DecodeParts(size_t size, bool signing);

}  // namespace base_format

#endif  // VAZ_STORAGE_LOAD_PLAN_H_
