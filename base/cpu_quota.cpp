// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/cpu_quota.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Where one control group hierarchy is mounted: the folder, and the group
// of the hierarchy that folder shows (not "/" inside some containers).
struct Mount {
  fs::path point;
  std::string root;
  bool found = false;
};

// The hierarchy of each version that holds the cpu controller: cgroup2,
// and the version 1 mount whose options name "cpu".
struct Mounts {
  Mount unified;
  Mount cpu;
};

bool HasWord(const std::string& list, const std::string& word) {
  std::istringstream words(list);
  std::string item;
  while (std::getline(words, item, ',')) {
    if (item == word) return true;
  }
  return false;
}

// A mountinfo line: id parent device root point options [tags] - type
// source super-options.
Mounts ReadMounts(const std::string& file) {
  Mounts mounts;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string id, parent, device, root, point, field;
    if (!(fields >> id >> parent >> device >> root >> point)) continue;
    while (fields >> field && field != "-") {
    }
    std::string type, source, options;
    if (!(fields >> type >> source >> options)) continue;
    Mount* mount = nullptr;
    if (type == "cgroup2") mount = &mounts.unified;
    if (type == "cgroup" && HasWord(options, "cpu")) mount = &mounts.cpu;
    if (mount != nullptr && !mount->found) *mount = Mount{point, root, true};
  }
  return mounts;
}

// The folder of a group in a hierarchy, "" when the mount does not show it.
fs::path GroupFolder(const Mount& mount, const std::string& group) {
  if (!mount.found) return {};
  std::string rest = group;
  if (mount.root != "/") {
    if (group.compare(0, mount.root.size(), mount.root) != 0) return {};
    rest = group.substr(mount.root.size());
  }
  const fs::path below = fs::path(rest).relative_path();
  return below.empty() ? mount.point : mount.point / below;
}

// Cores' worth of quota over period, rounded up; 0 for no quota.
unsigned CoresOf(int64_t quota, int64_t period) {
  if (quota <= 0 || period <= 0) return 0;
  return static_cast<unsigned>(
      std::max<int64_t>(1, (quota + period - 1) / period));
}

// cpu.max: "max 100000" or "200000 100000".
unsigned UnifiedCores(const fs::path& folder) {
  std::ifstream in(folder / "cpu.max");
  std::string quota;
  int64_t period = 0;
  if (!(in >> quota >> period) || quota == "max") return 0;
  try {
    return CoresOf(std::stoll(quota), period);
  } catch (const std::exception&) {
    return 0;
  }
}

// cpu.cfs_quota_us (-1 for none) over cpu.cfs_period_us.
unsigned VersionOneCores(const fs::path& folder) {
  std::ifstream quotaFile(folder / "cpu.cfs_quota_us");
  std::ifstream periodFile(folder / "cpu.cfs_period_us");
  int64_t quota = 0;
  int64_t period = 0;
  if (!(quotaFile >> quota) || !(periodFile >> period)) return 0;
  return CoresOf(quota, period);
}

// The least quota of the group and the groups above it, up to the mount.
unsigned LeastOnTheWayUp(fs::path folder, const fs::path& top,
                         unsigned (*cores)(const fs::path&)) {
  unsigned least = 0;
  for (;;) {
    const unsigned here = cores(folder);
    if (here != 0) least = least == 0 ? here : std::min(least, here);
    if (folder == top || !folder.has_relative_path() ||
        folder.parent_path() == folder)
      break;
    folder = folder.parent_path();
  }
  return least;
}

}  // namespace

unsigned CpuQuotaCores(const std::string& cgroupFile,
                       const std::string& mountInfoFile) {
  const Mounts mounts = ReadMounts(mountInfoFile);
  std::ifstream in(cgroupFile);
  std::string line;
  unsigned least = 0;
  auto take = [&least](unsigned cores) {
    if (cores != 0) least = least == 0 ? cores : std::min(least, cores);
  };
  // A line: hierarchy-id:controllers:group; the unified one is "0::group".
  while (std::getline(in, line)) {
    const size_t first = line.find(':');
    const size_t second =
        first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const std::string group = line.substr(second + 1);
    if (controllers.empty()) {
      const fs::path folder = GroupFolder(mounts.unified, group);
      if (!folder.empty())
        take(LeastOnTheWayUp(folder, mounts.unified.point, UnifiedCores));
    } else if (HasWord(controllers, "cpu")) {
      const fs::path folder = GroupFolder(mounts.cpu, group);
      if (!folder.empty())
        take(LeastOnTheWayUp(folder, mounts.cpu.point, VersionOneCores));
    }
  }
  return least;
}

unsigned CpuQuotaCores() {
  return CpuQuotaCores("/proc/self/cgroup", "/proc/self/mountinfo");
}
