// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/brain_memory.h"

#include <cstdint>

#include "base/machine_memory.h"
#include "base/parallel.h"
#include "engine/brain.h"

namespace {

// Records one thread looks through at the least (three megabytes of them):
// a smaller share would not repay lending out a thread.
constexpr size_t kMinRecordsPerThread = size_t{1} << 16;

uintptr_t PageOf(const void* at, uintptr_t page) {
  return reinterpret_cast<uintptr_t>(at) / page * page;
}

// Appends to runs the stretches of begin..end, the bytes records lie in
// (and room after them), that leave out the whole page around every field
// owning its text.
void AppendUnowned(std::span<const CPhraseRecord> records, char* begin, char* end,
                   std::vector<std::span<char>>& runs) {
  const uintptr_t page = PageBytes();
  char* from = begin;
  for (const CPhraseRecord& record : records) {
    for (const FieldText* field : {&record.phrase, &record.exclude, &record.context,
                                   &record.picture, &record.author, &record.answers}) {
      if (!field->owned()) continue;
      char* const kept = reinterpret_cast<char*>(PageOf(field, page));
      if (kept + page <= from) continue;
      if (kept > from) runs.emplace_back(from, kept);
      from = kept + page;
    }
  }
  if (from < end) runs.emplace_back(from, end);
}

}  // namespace

std::vector<std::span<char>> MemoryToGiveBack(CBrain& brain) {
  std::vector<std::span<char>> ranges;
  brain.recordTexts.ListMemory(ranges);

  std::vector<CPhraseRecord>& records = brain.records;
  const size_t count = records.size();
  const unsigned threads = ThreadsFor(count, kMinRecordsPerThread, kMaxMemoryThreads);
  std::vector<std::vector<std::span<char>>> runs(threads);
  char* const storage = reinterpret_cast<char*>(records.data());
  const size_t bytes = records.capacity() * sizeof(CPhraseRecord);
  RunParallel(threads, [&](unsigned k) {
    const size_t first = count * k / threads;
    const size_t last = count * (k + 1) / threads;
    char* const begin = storage + first * sizeof(CPhraseRecord);
    // The last share takes the room to grow too, where no record lives yet.
    char* const end = k + 1 == threads ? storage + bytes : storage + last * sizeof(CPhraseRecord);
    AppendUnowned(std::span(records).subspan(first, last - first), begin, end, runs[k]);
  });
  for (const std::vector<std::span<char>>& share : runs) {
    ranges.insert(ranges.end(), share.begin(), share.end());
  }
  return ranges;
}
