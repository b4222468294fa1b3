// SPDX-License-Identifier: GPL-3.0-or-later
// The crash-safe whole-file write: what it leaves beside the file.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/file_io.h"
#include "base/machine_memory.h"
#include "tests/support/temp_dir.h"
#include "tests/support/unprivileged.h"

namespace {

namespace fs = std::filesystem;

// A run killed mid-save leaves its temporary; the next save beside it clears
// what is plainly such a leftover, and nothing else.
struct LeftoverCase {
  const char* entry;
  enum Kind { kFile, kLockedFile, kFolder, kLink } kind;
  bool removed;
};

std::string LeftoverName(const testing::TestParamInfo<LeftoverCase>& info) {
  static const char* const kKinds[] = {"File", "Locked", "Folder", "Link"};
  std::string name = kKinds[info.param.kind];
  for (const char c : std::string(info.param.entry)) {
    name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  }
  return name;
}

class StaleTemporaryTest : public testing::TestWithParam<LeftoverCase> {
 protected:
  TempDir dir_;
};

TEST_P(StaleTemporaryTest, NextSaveClearsOnlyUnlockedLeftoversOfItsOwnFile) {
  const LeftoverCase& c = GetParam();
  const fs::path entry = dir_.Path(c.entry);
  FileDescriptor holder(-1);
  switch (c.kind) {
    case LeftoverCase::kFile:
      WriteFile(entry, "half a base");
      break;
    case LeftoverCase::kLockedFile:
      // Another run still writing: it holds its temporary locked.
      WriteFile(entry, "being written");
      holder = FileDescriptor(::open(entry.c_str(), O_RDONLY | O_CLOEXEC));
      ASSERT_TRUE(holder.is_open());
      ASSERT_EQ(::flock(holder.get(), LOCK_EX | LOCK_NB), 0);
      break;
    case LeftoverCase::kFolder:
      fs::create_directory(entry);
      break;
    case LeftoverCase::kLink:
      WriteFile(dir_.Path("elsewhere"), "not ours");
      fs::create_symlink("elsewhere", entry);
      break;
  }

  ASSERT_FALSE(WriteFileAtomically(dir_.Path("base.rb"), "new", 0644));

  EXPECT_EQ(ReadFile(dir_.Path("base.rb")), "new");
  EXPECT_EQ(fs::exists(fs::symlink_status(entry)), !c.removed);
  if (c.kind == LeftoverCase::kLink) {
    EXPECT_EQ(ReadFile(dir_.Path("elsewhere")), "not ours");
  }
  // The save's own temporary is gone too.
  for (const std::string& name : Entries(dir_.path())) {
    if (name == c.entry) continue;
    EXPECT_TRUE(name == "base.rb" || name == "elsewhere") << name;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Leftovers, StaleTemporaryTest,
    testing::Values(
        LeftoverCase{"base.rb.tmp-Ab3xY9", LeftoverCase::kFile, true},
        LeftoverCase{"base.rb.tmp-000000", LeftoverCase::kFile, true},
        LeftoverCase{"base.rb.tmp-Ab3xY9", LeftoverCase::kLockedFile, false},
        LeftoverCase{"base.rb.tmp-Ab3xY", LeftoverCase::kFile, false},
        LeftoverCase{"base.rb.tmp-Ab3xY9z", LeftoverCase::kFile, false},
        LeftoverCase{"base.rb.tmp-Ab3.Y9", LeftoverCase::kFile, false},
        LeftoverCase{"other.rb.tmp-Ab3xY9", LeftoverCase::kFile, false},
        LeftoverCase{"xbase.rb.tmp-Ab3xY9", LeftoverCase::kFile, false},
        LeftoverCase{"base.rb.tmp-Ab3xY9", LeftoverCase::kFolder, false},
        LeftoverCase{"base.rb.tmp-Ab3xY9", LeftoverCase::kLink, false}),
    &LeftoverName);

// A save killed mid-write: while it ran its temporary was locked, so no
// other save took it for a leftover; once it is dead the next save clears it.
TEST(WriteFileAtomicallyTest, KilledSaveLeavesALockedTemporaryTheNextSaveClears) {
  TempDir dir;
  const fs::path path = dir.Path("base.rb");
  WriteFile(path, "old");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Large enough to be still writing when it is killed.
    WriteFileAtomically(path, std::string(size_t{1} << 30, 'x'), 0644);
    ::_exit(0);
  }
  // The temporary exists a moment before its lock is taken, so the probe
  // waits for the lock rather than looking once.
  fs::path temporary;
  bool wasLocked = false;
  for (int i = 0; i < 5000 && !wasLocked; ++i) {
    for (const std::string& name : Entries(dir.path())) {
      if (name.rfind("base.rb.tmp-", 0) == 0) temporary = dir.Path(name);
    }
    if (!temporary.empty()) {
      const FileDescriptor probe(
          ::open(temporary.c_str(), O_RDONLY | O_CLOEXEC));
      wasLocked =
          probe.is_open() && ::flock(probe.get(), LOCK_EX | LOCK_NB) != 0;
    }
    if (!wasLocked) ::usleep(1000);
  }
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_FALSE(temporary.empty()) << "the save never made its temporary";
  ASSERT_TRUE(WIFSIGNALED(status)) << "the save finished before the kill";
  EXPECT_TRUE(wasLocked);
  EXPECT_EQ(ReadFile(path), "old");
  EXPECT_TRUE(fs::exists(temporary));

  ASSERT_FALSE(WriteFileAtomically(path, "new", 0644));
  EXPECT_EQ(ReadFile(path), "new");
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"base.rb"});
}

