// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_TESTS_SUPPORT_LOCAL_TIME_H_
#define VAZ_TESTS_SUPPORT_LOCAL_TIME_H_

#include <ctime>

// A moment given as local calendar time, the way the exchange names and
// dates its days.
inline std::time_t LocalTime(int year, int month, int day, int hour, int minute,
                             int second) {
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  local.tm_isdst = -1;
  return std::mktime(&local);
}

#endif  // VAZ_TESTS_SUPPORT_LOCAL_TIME_H_
