// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/parallel.h"

#include <malloc.h>
#include <sched.h>

#include <algorithm>
#include <exception>
#include <thread>
#include <vector>

#include "base/cpu_quota.h"
#include "base/thread_pool.h"

namespace {

// Bytes a thread's heap is made usable beyond what it needs, up to the
// most such a heap holds (64 MB).
constexpr int kThreadHeapPad = 48 << 20;

unsigned AffinityCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<unsigned>(count);
  }
  // A mask wider than cpu_set_t (more than 1024 cores) or no answer.
  return std::max(1u, std::thread::hardware_concurrency());
}

// More threads than the quota's cores only take turns on its time slices.
unsigned AskUsableCores() {
  const unsigned cores = AffinityCores();
  const unsigned quota = CpuQuotaCores();
  return quota == 0 ? cores : std::min(cores, quota);
}

}  // namespace

unsigned UsableCores() {
  static const unsigned cores = AskUsableCores();
  return cores;
}

unsigned ThreadsFor(size_t work, size_t minPerThread, unsigned most) {
  const size_t byWork =
      std::max<size_t>(1, work / std::max<size_t>(1, minPerThread));
  return static_cast<unsigned>(
      std::max<size_t>(1, std::min<size_t>({byWork, UsableCores(), most})));
}

void RunParallel(unsigned count, const std::function<void(unsigned)>& job) {
  if (count == 0) return;
  std::vector<std::exception_ptr> failures(count);
  const std::function<void(unsigned)> guarded = [&](unsigned k) noexcept {
    try {
      job(k);
    } catch (...) {
      failures[k] = std::current_exception();
    }
  };
  ThreadPool::Shared().Run(count, guarded);
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
}

void PadThreadHeaps() { ::mallopt(M_TOP_PAD, kThreadHeapPad); }
