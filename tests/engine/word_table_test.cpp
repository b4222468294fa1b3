// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/word_table.h"

#include <gtest/gtest.h>

#include <string>

// Ids count up in the order words first come, through the table's growth,
// and every word, the empty one included, is found again with its text.
TEST(WordTableTest, KeepsIdsAndTextsAsItGrows) {
  WordTable table;
  EXPECT_EQ(table.Find("a"), WordTable::kNone);
  bool added = false;
  EXPECT_EQ(table.FindOrAdd("", &added), 0u);
  EXPECT_TRUE(added);
  constexpr int kWords = 20000;
  for (int i = 1; i < kWords; ++i) {
    ASSERT_EQ(table.FindOrAdd("w" + std::to_string(i), &added),
              static_cast<uint32_t>(i));
    ASSERT_TRUE(added);
  }
  EXPECT_EQ(table.FindOrAdd("w17", &added), 17u);
  EXPECT_FALSE(added);
  ASSERT_EQ(table.size(), static_cast<size_t>(kWords));
  EXPECT_EQ(table.Find(""), 0u);
  EXPECT_EQ(table.Text(0), "");
  for (int i = 1; i < kWords; ++i) {
    ASSERT_EQ(table.Find("w" + std::to_string(i)), static_cast<uint32_t>(i));
    ASSERT_EQ(table.Text(static_cast<uint32_t>(i)), "w" + std::to_string(i));
  }
  EXPECT_EQ(table.Find("w" + std::to_string(kWords)), WordTable::kNone);
  EXPECT_EQ(table.Find("w1 "), WordTable::kNone);
}
