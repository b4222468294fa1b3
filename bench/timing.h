// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_BENCH_TIMING_H_
#define VAZ_BENCH_TIMING_H_

// The clock and the summaries the hand-written benches report with.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double Milliseconds(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// The value a fraction (0 the least, 1 the most) of the way up values.
inline double Percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t at = std::min(values.size() - 1,
                             static_cast<size_t>(fraction * static_cast<double>(values.size())));
  return values[at];
}

}  // namespace bench

#endif  // VAZ_BENCH_TIMING_H_
