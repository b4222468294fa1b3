// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/export_reader.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "storage/base_format.h"
#include "tools/base_check.h"

namespace {

// Records the writer makes, now and then with a fault FindDamage names.
std::vector<CPhraseRecord> RandomRecords(std::mt19937& random) {
  std::vector<CPhraseRecord> records;
  const int count = 1 + static_cast<int>(random() % 5);
  for (int i = 0; i < count; ++i) {
    CPhraseRecord r;
    r.phrase = "|" + std::string(1 + random() % 3,
                                 static_cast<char>('a' + random() % 4));
    if (random() % 3 == 0) r.context = "|c";
    if (random() % 4 == 0) r.picture = std::string(random() % 8 ? 609 : 5, '1');
    r.author = random() % 2 ? " u" : "";
    r.answers = random() % 9 ? "|" + std::to_string(random() % 50) : "";
    records.push_back(r);
  }
  return records;
}

// The streaming reader against the whole-file check and decoder, on whole
// and damaged files fed in pieces of every size.
TEST(ExportReader, AgreesWithTheWholeFileCheckHoweverTheFileIsCut) {
  std::mt19937 random(26);
  for (int round = 0; round < 3000; ++round) {
    std::string content = base_format::EncodeRecords(RandomRecords(random));
    switch (random() % 4) {
      case 0:
        break;
      case 1:
        if (!content.empty())
          content[random() % content.size()] ^=
              static_cast<char>(1 + random() % 255);
        break;
      case 2:
        content.resize(random() % (content.size() + 1));
        break;
      case 3:
        content.insert(random() % (content.size() + 1), 1,
                       static_cast<char>(random() % 256));
        break;
    }
    const std::vector<CPhraseRecord> decoded =
        base_format::DecodeRecords(content);
    const auto expected = FindDamage(content, decoded);

    std::vector<CPhraseRecord> read;
    ExportReader reader(
        [&](const CPhraseRecord& r) {
          read.push_back(r);
          return true;
        },
        size_t{1} << 20);
    const size_t piece = 1 + random() % 9;
    bool whole = true;
    for (size_t at = 0; whole && at < content.size(); at += piece) {
      whole = reader.Feed(std::string_view(content).substr(at, piece));
    }
    if (whole) whole = reader.Finish();

    ASSERT_EQ(whole, !expected.has_value()) << "round " << round;
    if (whole) {
      EXPECT_EQ(read, decoded) << "round " << round;
    } else {
      ASSERT_TRUE(reader.damage().has_value());
      EXPECT_EQ(reader.damage()->offset, expected->offset) << "round " << round;
      EXPECT_EQ(reader.damage()->record, expected->record) << "round " << round;
    }
  }
}

TEST(ExportReader, ARecordLargerThanTheLimitStopsTheReading) {
  CPhraseRecord big{"|a", "", "", "", " u", "|" + std::string(5000, 'x')};
  const std::string content = base_format::EncodeRecords(std::vector{big});
  int records = 0;
  ExportReader reader([&](const CPhraseRecord&) { return ++records, true; },
                      4096);
  EXPECT_FALSE(reader.Feed(content));
  EXPECT_TRUE(reader.tooLarge());
  EXPECT_FALSE(reader.damage().has_value());
  // The raw bytes and the field, each at most twice the limit.
  EXPECT_LE(reader.pendingBytes(), 4 * 4096u);
  EXPECT_EQ(records, 0);
}

}  // namespace
