#include "base/parallel.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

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
