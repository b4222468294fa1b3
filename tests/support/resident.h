// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_TESTS_SUPPORT_RESIDENT_H_
#define VAZ_TESTS_SUPPORT_RESIDENT_H_

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <vector>

// Memory the process holds in RAM: the whole of it, and page by page.

inline size_t PageBytes() { return static_cast<size_t>(::sysconf(_SC_PAGESIZE)); }

// Bytes of the process in RAM now (/proc/self/statm), 0 when unknown.
inline size_t ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  size_t total = 0;
  size_t resident = 0;
  if (!(statm >> total >> resident)) return 0;
  return resident * PageBytes();
}

// For each page from the one holding data to the one holding the last of
// bytes bytes, whether it is in RAM (mincore); empty when the system cannot
// tell.
inline std::vector<bool> ResidentPages(const void* data, size_t bytes) {
  const size_t page = PageBytes();
  const uintptr_t first = reinterpret_cast<uintptr_t>(data) / page * page;
  const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes + page - 1) / page * page;
  std::vector<unsigned char> in((end - first) / page);
  if (::mincore(reinterpret_cast<void*>(first), end - first, in.data()) != 0) return {};
  std::vector<bool> resident(in.size());
  for (size_t k = 0; k < in.size(); ++k) resident[k] = (in[k] & 1) != 0;
  return resident;
}

#endif  // VAZ_TESTS_SUPPORT_RESIDENT_H_