// A streamed write: the pieces land in order, and the file is in place only
// once produce is done; a write that fails part-way (the file size limit
// stops root too) or a produce that throws leaves the old file whole and no
// temporary beside it.
TEST(WriteFileAtomicallyTest, StreamedFileIsReplacedOnlyWhenEveryPieceWasWritten) {
  TempDir dir;
  const fs::path path = dir.Path("base.rb");
  WriteFile(path, "old");
  ASSERT_FALSE(WriteFileAtomically(
      path,
      [&](FileAppender& file) {
        for (const char* piece : {"one ", "", "two ", "three"}) {
          EXPECT_EQ(ReadFile(path), "old");
          EXPECT_TRUE(file.Append(piece));
        }
        EXPECT_EQ(file.size(), 13u);
      },
      0644));
  EXPECT_EQ(ReadFile(path), "one two three");

  EXPECT_EQ(RunInChild([&]() -> std::string {
              ::signal(SIGXFSZ, SIG_IGN);
              const rlimit limit{5000, 5000};
              if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return "no limit";
              // What the appends gave: each one's result, then the size.
              std::string appends;
              const auto failure = WriteFileAtomically(
                  path,
                  [&](FileAppender& file) {
                    const std::string piece(3000, 'x');
                    for (const std::string_view bytes :
                         {std::string_view(piece), std::string_view(piece),
                          std::string_view("y")}) {
                      appends += file.Append(bytes) ? "+" : "-";
                    }
                    appends += " " + std::to_string(file.size());
                  },
                  0644);
              if (!failure) return "no failure";
              return std::string(failure->operation) + " " +
                     std::strerror(failure->error) + " " + appends;
            }),
            std::string("write ") + std::strerror(EFBIG) + " +-- 3000");
  EXPECT_EQ(ReadFile(path), "one two three");
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"base.rb"});

  EXPECT_THROW(WriteFileAtomically(
                   path,
                   [](FileAppender& file) {
                     file.Append("half");
                     throw std::runtime_error("ran out");
                   },
                   0644),
               std::runtime_error);
  EXPECT_EQ(ReadFile(path), "one two three");
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"base.rb"});
}

// What a load may take by default follows the process's own limits, not
// only the machine's memory.
TEST(MachineMemoryTest, FollowsTheProcessLimits) {
  const uint64_t machine = MachineMemoryBytes();
  EXPECT_GT(machine, uint64_t{64} << 20);
  for (const int resource : {RLIMIT_AS, RLIMIT_DATA}) {
    EXPECT_EQ(RunInChild([resource]() -> std::string {
                // Only read back: the child allocates nothing after this.
                rlimit tight{};
                if (::getrlimit(resource, &tight) != 0) return "getrlimit";
                tight.rlim_cur = rlim_t{48} << 20;
                if (::setrlimit(resource, &tight) != 0) return "setrlimit";
                return MachineMemoryBytes() == (uint64_t{48} << 20)
                           ? ""
                           : "the limit was not taken";
              }),
              "")
        << resource;
  }
}

}  // namespace
