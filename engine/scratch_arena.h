// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_ENGINE_SCRATCH_ARENA_H_
#define VAZ_ENGINE_SCRATCH_ARENA_H_

#include <array>
#include <cstddef>
#include <type_traits>
#include <utility>
#include <vector>

// Memory straight from the system for the scratch of the index build, in
// a few large chunks handed out in turn and given back all at once. The
// threads the build runs on would otherwise get heaps of their own from the
// C library, whose free tops no trim ever gives back, and a loaded base
// would keep a megabyte or two of each resident; and a map and unmap for
// every block that grows would cost more than the build itself, since each
// unmap stops every core that runs the process to drop its mappings.
class ScratchArena {
 public:
  ScratchArena() = default;
  ScratchArena(const ScratchArena&) = delete;
  ScratchArena& operator=(const ScratchArena&) = delete;
  ~ScratchArena() { Release(); }

  // bytes of memory, 64-aligned, good until Release.
  void* Take(size_t bytes);
  // Gives every chunk back; nothing taken may be used after.
  void Release();

 private:
  // Each chunk twice the last: a few dozen cover any address space.
  static constexpr size_t kChunks = 40;
  std::array<std::pair<void*, size_t>, kChunks> chunks_{};
  size_t used_ = 0;
  char* at_ = nullptr;
  char* end_ = nullptr;
};

// An allocator on a ScratchArena: a block freed stays taken until the arena
// is released.
template <typename T>
struct ArenaPages {
  using value_type = T;
  using propagate_on_container_move_assignment = std::true_type;
  explicit ArenaPages(ScratchArena& pages) : arena(&pages) {}
  template <typename U>
  ArenaPages(const ArenaPages<U>& other) : arena(other.arena) {}  // NOLINT: converting, as allocators are
  T* allocate(size_t n) { return static_cast<T*>(arena->Take(n * sizeof(T))); }
  void deallocate(T*, size_t) {}
  friend bool operator==(const ArenaPages& a, const ArenaPages& b) { return a.arena == b.arena; }
  ScratchArena* arena;
};
template <typename T>
using Scratch = std::vector<T, ArenaPages<T>>;

#endif  // VAZ_ENGINE_SCRATCH_ARENA_H_
