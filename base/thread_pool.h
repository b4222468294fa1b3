// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_BASE_THREAD_POOL_H_
#define VAZ_BASE_THREAD_POOL_H_

#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

// The threads RunParallel lends out, kept from one large job to the next:
// a start-up runs a dozen parallel steps (the load's passes, the index
// build's), and starting fresh threads for each cost more than some steps'
// work. A thread is started only when every kept one is busy, so the pool
// holds as many as the most jobs that ever ran at once, never more than
// kMostThreads. The pool is never destroyed: its threads wait for work until
// the process ends, and a forked child starts with an empty pool of its own.
class ThreadPool {
 public:
  static constexpr unsigned kMostThreads = 64;

  // The one pool of the process.
  static ThreadPool& Shared();

  // Runs job(1) .. job(count - 1), each on a pool thread of its own, as far
  // as threads can be had, then job(0) on the caller, then on the caller
  // the jobs that got no thread, in order; returns when all have ended.
  // The job must not throw. Jobs handed to threads start at once, so jobs
  // may call Run themselves.
  void Run(unsigned count, const std::function<void(unsigned)>& job);

  // Threads the pool has started so far.
  unsigned Threads();

  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

 private:
  // One Run's jobs that threads took: how many are still running.
  struct Batch {
    const std::function<void(unsigned)>* job = nullptr;
    unsigned running = 0;
    std::condition_variable ended;
  };
  // A kept thread and the job it is given, if any.
  struct Worker {
    std::condition_variable wake;
    Batch* batch = nullptr;
    unsigned index = 0;
  };

  ThreadPool();
  // The idle worker, or a new one's; nullptr when no thread can be started.
  // Called with lock_ held.
  Worker* TakeIdle();
  void Serve(Worker* worker);
  static void ForgetAfterFork();

  std::mutex lock_;
  std::vector<Worker*> idle_;
  unsigned threads_ = 0;
};

#endif  // VAZ_BASE_THREAD_POOL_H_
