#include "base/parallel.h"

#include <malloc.h>
#include <sched.h>

#include <algorithm>
#include <exception>
#include <thread>
#include <vector>

namespace {

// Bytes a thread's heap is made usable beyond what it needs, up to the
// most such a heap holds (64 MB).
constexpr int kThreadHeapPad = 48 << 20;

unsigned AskUsableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<unsigned>(count);
  }
  // A mask wider than cpu_set_t (more than 1024 cores) or no answer.
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

unsigned UsableCores() {
  static const unsigned cores = AskUsableCores();
  return cores;
}

unsigned ThreadsFor(size_t work, size_t minPerThread, unsigned most) {
  const size_t byWork = std::max<size_t>(1, work / std::max<size_t>(1, minPerThread));
  return static_cast<unsigned>(
      std::max<size_t>(1, std::min<size_t>({byWork, UsableCores(), most})));
}

void RunParallel(unsigned count, const std::function<void(unsigned)>& job) {
  if (count == 0) return;
  std::vector<std::exception_ptr> failures(count);
  auto guarded = [&](unsigned k) noexcept {
    try {
      job(k);
    } catch (...) {
      failures[k] = std::current_exception();
    }
  };
  std::vector<std::thread> threads;
  // The jobs from `started` on got no thread of their own. Reserved first,
  // so that adding a started thread never moves the others.
  unsigned started = 1;
  try {
    threads.reserve(count - 1);
    for (; started < count; ++started) threads.emplace_back(guarded, started);
  } catch (...) {
    // std::system_error from a thread that could not start, or no memory
    // for the vector: the rest run here.
  }
  guarded(0);
  for (unsigned k = started; k < count; ++k) guarded(k);
  for (std::thread& thread : threads) thread.join();
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
}

void PadThreadHeaps() { ::mallopt(M_TOP_PAD, kThreadHeapPad); }
