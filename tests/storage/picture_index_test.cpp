// SPDX-License-Identifier: GPL-3.0-or-later
// The picture index built on several threads lists exactly what the brain's
// own one-thread rebuild lists.

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/brain.h"
#include "storage/base_format.h"
#include "storage/picture_index.h"

namespace {

// Records whose pictures come from a small pool, so that repeats are
// common, near and far apart; some pool pictures differ in one cell only,
// and some records have none.
std::vector<CPhraseRecord> RandomRecords(std::mt19937& random, size_t count) {
  std::vector<CString> pool;
  const size_t poolSize = 1 + random() % 40;
  for (size_t p = 0; p < poolSize; ++p) {
    CString picture(609, '0');
    if (p > 0 && random() % 3 == 0) {
      picture = pool[random() % p];
      picture[random() % picture.size()] ^= 1;  // '0' <-> '1'
    } else {
      for (char& c : picture) c = random() % 5 == 0 ? '1' : '0';
    }
    if (random() % 8 == 0) picture.resize(random() % 609);  // shorter texts too
    pool.push_back(picture);
  }
  std::vector<CPhraseRecord> records(count);
  const auto emptyShare = static_cast<unsigned>(random() % 10);
  for (CPhraseRecord& r : records) {
    if (random() % 10 >= emptyShare) r.picture = pool[random() % pool.size()];
  }
  return records;
}

std::vector<int> Oracle(const std::vector<CPhraseRecord>& records,
                        int recordCount) {
  CBrain brain;
  brain.records = records;
  brain.recordCount = recordCount;
  brain.RebuildPictureIndex();
  EXPECT_EQ(brain.pictureCount, static_cast<int>(brain.pictureIndex.size()));
  return brain.pictureIndex;
}

TEST(PictureIndexTest, EveryCutGivesTheOneThreadIndex) {
  std::mt19937 random(12);
  for (int round = 0; round < 60; ++round) {
    const size_t count = random() % (round < 10 ? 8 : 3000);
    const std::vector<CPhraseRecord> records = RandomRecords(random, count);
    const std::vector<int> expected =
        Oracle(records, static_cast<int>(count));
    for (const unsigned parts : {1u, 2u, 3u, 7u, 8u, 64u}) {
      ASSERT_EQ(FirstOfEachPictureInParts(records, parts), expected)
          << "round " << round << ", " << count << " records, " << parts
          << " parts";
    }
    ASSERT_EQ(FirstOfEachPicture(records), expected) << "round " << round;
  }
}

TEST(PictureIndexTest, BrainRebuildCountsOnlyRecordsInUseAndResetsTheCursor) {
  std::mt19937 random(7);
  // Large enough for several threads.
  const std::vector<CPhraseRecord> records = RandomRecords(random, 100000);
  for (const int recordCount : {0, 1, 54321, 100000, 250000, -3}) {
    CBrain brain;
    brain.records = records;
    brain.recordCount = recordCount;
    brain.galleryCursor = 5;
    brain.pictureIndex = {1, 2, 3};
    brain.SetPictureIndex(FirstOfEachPicture(brain.RecordsInUse()));
    EXPECT_EQ(brain.pictureIndex, Oracle(records, recordCount)) << recordCount;
    EXPECT_EQ(brain.pictureCount, static_cast<int>(brain.pictureIndex.size()));
    EXPECT_EQ(brain.galleryCursor, 0);
  }
}

// The decoder notes the pictures on its threads; the index from its notes
// is the one-thread index of the records it decoded.
TEST(PictureIndexTest, NotesOfTheDecoderGiveTheOneThreadIndex) {
  std::mt19937 random(1609);
  for (const size_t count : {size_t{1}, size_t{50}, size_t{40000}}) {
    std::vector<CPhraseRecord> records = RandomRecords(random, count);
    for (CPhraseRecord& r : records) {
      r.phrase = "|a";
      r.answers = "|b";
    }
    const std::string content = base_format::EncodeRecords(records);
    TextArena texts;
    std::vector<CPhraseRecord> decoded;
    base_format::PictureNotes notes;
    const size_t decodedCount =
        base_format::DecodeInto(content, decoded, texts, {.minSize = 300, .pictures = &notes});
    ASSERT_EQ(decodedCount, count);
    if (count == 40000) {
      EXPECT_GT(notes.size(), 1u) << "one part only";
    }
    EXPECT_EQ(FirstOfEachNotedPicture(std::span(decoded).first(decodedCount),
                                      notes),
              Oracle(records, static_cast<int>(count)))
        << count;
  }
}

}  // namespace
