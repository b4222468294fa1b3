// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_BASE_PARALLEL_H_
#define VAZ_BASE_PARALLEL_H_

#include <cstddef>
#include <functional>

// One large job split over a few threads, and the one rule for how many:
// every layer that shares out work (the index build, the load, the save,
// the merge) asks here, so that the program never runs more threads than
// the cores it was given.

// The most threads a job that computes is split over: the index build, the
// heaviest, gains nothing beyond twelve on a fifteen-core machine shared
// with other programs.
inline constexpr unsigned kMaxThreads = 12;

// The most threads a job bound by memory or the disk is split over
// (decoding, encoding): a few cores already bring it close
// to the speed of memory.
inline constexpr unsigned kMaxMemoryThreads = 8;

// The cores this process may run on: the ones its affinity mask allows
// (taskset, a container's cpu set), no more than its control group's CPU
// quota allows (a container given two cores' time), at least one. Asked of
// the system once.
unsigned UsableCores();

// Threads worth starting for work units when each should get at least
// minPerThread of them: one for a small job, where starting threads would
// cost more than it saves; never more than the usable cores, nor than most
// (kMaxThreads or kMaxMemoryThreads, by the kind of job).
unsigned ThreadsFor(size_t work, size_t minPerThread, unsigned most);

// Runs job(0) .. job(count - 1), each on a thread of its own but job(0),
// which runs on the caller, and returns when every one has ended: no job
// outlives the call, whatever happens. The threads are the process's pool
// (base/thread_pool.h), started once and kept between calls. A job that
// gets no thread (the system is out of threads or memory) runs on the
// caller after job(0), so jobs must not wait for one another. When jobs throw,
// the exception of the lowest-numbered one is thrown again here, after all have
// ended; the others are dropped.
void RunParallel(unsigned count, const std::function<void(unsigned)>& job);

// Makes each thread's heap grow in large steps instead of a page at a time.
// Each growth of a heap is a call that stops every other thread's page
// faults, and decoding a large base on several threads made hundreds of
// thousands of them, more time than the decoding; pages never touched still
// take no memory. Process-wide, so a program's main() calls it once, before
// it starts any thread; a library never does.
void PadThreadHeaps();

#endif  // VAZ_BASE_PARALLEL_H_
