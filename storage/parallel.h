#ifndef VAZ_STORAGE_PARALLEL_H_
#define VAZ_STORAGE_PARALLEL_H_

// Splitting one large job of the storage code over a few threads.

#include <malloc.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <thread>
#include <vector>

namespace storage_parallel {

// The machine is shared with other programs; a few cores already bring a
// load or a save close to the speed of memory.
inline constexpr unsigned kMaxThreads = 8;

// Bytes a thread's heap is made usable beyond what it needs, up to the
// most such a heap holds (64 MB).
inline constexpr int kThreadHeapPad = 48 << 20;

// Threads worth starting for work units when each should get at least
// minPerThread of them: one for small jobs, where starting threads would
// cost more than it saves; never more than most.
inline unsigned ThreadsFor(size_t work, size_t minPerThread, unsigned most = kMaxThreads) {
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const size_t byWork = std::max<size_t>(1, work / minPerThread);
  return static_cast<unsigned>(std::min<size_t>({byWork, cores, most}));
}

// Runs job(0) .. job(count - 1) at once, job(0) on the calling thread, and
// returns when all are done. An exception of a job (memory running out) is
// thrown again here, once every thread has ended.
template <class Job>
void RunParallel(unsigned count, const Job& job) {
  // Each thread allocates from a heap of its own, which the C library
  // grows a page at a time, each growth a call that stops every other
  // thread's page faults; decoding a large base made hundreds of thousands
  // of them, more time than the decoding. With a large pad a thread's heap
  // is made usable in one go; pages never touched still take no memory.
  static const bool padded = [] {
    return ::mallopt(M_TOP_PAD, kThreadHeapPad) != 0;
  }();
  (void)padded;
  std::vector<std::exception_ptr> failures(count);
  auto guarded = [&](unsigned k) {
    try {
      job(k);
    } catch (...) {
      failures[k] = std::current_exception();
    }
  };
  std::vector<std::thread> threads;
  threads.reserve(count > 0 ? count - 1 : 0);
  for (unsigned k = 1; k < count; ++k) threads.emplace_back(guarded, k);
  if (count > 0) guarded(0u);
  for (std::thread& thread : threads) thread.join();
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
}

// Asks the system to back [data, data + bytes) with huge pages where it
// can: a large base fills hundreds of megabytes in one go, and each small
// page of it would cost a fault of its own, taken on a lock all the
// threads share. Only whole huge pages inside the range are marked; memory
// not yet touched stays unused either way.
inline void PreferHugePages(void* data, size_t bytes) {
  constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
  const auto begin = reinterpret_cast<uintptr_t>(data);
  const uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
  const uintptr_t last = (begin + bytes) & ~(kHugePage - 1);
  if (last > first) {
    ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
  }
}

}  // namespace storage_parallel

#endif  // VAZ_STORAGE_PARALLEL_H_
