// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_TESTS_SUPPORT_BRAIN_STATE_H_
#define VAZ_TESTS_SUPPORT_BRAIN_STATE_H_

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/brain.h"

// Every member of the brain that a search, a lesson or a load can change,
// compared between two brains: the records in use, the conversation, the
// choice, the authors, the picture index and the pad.
inline void ExpectSameBrainState(const CBrain& actual, const CBrain& expected,
                                 const std::string& where) {
  SCOPED_TRACE(where);
  ASSERT_EQ(actual.recordCount, expected.recordCount);
  for (int i = 0; i < expected.recordCount; ++i) {
    ASSERT_EQ(actual.records[static_cast<size_t>(i)], expected.records[static_cast<size_t>(i)])
        << "record " << i;
  }
  EXPECT_EQ(actual.recentInputs, expected.recentInputs);
  EXPECT_EQ(actual.contextDepth, expected.contextDepth);
  EXPECT_EQ(actual.chosenIndex, expected.chosenIndex);
  EXPECT_EQ(actual.lastAuthor, expected.lastAuthor);
  EXPECT_EQ(actual.previousAuthor, expected.previousAuthor);
  EXPECT_EQ(actual.pictureCount, expected.pictureCount);
  EXPECT_EQ(std::vector<int>(actual.pictureIndex.begin(),
                             actual.pictureIndex.begin() + actual.pictureCount),
            std::vector<int>(expected.pictureIndex.begin(),
                             expected.pictureIndex.begin() + expected.pictureCount));
  EXPECT_EQ(actual.galleryCursor, expected.galleryCursor);
  EXPECT_EQ(actual.board.cells, expected.board.cells);
  EXPECT_EQ(actual.board.lineCount, expected.board.lineCount);
}

#endif  // VAZ_TESTS_SUPPORT_BRAIN_STATE_H_
