// SPDX-License-Identifier: GPL-3.0-or-later
// Loads and merges near a memory limit, in children of their own: under the
// profile's limit and under the process's address-space limit (ulimit -v, a
// container), each base of a kind built to cost memory, at limits from
// 50 MB to 1 GB. Every child ends normally, never by a signal, with the
// base loaded or the refusal and the memory as it was; an accepted load
// stays within the profile's limit.

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/brain.h"
#include "storage/brain_file.h"
#include "storage/status_log.h"
#include "storage/update_merge.h"
#include "tests/storage/adversarial_bases.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr uint64_t kMiB = uint64_t{1} << 20;

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's shadow memory takes terabytes of address space and more
// than doubles what a load keeps resident: only the profile's limit is
// tried, at every fourth limit and the last, and peaks are not compared.
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// About twenty limits, evenly apart on a log scale.
std::vector<uint64_t> Limits() {
  std::vector<uint64_t> limits;
  constexpr int kSteps = 20;
  for (int i = 0; i < kSteps; ++i) {
    const double mb = 50 * std::pow(1000.0 / 50, i / (kSteps - 1.0));
    if (!kSanitized || i % 4 == 0 || i == kSteps - 1) limits.push_back(static_cast<uint64_t>(mb) * kMiB);
  }
  return limits;
}

uint64_t ResidentBytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
  }
  return 0;
}

// The highest resident size since the last call, less what was resident
// then: what the step in between added at its peak.
class PeakSince {
 public:
  PeakSince() {
    std::ofstream("/proc/self/clear_refs") << "5";
    start_ = ResidentBytes();
  }
  uint64_t Added() const {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const uint64_t peak = static_cast<uint64_t>(usage.ru_maxrss) * 1024;
    return peak > start_ ? peak - start_ : 0;
  }

 private:
  uint64_t start_ = 0;
};

class NoLog : public StatusLog {
 public:
  void AddStatusLine(const CString& text) override { last = text; }
  CString last;
};

// How a child ended.
enum Outcome : int {
  kDone = 0,       // loaded or merged
  kRefused = 1,    // the refusal, the memory as it was
  kOverLimit = 2,  // done, but its peak went past the profile's limit
  kHalfDone = 3,   // refused, but the memory changed
  kSetUpFailed = 4,
};

// Three records the memory holds before, which a refusal must leave.
void Prefill(CBrain& brain) {
  brain.AppendRecord({"|old", "", "", "", " me", "|kept"});
  brain.AppendRecord({"|older", "", "", "", " me", "|kept"});
  brain.AppendRecord({"|oldest", "", "", "", " me", "|kept"});
  brain.RebuildIndex();
}

// The check builds an index of its own, which an address-space limit that
// just let the load's through may not leave room for; the index is checked
// under the profile's limit then.
bool IndexHolds(const CBrain& brain, bool asLimit) {
  return asLimit || brain.IndexMatchesRecords();
}

bool StillPrefilled(const CBrain& brain) {
  return brain.recordCount == 3 && brain.records[0].phrase == "|old" &&
         brain.records[2].author == " me" && brain.IndexMatchesRecords();
}

// Runs step(brain, log) in a child, brain holding three records, under an
// address-space limit of asLimit (none: 0) set once they are made; the
// child's exit status, or 100 + the signal that ended it. An exception that
// escapes the step is a status of its own.
constexpr int kEscaped = 5;
template <typename Step>
int InChild(uint64_t asLimit, const Step& step) {
  std::fflush(stdout);
  int errors[2];
  if (::pipe(errors) != 0) return kSetUpFailed;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(errors[0]);
    ::dup2(errors[1], STDERR_FILENO);
    int status = kEscaped;
    try {
      CBrain brain;
      Prefill(brain);
      NoLog log;
      log.last.reserve(256);
      if (asLimit > 0) {
        const rlimit limit{asLimit, asLimit};
        if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(kSetUpFailed);
      }
      status = step(brain, log);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "escaped: %s\n", e.what());
    } catch (...) {
    }
    ::_exit(status);
  }
  ::close(errors[1]);
  std::string said;
  char buffer[4096];
  for (ssize_t got; (got = ::read(errors[0], buffer, sizeof buffer)) > 0;) {
    said.append(buffer, static_cast<size_t>(got));
  }
  ::close(errors[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!said.empty()) std::fprintf(stderr, "%s", said.c_str());
  return WIFSIGNALED(status) ? 100 + WTERMSIG(status) : WEXITSTATUS(status);
}

