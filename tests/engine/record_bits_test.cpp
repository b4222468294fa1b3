// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/record_bits.h"

#include <gtest/gtest.h>

#include <random>
#include <algorithm>
#include <string>
#include <vector>

namespace {

struct Posted {
  int record;
};

// The bits of random sets of records, from one in a thousand to all of
// them, built and then set further as records are taught, answer for
// every record (and past the last) exactly as the set itself does: kept as
// a row for a base small enough, as chunks or as a row by their sizes for
// one of millions.
TEST(RecordBitsTest, EveryRecordAnswersAsItsSetDoes) {
  struct Case {
    int records;
    unsigned perThousand;  // chance a record is posted
    int taught;            // records appended after the build
  };
  const Case cases[] = {{0, 0, 40},       {1, 1000, 0},     {17, 500, 17},
                        {5000, 1, 3000},  {40000, 10, 2000}, {40000, 90, 0},
                        {70000, 400, 500}, {9000, 1000, 100}, {100000, 3, 100000},
                        {3000000, 1, 20000}, {3000000, 12, 0}, {2500000, 600, 1000}};
  std::mt19937 random(7);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.records) + " records, " + std::to_string(c.perThousand));
    std::vector<bool> posted;
    std::vector<Posted> list;
    for (int r = 0; r < c.records; ++r) {
      posted.push_back(random() % 1000 < c.perThousand);
      if (posted.back()) list.push_back({r});
    }
    RecordBits bits;
    bits.Build(list, static_cast<size_t>(c.records));
    ASSERT_FALSE(bits.empty());
    EXPECT_EQ(bits.Chunks(), RecordBits::AsRow(RecordBits::ChunksOf(list), c.records)
                                 ? 0
                                 : RecordBits::ChunksOf(list));
    EXPECT_EQ(bits.MemoryBytes(),
              RecordBits::BytesFor(RecordBits::ChunksOf(list), static_cast<size_t>(c.records)));
    EXPECT_LE(bits.MemoryBytes(), RecordBits::MostBytes(static_cast<size_t>(c.records)));
    const int total = c.records + c.taught;
    for (int r = c.records; r < total; ++r) {
      posted.push_back(random() % 1000 < c.perThousand);
      if (posted.back()) bits.Set(r);
    }
    EXPECT_EQ(bits.Count(), static_cast<size_t>(std::count(posted.begin(), posted.end(), true)));
    for (int r = 0; r < total + 100; ++r) {
      ASSERT_EQ(bits.Bit(r), r < total && posted[static_cast<size_t>(r)] ? 1u : 0u) << r;
    }
  }
}

}  // namespace
