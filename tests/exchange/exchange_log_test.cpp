// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange/exchange_log.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

// A new log starts at index -1, and each added line raises the index by one and reaches the
// callback with its zero-based position: 0 for "[one]", 1 for "[two]".
TEST(ExchangeLogTest, AppendsAndMirrorsEachLine) {
  std::vector<std::pair<CString, int>> mirrored;
  ExchangeLog log([&](const CString& text, int index) {
    mirrored.emplace_back(text, index);
  });
  EXPECT_EQ(log.m_nLogIndex, -1);
  log.AddStatusLine("[one]");
  log.AddStatusLine("[two]");
  EXPECT_EQ(log.Lines(), (std::vector<CString>{"[one]", "[two]"}));
  EXPECT_EQ(log.m_nLogIndex, 1);
  EXPECT_EQ(mirrored,
            (std::vector<std::pair<CString, int>>{{"[one]", 0}, {"[two]", 1}}));
}

}  // namespace
