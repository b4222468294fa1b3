// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/scratch_arena.h"

#include <sys/mman.h>

#include <algorithm>
#include <new>

// Cuts blocks in turn off the newest chunk and maps a larger one when that runs short, leaving the
// old tail unused; Release unmaps every chunk and resets the state, so Take can start afresh.
void* ScratchArena::Take(size_t bytes) {
  // Rounds up to a multiple of 64 (65 becomes 128), which keeps at_ aligned, as chunks start on
  // page boundaries.
  bytes = (bytes + 63) & ~size_t{63};
  if (bytes > static_cast<size_t>(end_ - at_)) {
    if (used_ == kChunks) throw std::bad_alloc();
    constexpr size_t kFirst = size_t{1} << 20;
    constexpr size_t kPage = 4096;
    size_t size = std::max({bytes, kFirst, used_ == 0 ? 0 : 2 * chunks_[used_ - 1].second});
    size = (size + kPage - 1) & ~(kPage - 1);
    void* pages =
        ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED) throw std::bad_alloc();
    chunks_[used_++] = {pages, size};
    at_ = static_cast<char*>(pages);
    end_ = at_ + size;
  }
  void* taken = at_;
  at_ += bytes;
  return taken;
}

void ScratchArena::Release() {
  for (size_t c = 0; c < used_; ++c) ::munmap(chunks_[c].first, chunks_[c].second);
  used_ = 0;
  at_ = end_ = nullptr;
}