class MemoryLimitTest : public testing::TestWithParam<AdversarialKind> {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    // Made in a child, so that this process stays small for the children
    // it forks.
    const int made = InChild(0, [](CBrain&, NoLog&) {
      for (int k = 0; k <= static_cast<int>(AdversarialKind::kOrdinary); ++k) {
        const auto kind = static_cast<AdversarialKind>(k);
        WriteFile(dir_->Path(std::string(KindName(kind)) + ".rb"),
                  AdversarialBase(kind, 4 * kMiB));
      }
      return 0;
    });
    ASSERT_EQ(made, 0);
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  static CString Base(AdversarialKind kind) {
    return dir_->Name(std::string(KindName(kind)) + ".rb");
  }

  // Loads kind's base over three records, under the profile's limit or,
  // with asLimit, the address space's (and the limit the program takes
  // from it).
  static int Load(AdversarialKind kind, uint64_t limit, bool asLimit) {
    return InChild(asLimit ? limit : 0, [&](CBrain& brain, NoLog&) {
      const PeakSince peak;
      const LoadResult result =
          LoadBase(brain, Base(kind), asLimit ? MachineMemoryBytes() : limit);
      if (!result.loaded()) {
        return result.status == LoadStatus::kTooLarge && StillPrefilled(brain)
                   ? kRefused
                   : kHalfDone;
      }
      if (!asLimit && !kSanitized) {
        std::printf("[ peak     ] %s: %llu MB under %llu MB\n", KindName(kind),
                    static_cast<unsigned long long>(peak.Added() / kMiB),
                    static_cast<unsigned long long>(limit / kMiB));
        std::fflush(stdout);
        if (peak.Added() > limit) return kOverLimit;
      }
      return brain.recordCount > 0 && IndexHolds(brain, asLimit) ? kDone : kHalfDone;
    });
  }

  // Merges kind's base into the three records, as Load does.
  static int Merge(AdversarialKind kind, uint64_t limit, bool asLimit) {
    return InChild(asLimit ? limit : 0, [&](CBrain& brain, NoLog& log) {
      const PeakSince peak;
      MergeUpdateFile(brain, Base(kind), log, false,
                      asLimit ? MachineMemoryBytes() : limit);
      if (std::string_view(log.last).find("\xcd\xe5\xe4\xee\xf1\xf2\xe0\xf2\xee\xf7\xed\xee") !=
          std::string_view::npos) {  // "Недостаточно", the refusal
        return StillPrefilled(brain) ? kRefused : kHalfDone;
      }
      if (!asLimit && !kSanitized && peak.Added() > limit) return kOverLimit;
      return brain.recordCount > 3 && IndexHolds(brain, asLimit) ? kDone : kHalfDone;
    });
  }

  static TempDir* dir_;
};

TempDir* MemoryLimitTest::dir_ = nullptr;

TEST_P(MemoryLimitTest, LoadAndMergeEndWithTheBaseOrTheRefusal) {
  const AdversarialKind kind = GetParam();
  for (const bool asLimit : {false, true}) {
    if (asLimit && kSanitized) continue;
    std::string outcomes;
    for (const uint64_t limit : Limits()) {
      SCOPED_TRACE(std::to_string(limit / kMiB) + (asLimit ? " MB of address space" : " MB"));
      const int load = Load(kind, limit, asLimit);
      const int merge = Merge(kind, limit, asLimit);
      auto sound = [](int outcome) {
        return outcome == kDone || outcome == kRefused;
      };
      EXPECT_TRUE(sound(load)) << "load: " << load;
      EXPECT_TRUE(sound(merge)) << "merge: " << merge;
      outcomes += std::to_string(limit / kMiB) + ":" + (load == kDone ? "L" : "-") +
                  (merge == kDone ? "M" : "-") + " ";
    }
    std::printf("[ limits   ] %s%s: %s\n", KindName(kind),
                asLimit ? " (address space)" : "", outcomes.c_str());
    // The largest of the profile's limits takes every base both ways. (An
    // address-space limit also counts the heaps and stacks of the threads
    // a large base is indexed on, a gigabyte and more.)
    if (!asLimit) {
      EXPECT_NE(outcomes.find("1000:LM"), std::string::npos) << outcomes;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, MemoryLimitTest,
    testing::Values(AdversarialKind::kEmptyRecords, AdversarialKind::kOneLongAnswer,
                    AdversarialKind::kDistinctWords, AdversarialKind::kShortPhrases,
                    AdversarialKind::kLongPhrases, AdversarialKind::kDistinctPictures,
                    AdversarialKind::kLongContexts, AdversarialKind::kOrdinary),
    [](const testing::TestParamInfo<AdversarialKind>& param) {
      return std::string(KindName(param.param));
    });

}  // namespace
