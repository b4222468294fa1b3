// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/machine_memory.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

// Starts from UINT64_MAX and lowers it to the smallest figure sysconf and the process limits give,
// so UINT64_MAX comes back when none is known.
uint64_t MachineMemoryBytes() {
  uint64_t bytes = UINT64_MAX;
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  if (pages > 0 && pageSize > 0) {
    bytes = static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize);
  }
  for (const int resource : {RLIMIT_AS, RLIMIT_DATA}) {
    rlimit limit{};
    // The soft limit is the one enforced; a failed query leaves bytes unchanged.
    if (::getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
      bytes = std::min<uint64_t>(bytes, limit.rlim_cur);
    }
  }
  return bytes;
}

size_t PageBytes() {
  // Asked on the first call only; later calls reuse the answer.
  static const auto size = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  return size;
}
