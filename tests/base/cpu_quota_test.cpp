// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/cpu_quota.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// A control group tree in a temporary folder, with the /proc/self files
// that point into it: the unified hierarchy mounted at unified/, version 1's
// cpu controller at cpu,cpuacct/ (shown from the group /docker, as inside
// some containers), and a decoy version 1 mount without it.
class CpuQuotaTest : public ::testing::Test {
 protected:
  // The mount points are absolute paths in this test's own folder, so the table is written anew
  // for each test. The lines carry no tag, shared:9 or master:3 before the lone dash, so the
  // fields after it sit at varying positions.
  void SetUp() override {
    std::ofstream(Path("mountinfo"))
        << "22 1 0:20 / /proc rw - proc proc rw\n"
        << "30 22 0:26 / " << Path("unified")
        << " rw,nosuid shared:9 - cgroup2 cgroup2 rw,nsdelegate\n"
        << "31 22 0:27 / " << Path("memory")
        << " rw - cgroup cgroup rw,memory\n"
        << "32 22 0:28 /docker " << Path("cpu,cpuacct")
        << " rw master:3 - cgroup cgroup rw,cpu,cpuacct\n";
  }
  std::string Path(const std::string& name) const {
    return dir_.Path(name).string();
  }
  void Write(const std::string& name, const std::string& text) const {
    // An ofstream creates no folders, so the parents have to exist first.
    fs::create_directories(dir_.Path(name).parent_path());
    std::ofstream(dir_.Path(name)) << text;
  }
  // Replaces only the membership file; quota files from earlier writes stay, so one test can ask
  // about several groups over the same tree.
  unsigned Cores(const std::string& cgroup) const {
    Write("cgroup", cgroup);
    return CpuQuotaCores(Path("cgroup"), Path("mountinfo"));
  }

  TempDir dir_;
};

// Cores are quota over period, rounded up: 150000 / 100000 gives 2. With a quota on both levels
// the smaller ratio counts, not the smaller number: 200000 / 50000 is 4, below the parent's
// 1600000 / 100000, which is 16.
TEST_F(CpuQuotaTest, TheUnifiedQuotaRoundsUpAndTheLeastOnTheWayUpHolds) {
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> files;  // under unified/
    unsigned expected;
  };
  const Case cases[] = {
      {"no cpu.max anywhere", {}, 0},
      {"no quota", {{"app/cpu.max", "max 100000\n"}}, 0},
      {"two cores", {{"app/cpu.max", "200000 100000\n"}}, 2},
      {"a core and a half rounds up", {{"app/cpu.max", "150000 100000\n"}}, 2},
      {"a tenth of a core is still one",
       {{"app/cpu.max", "10000 100000\n"}},
       1},
      {"the parent's tighter quota",
       {{"app/cpu.max", "800000 100000\n"}, {"cpu.max", "300000 100000\n"}},
       3},
      {"the parent's looser quota",
       {{"app/cpu.max", "200000 50000\n"}, {"cpu.max", "1600000 100000\n"}},
       4},
      {"garbage is no quota", {{"app/cpu.max", "lots\n"}}, 0},
  };
  for (const Case& c : cases) {
    // Without this the parent's cpu.max from the looser case would still be there for the garbage
    // case, which expects 0.
    fs::remove_all(Path("unified"));
    fs::create_directories(Path("unified") + "/app");
    for (const auto& [name, text] : c.files) Write("unified/" + name, text);
    EXPECT_EQ(Cores("0::/app\n"), c.expected) << c.name;
  }
}

TEST_F(CpuQuotaTest, VersionOneQuotaIsReadFromTheCpuHierarchyBelowItsRoot) {
  // The group /docker/box is shown at the mount point itself plus "box".
  Write("cpu,cpuacct/box/cpu.cfs_quota_us", "250000\n");
  Write("cpu,cpuacct/box/cpu.cfs_period_us", "100000\n");
  // A decoy: taken into the minimum, it would give 1 instead of the 3 that 250000 / 100000 rounds
  // up to.
  Write("memory/box/cpu.cfs_quota_us", "100000\n");
  Write("memory/box/cpu.cfs_period_us", "100000\n");
  const std::string lines = "5:memory:/docker/box\n3:cpu,cpuacct:/docker/box\n";
  EXPECT_EQ(Cores(lines), 3u);
  Write("cpu,cpuacct/box/cpu.cfs_quota_us", "-1\n");
  EXPECT_EQ(Cores(lines), 0u) << "-1 is no quota";
  // A group the mount does not show.
  EXPECT_EQ(Cores("3:cpu,cpuacct:/elsewhere/box\n"), 0u);
}

TEST_F(CpuQuotaTest, BothVersionsTogetherGiveTheLeast) {
  Write("unified/app/cpu.max", "400000 100000\n");
  // The group /docker is the root of this mount, so its files lie directly at the mount point.
  Write("cpu,cpuacct/cpu.cfs_quota_us", "100000\n");
  Write("cpu,cpuacct/cpu.cfs_period_us", "100000\n");
  EXPECT_EQ(Cores("3:cpu,cpuacct:/docker\n0::/app\n"), 1u);
  // The version 1 files are still on disk, but no membership line leads to them now, which leaves
  // 400000 / 100000.
  EXPECT_EQ(Cores("0::/app\n"), 4u);
}

TEST_F(CpuQuotaTest, UnreadableFilesMeanNoQuota) {
  EXPECT_EQ(CpuQuotaCores(Path("none"), Path("mountinfo")), 0u);
  // A valid quota of two cores, so the zeros below come from the missing mount table and the
  // malformed line, not from an empty tree.
  Write("unified/app/cpu.max", "200000 100000\n");
  Write("cgroup", "0::/app\n");
  EXPECT_EQ(CpuQuotaCores(Path("cgroup"), Path("none")), 0u);
  EXPECT_EQ(Cores("not a line\n"), 0u);
}

}  // namespace
