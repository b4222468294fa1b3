// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/discard_pages.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>

#include "base/machine_memory.h"
#include "base/parallel.h"

namespace {

// Below this many bytes a thread's share costs less than lending it out:
// one thread gives back about two thousand pages a millisecond.
constexpr size_t kMinBytesPerThread = size_t{16} << 20;
// The system takes each batch of pages given back off its lists of pages in
// use under one lock per control group, so past a few threads they mostly
// wait for one another: four already give back 700 MB in the time twelve do.
constexpr unsigned kMostThreads = kMaxMemoryThreads;

// The whole pages inside bytes; empty when there are none.
std::span<char> WholePages(std::span<char> bytes) {
  const size_t page = PageBytes();
  const uintptr_t begin = reinterpret_cast<uintptr_t>(bytes.data());
  const uintptr_t first = (begin + page - 1) / page * page;
  const uintptr_t last = (begin + bytes.size()) / page * page;
  if (bytes.empty() || last <= first) return {};
  return {reinterpret_cast<char*>(first), last - first};
}

void DiscardWholePages(std::span<char> pages) {
  if (pages.empty()) return;
  // Private memory given back this way reads as zeros if touched again; a
  // failure (pages the system will not drop) leaves them to the process's
  // end, where they would have gone anyway.
  static_cast<void>(::madvise(pages.data(), pages.size(), MADV_DONTNEED));
}

}  // namespace

void DiscardPages(std::span<char> bytes) { DiscardWholePages(WholePages(bytes)); }

void DiscardPagesInParallel(const std::vector<std::span<char>>& ranges) {
  std::vector<std::span<char>> pages;
  pages.reserve(ranges.size());
  size_t total = 0;
  for (const std::span<char> range : ranges) {
    const std::span<char> whole = WholePages(range);
    if (whole.empty()) continue;
    pages.push_back(whole);
    total += whole.size();
  }
  const unsigned threads = ThreadsFor(total, kMinBytesPerThread, kMostThreads);
  // Each thread takes an equal run of the pages laid end to end, cut at
  // page boundaries, so one large range is shared as well as many small.
  const size_t page = PageBytes();
  const size_t share = (total / page + threads - 1) / threads * page;
  RunParallel(threads, [&](unsigned k) {
    const size_t from = share * k;
    const size_t to = std::min(total, from + share);
    size_t at = 0;  // where the current range starts, laid end to end
    for (const std::span<char> whole : pages) {
      const size_t begin = std::max(from, at);
      const size_t end = std::min(to, at + whole.size());
      if (begin < end) DiscardWholePages(whole.subspan(begin - at, end - begin));
      at += whole.size();
      if (at >= to) break;
    }
  });
}
