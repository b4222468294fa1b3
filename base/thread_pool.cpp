// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/thread_pool.h"

#include <pthread.h>

#include <atomic>
#include <exception>
#include <thread>

namespace {

// Never destroyed, so that no thread waits on a pool torn down at exit; a
// forked child's is replaced (the threads that served the old one stayed
// in the parent).
std::atomic<ThreadPool*> shared{nullptr};

}  // namespace

ThreadPool& ThreadPool::Shared() {
  static std::once_flag once;
  std::call_once(once, [] {
    shared = new ThreadPool();
    // Held across a fork, so that the child never sees the pool half
    // changed by another thread.
    ::pthread_atfork([] { shared.load()->lock_.lock(); },
                     [] { shared.load()->lock_.unlock(); },
                     &ThreadPool::ForgetAfterFork);
  });
  return *shared.load();
}

void ThreadPool::ForgetAfterFork() {
  // The old pool's lock stays held and its workers are not in this
  // process: it is left as it is.
  shared = new ThreadPool();
}

// Room for every thread it may keep, so that a thread going idle never
// needs memory.
ThreadPool::ThreadPool() { idle_.reserve(kMostThreads); }

unsigned ThreadPool::Threads() {
  const std::lock_guard<std::mutex> hold(lock_);
  return threads_;
}

ThreadPool::Worker* ThreadPool::TakeIdle() {
  if (!idle_.empty()) {
    Worker* worker = idle_.back();
    idle_.pop_back();
    return worker;
  }
  if (threads_ >= kMostThreads) return nullptr;
  Worker* worker = nullptr;
  try {
    worker = new Worker();
    std::thread(&ThreadPool::Serve, this, worker).detach();
  } catch (const std::exception&) {
    // Out of threads or memory: the caller runs the job.
    delete worker;
    return nullptr;
  }
  ++threads_;
  return worker;
}

void ThreadPool::Serve(Worker* worker) {
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    worker->wake.wait(hold, [worker] { return worker->batch != nullptr; });
    Batch* batch = worker->batch;
    const unsigned index = worker->index;
    hold.unlock();
    (*batch->job)(index);
    hold.lock();
    worker->batch = nullptr;
    idle_.push_back(worker);
    // Told under the lock: the caller cannot wake, return and free the
    // batch before this thread is done with it.
    if (--batch->running == 0) batch->ended.notify_one();
  }
}

void ThreadPool::Run(unsigned count, const std::function<void(unsigned)>& job) {
  if (count == 0) return;
  Batch batch;
  batch.job = &job;
  unsigned handed = 1;
  {
    const std::lock_guard<std::mutex> hold(lock_);
    for (; handed < count; ++handed) {
      Worker* worker = TakeIdle();
      if (worker == nullptr) break;
      worker->batch = &batch;
      worker->index = handed;
      ++batch.running;
      worker->wake.notify_one();
    }
  }
  job(0);
  for (unsigned k = handed; k < count; ++k) job(k);
  std::unique_lock<std::mutex> hold(lock_);
  batch.ended.wait(hold, [&batch] { return batch.running == 0; });
}
