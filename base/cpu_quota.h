// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_BASE_CPU_QUOTA_H_
#define VAZ_BASE_CPU_QUOTA_H_

#include <string>

// The CPU time a control group allows its processes, as whole cores: a
// container given two cores' worth of time on a fifteen-core machine still
// sees fifteen cores in its affinity mask, and twelve threads there take
// turns on two cores' time slices.

// Cores' worth of time the quotas of the process's control group and of
// every group above it allow, rounded up, at least 1; 0 when none sets a
// quota or the groups cannot be read. cgroupFile is what /proc/self/cgroup
// holds, mountInfoFile what /proc/self/mountinfo holds; both control group
// versions are read (cpu.max, cpu.cfs_quota_us over cpu.cfs_period_us).
unsigned CpuQuotaCores(const std::string& cgroupFile,
                       const std::string& mountInfoFile);

// The same for this process.
unsigned CpuQuotaCores();

#endif  // VAZ_BASE_CPU_QUOTA_H_
