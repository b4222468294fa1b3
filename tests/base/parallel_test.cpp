// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/parallel.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/thread_pool.h"
#include "tests/support/unprivileged.h"

namespace {

// What a run of jobs did: which ran, on which threads, and whether any was
// still running when RunParallel returned.
struct Trace {
  explicit Trace(unsigned count) : ran(count) {}
  std::vector<std::atomic<int>> ran;
  std::atomic<int> running{0};
  std::mutex lock;
  std::set<std::thread::id> threads;

  void Enter(unsigned k) {
    ++running;
    ++ran[k];
    const std::lock_guard<std::mutex> hold(lock);
    threads.insert(std::this_thread::get_id());
  }
  bool EachRanOnce() const {
    for (const std::atomic<int>& times : ran) {
      if (times != 1) return false;
    }
    return true;
  }
};

TEST(RunParallelTest, RunsEveryJobOnceJobZeroOnTheCaller) {
  constexpr unsigned kCount = 6;
  Trace trace(kCount);
  std::thread::id zero;
  RunParallel(kCount, [&](unsigned k) {
    trace.Enter(k);
    if (k == 0) zero = std::this_thread::get_id();
    --trace.running;
  });
  EXPECT_TRUE(trace.EachRanOnce());
  EXPECT_EQ(zero, std::this_thread::get_id());
  EXPECT_EQ(trace.threads.size(), kCount);
  RunParallel(0, [&](unsigned) { ADD_FAILURE() << "no job was asked for"; });
}

// The failing jobs end at once; the others are still at work when the
// first failure is known, and every one must have ended before the
// exception reaches the caller. Of several failures the lowest-numbered
// job's comes back, whichever thread failed first.
TEST(RunParallelTest, AThrowingJobIsRethrownOnceAllHaveEnded) {
  struct Case {
    std::vector<unsigned> throwing;
    unsigned expected;
  };
  const Case cases[] = {{{0}, 0}, {{3}, 3}, {{5, 2}, 2}, {{1, 2, 3, 4, 5}, 1}};
  for (const Case& c : cases) {
    constexpr unsigned kCount = 6;
    Trace trace(kCount);
    std::string caught;
    try {
      RunParallel(kCount, [&](unsigned k) {
        trace.Enter(k);
        for (unsigned t : c.throwing) {
          if (t == k) {
            // The higher-numbered ones fail first.
            std::this_thread::sleep_for(std::chrono::milliseconds(10 * (kCount - k)));
            --trace.running;
            throw std::runtime_error(std::to_string(k));
          }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        --trace.running;
      });
    } catch (const std::runtime_error& e) {
      caught = e.what();
      EXPECT_EQ(trace.running, 0) << "a job was still running";
    }
    EXPECT_EQ(caught, std::to_string(c.expected));
    EXPECT_TRUE(trace.EachRanOnce());
  }
}

// A start-up runs a dozen parallel steps: the threads of one are the
// threads of the next, none started anew.
TEST(RunParallelTest, TheThreadsAreKeptFromOneCallToTheNext) {
  constexpr unsigned kCount = 5;
  Trace first(kCount);
  RunParallel(kCount, [&](unsigned k) { first.Enter(k); });
  const unsigned started = ThreadPool::Shared().Threads();
  ASSERT_GE(started, kCount - 1);
  for (int round = 0; round < 20; ++round) {
    Trace again(kCount);
    RunParallel(kCount, [&](unsigned k) { again.Enter(k); });
    EXPECT_TRUE(again.EachRanOnce());
    EXPECT_EQ(again.threads.size(), kCount) << "two jobs shared a thread";
    for (const std::thread::id& id : again.threads) {
      EXPECT_EQ(first.threads.count(id), 1u) << "a thread was started anew in round " << round;
    }
  }
  EXPECT_EQ(ThreadPool::Shared().Threads(), started);
}

// Jobs that run jobs of their own, and callers on several threads at once,
// each get every job run once and none waits for ever for a busy thread.
TEST(RunParallelTest, NestedAndSimultaneousCallsAllEnd) {
  constexpr unsigned kCallers = 4;
  constexpr unsigned kOuter = 6;
  constexpr unsigned kInner = 5;
  std::vector<std::atomic<int>> ran(kCallers * kOuter * kInner);
  std::vector<std::thread> callers;
  for (unsigned c = 0; c < kCallers; ++c) {
    callers.emplace_back([&, c] {
      for (int round = 0; round < 10; ++round) {
        RunParallel(kOuter, [&](unsigned o) {
          RunParallel(kInner, [&](unsigned i) { ++ran[(c * kOuter + o) * kInner + i]; });
        });
      }
    });
  }
  for (std::thread& caller : callers) caller.join();
  for (const std::atomic<int>& times : ran) EXPECT_EQ(times, 10);
  EXPECT_LE(ThreadPool::Shared().Threads(), ThreadPool::kMostThreads);
}

// The pool's threads stay in the parent: a forked child that shares out a
// job must start threads of its own instead of waiting for those.
TEST(RunParallelTest, AForkedChildRunsJobsOnThreadsOfItsOwn) {
  RunParallel(4, [](unsigned) {});
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::alarm(20);  // a child waiting for the parent's threads dies of it
    Trace trace(4);
    RunParallel(4, [&](unsigned k) { trace.Enter(k); });
    ::_exit(trace.EachRanOnce() && trace.threads.size() == 4 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status)) << "the child hung or crashed";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// With no thread to be had (a process limit of one), every job still runs,
// on the caller, and a failure still comes back.
TEST(RunParallelTest, JobsWithoutAThreadRunOnTheCaller) {
  const Unprivileged user;
  if (!user.unavailable().empty()) GTEST_SKIP() << user.unavailable();
  const std::string result = user.Run([]() -> std::string {
    const rlimit one{1, 1};
    if (::setrlimit(RLIMIT_NPROC, &one) != 0) return "setrlimit failed";
    constexpr unsigned kCount = 4;
    Trace trace(kCount);
    RunParallel(kCount, [&](unsigned k) {
      trace.Enter(k);
      --trace.running;
    });
    if (!trace.EachRanOnce()) return "a job did not run once";
    if (trace.threads.size() != 1) return "a thread was started after all";
    try {
      RunParallel(kCount, [](unsigned k) {
        if (k == 2) throw std::runtime_error("two");
      });
    } catch (const std::runtime_error& e) {
      return e.what() == std::string("two") ? "" : "wrong exception";
    }
    return "the failure was lost";
  });
  EXPECT_EQ(result, "");
}

TEST(ThreadsForTest, SmallJobsStayOnOneThreadAndNoneExceedTheCores) {
  struct Case {
    size_t work;
    size_t minPerThread;
    unsigned most;
    unsigned expected;  // before the cores are counted
  };
  const Case cases[] = {
      {0, 100, kMaxThreads, 1},       {99, 100, kMaxThreads, 1},
      {250, 100, kMaxThreads, 2},     {1u << 30, 1, kMaxThreads, kMaxThreads},
      {1u << 30, 1, kMaxMemoryThreads, kMaxMemoryThreads},
      {10, 0, kMaxThreads, 10},       {1u << 30, 1, 1, 1},
  };
  const unsigned cores = UsableCores();
  ASSERT_GE(cores, 1u);
  for (const Case& c : cases) {
    EXPECT_EQ(ThreadsFor(c.work, c.minPerThread, c.most), std::min(c.expected, cores))
        << c.work << " / " << c.minPerThread << " up to " << c.most;
  }
}

}  // namespace
