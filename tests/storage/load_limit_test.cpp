// SPDX-License-Identifier: GPL-3.0-or-later
// Bases and updates too large for the memory a load may take are refused
// whole, before anything is decoded into the brain.

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/brain.h"
#include "storage/base_format.h"
#include "storage/brain_file.h"
#include "storage/load_limit.h"
#include "storage/update_merge.h"
#include "tests/storage/random_base.h"
#include "tests/support/record_print.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text.h"

namespace {

namespace fs = std::filesystem;

constexpr uint64_t kMiB = uint64_t{1} << 20;

// The plain stream of 0x01 0x0A pairs: each pair is a record of its own, so
// the records take some 150 times the file's bytes.
std::string PairsBase(size_t bytes) {
  std::string plain;
  for (size_t i = 0; i + 1 < bytes; i += 2) plain += "\x01\x0a";
  base_format::Scramble(plain);
  return plain;
}

std::string OrdinaryBase(int records) {
  std::vector<CPhraseRecord> list;
  for (int i = 0; i < records; ++i) {
    list.push_back({"|phrase" + std::to_string(i), "", "", "", " me",
                    "|answer number " + std::to_string(i)});
  }
  return base_format::EncodeRecords(list);
}

struct LimitCase {
  const char* name;
  std::string content;
  uint64_t limit;
  LoadStatus expected;
};

class LoadLimitTest : public testing::TestWithParam<LimitCase> {
 protected:
  TempDir dir_;
};

TEST_P(LoadLimitTest, BaseLoadsOnlyWhenItFitsAndNeverHalfWay) {
  const LimitCase& c = GetParam();
  WriteFile(dir_.Path("base.rb"), c.content);
  CBrain brain;
  brain.AppendRecord({"|kept", "", "", "", "", "|yes"});
  brain.baseFileSize = 9;
  brain.chosenIndex = 0;

  const LoadResult result = LoadBase(brain, dir_.Name("base.rb"), c.limit);

  EXPECT_EQ(result.status, c.expected);
  EXPECT_EQ(brain.chosenIndex, -1);
  if (c.expected == LoadStatus::kLoaded) {
    EXPECT_EQ(brain.baseFileSize, static_cast<int64_t>(c.content.size()));
    EXPECT_EQ(brain.recordCount,
              static_cast<int>(base_format::DecodeRecords(c.content).size()));
  } else {
    EXPECT_EQ(brain.recordCount, 1);
    EXPECT_EQ(brain.records[0].phrase, "|kept");
    EXPECT_EQ(brain.baseFileSize, 9);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Bases, LoadLimitTest,
    testing::Values(
        LimitCase{"PairsWithinALargeLimit", PairsBase(200000), 512 * kMiB,
                  LoadStatus::kLoaded},
        // 100,000 records of 192 bytes and more from a file of 200 KB.
        LimitCase{"PairsBeyondTheLimit", PairsBase(200000), 8 * kMiB,
                  LoadStatus::kTooLarge},
        LimitCase{"OrdinaryWithin", OrdinaryBase(2000), 8 * kMiB,
                  LoadStatus::kLoaded},
        LimitCase{"OrdinaryBeyond", OrdinaryBase(2000), 64 * 1024,
                  LoadStatus::kTooLarge},
        // The file alone is larger than the limit: refused before reading.
        LimitCase{"FileLargerThanTheLimit", std::string(4096, 'x'), 1024,
                  LoadStatus::kTooLarge},
        // An empty base still gets the array a load starts from.
        LimitCase{"EmptyFile", "", kMiB, LoadStatus::kLoaded},
        LimitCase{"EmptyFileBeyond", "", 1024, LoadStatus::kTooLarge}),
    [](const testing::TestParamInfo<LimitCase>& param) {
      return std::string(param.param.name);
    });

// A size beyond 32 bits: 4 GiB and 10 bytes, a sparse file that takes no
// room. Cut to 32 bits it would look like a base of 10 bytes.
TEST(LoadLimitSizeTest, SizeBeyond32BitsIsRefusedBeforeReading) {
  TempDir dir;
  const fs::path path = dir.Path("huge.rb");
  {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, (int64_t{1} << 32) + 10), 0);
    ::close(fd);
  }
  CBrain brain;
  brain.AppendRecord({"|kept", "", "", "", "", "|yes"});
  EXPECT_EQ(LoadBase(brain, dir.Name("huge.rb"), 1024 * kMiB).status,
            LoadStatus::kTooLarge);
  EXPECT_EQ(brain.recordCount, 1);
}

TEST(LoadLimitSizeTest, MissingAndUnreadableAreToldApart) {
  TempDir dir;
  fs::create_directory(dir.Path("folder.rb"));
  CBrain brain;
  EXPECT_EQ(LoadBase(brain, dir.Name("missing.rb"), kMiB).status,
            LoadStatus::kMissing);
  // A file where a folder of the path should be: no such base either, so a
  // save may go on to try to create it.
  WriteFile(dir.Path("plain"), "x");
  EXPECT_EQ(LoadBase(brain, dir.Name("plain/base.rb"), kMiB).status,
            LoadStatus::kMissing);
  const LoadResult folder = LoadBase(brain, dir.Name("folder.rb"), kMiB);
  EXPECT_EQ(folder.status, LoadStatus::kCannotRead);
  EXPECT_NE(folder.error, 0);
}

// The estimate is never below what the records of a real load take, and
// never above the bound worked out from the size alone.
TEST(LoadLimitSizeTest, FootprintCoversTheDecodedRecords) {
  TempDir dir;
  for (const std::string& content :
       {PairsBase(20000), OrdinaryBase(5000), std::string()}) {
    WriteFile(dir.Path("base.rb"), content);
    CBrain brain;
    ASSERT_TRUE(LoadBase(brain, dir.Name("base.rb"), UINT64_MAX).loaded());
    EXPECT_GE(DecodedFootprint(content), RecordsFootprint(brain))
        << content.size();
    EXPECT_LE(DecodedFootprint(content), FootprintBound(content.size()))
        << content.size();
  }
}

// Worked out in parts, as a large base is, the estimate is the one pass's
// over the whole content, wherever the parts fall.
TEST(LoadLimitSizeTest, FootprintInPartsIsTheOnePassFootprint) {
  RandomBase random(20261222);
  for (int round = 0; round < 200; ++round) {
    std::vector<CPhraseRecord> records(random.Next() % 40);
    for (CPhraseRecord& r : records) r = random.Clean();
    std::string content = base_format::EncodeRecords(records);
    if (round % 2 == 1) random.Damage(content);
    const uint64_t whole = DecodedFootprintInParts(content, 0, 1);
    for (const unsigned parts : {2u, 3u, 7u, 64u}) {
      EXPECT_EQ(DecodedFootprintInParts(content, 0, parts), whole)
          << "round " << round << ", " << parts << " parts";
    }
  }
}

// The quick check of the index's room says what the estimate says, at
// every room around it: its bound from the phrases' lengths is never below
// the estimate. Phrases of raw bytes give empty items and bars anywhere; a
// word in most records gives the common words' bits.
TEST(LoadLimitSizeTest, IndexFitsIsTheFootprintWithinRoom) {
  RandomBase random(20270102);
  for (int round = 0; round < 60; ++round) {
    std::vector<CPhraseRecord> records(random.Next() % 3000);
    for (size_t i = 0; i < records.size(); ++i) {
      records[i] = random.Clean();
      if (round % 3 == 1) records[i].phrase = random.Text(12);
      if (round % 3 == 2 && i % 4 != 0) records[i].phrase = "|common";
    }
    const uint64_t footprint = IndexFootprint(records);
    for (const uint64_t room :
         {uint64_t{0}, footprint - 1, footprint, footprint + 1, footprint * 2,
          footprint * 1000, UINT64_MAX}) {
      EXPECT_EQ(IndexFits(records, room), footprint <= room)
          << "round " << round << ", room " << room;
    }
  }
}

// The estimate worked out byte by byte, as the format reads: the oracle of
// the mark-to-mark scan.
uint64_t FootprintByteByByte(std::string_view content, size_t initialRecords) {
  using namespace base_format;
  // A text in one stretch: its bytes behind a header of at most 8 bytes.
  // In several: the first stretch so, the whole gathered in a string of up
  // to twice its length, and then in a heap block with the same header and
  // the allocator's 16 bytes.
  auto bytes = [](uint64_t length, bool joined) -> uint64_t {
    if (length == 0) return 0;
    return joined ? (length + 8) + 2 * length + (8 + length + 16) : length + 8;
  };
  uint64_t records = 0;
  uint64_t texts = 0;
  uint64_t length[6] = {};
  bool joined[6] = {};
  int current = -1;
  auto complete = [&] {
    for (int f = 0; f < 6; ++f) {
      texts += bytes(length[f], joined[f]);
      length[f] = 0;
      joined[f] = false;
    }
    ++records;
  };
  for (const char c : content) {
    const auto plain = static_cast<unsigned char>(c + kScrambleOffset);
    const unsigned char* const marks = reinterpret_cast<const unsigned char*>(
        "\x01\x02\x03\x04\x05\x0A");
    int mark = -1;
    for (int f = 0; f < 6; ++f) {
      if (plain == marks[f]) mark = f;
    }
    if (mark != -1) {
      if (mark == 0 && current == 5) complete();
      if (mark != current && length[mark] > 0) joined[mark] = true;
      current = mark;
      if (current != 3 && current != 4) ++length[current];
    } else if (current != -1) {
      ++length[current];
    }
  }
  complete();
  return std::max<uint64_t>(records, initialRecords) * 2 *
             sizeof(CPhraseRecord) +
         texts;
}

TEST(LoadLimitSizeTest, FootprintIsTheByteByByteFootprint) {
  RandomBase random(1251);
  for (int round = 0; round < 300; ++round) {
    std::vector<CPhraseRecord> records(random.Next() % 60);
    for (CPhraseRecord& r : records) {
      r = random.Next() % 4 == 0 ? random.Raw() : random.Clean();
    }
    std::string content = base_format::EncodeRecords(records);
    if (round % 2 == 1) random.Damage(content);
    // Bytes before the first mark count nowhere.
    if (round % 5 == 0) content.insert(0, std::string(random.Next() % 100, 'x'));
    const uint64_t expected = FootprintByteByByte(content, 3);
    for (const unsigned parts : {1u, 2u, 5u}) {
      ASSERT_EQ(DecodedFootprintInParts(content, 3, parts), expected)
          << "round " << round << ", " << parts << " parts";
    }
  }
}

class RecordingLog : public StatusLog {
 public:
  void AddStatusLine(const CString& text) override { lines.push_back(U(text)); }
  std::vector<std::string> lines;
};

// An update takes the same path: refused with its own line, the memory as
// it was; a downloaded copy is removed, since it could never be merged, a
// folder's file is left.
TEST(UpdateLimitTest, UpdateTooLargeIsRefusedWithItsOwnLine) {
  for (const bool downloaded : {true, false}) {
    TempDir dir;
    WriteFile(dir.Path("daily.rb"), PairsBase(200000));
    const CString name = dir.Name("daily.rb");
    CBrain target;
    target.AppendRecord({"|kept", "", "", "", " me", "|yes"});
    RecordingLog log;

    MergeUpdateFile(target, name, log, downloaded, 8 * kMiB);

    EXPECT_EQ(log.lines,
              (std::vector<std::string>{
                  "[Загрузка обновления (" + U(name) + ")...]",
                  "[Ошибка: Недостаточно памяти для файла обновления(" +
                      U(name) + ").]"}));
    EXPECT_EQ(target.recordCount, 1);
    EXPECT_EQ(target.records[0].author, " me");
    EXPECT_EQ(fs::exists(dir.Path("daily.rb")), !downloaded);
  }
}

TEST(UpdateLimitTest, UpdateThatFitsIsMerged) {
  TempDir dir;
  WriteFile(dir.Path("daily.rb"), OrdinaryBase(100));
  CBrain target;
  RecordingLog log;
  MergeUpdateFile(target, dir.Name("daily.rb"), log, true, 64 * kMiB);
  EXPECT_EQ(target.recordCount, 100);
  EXPECT_EQ(log.lines.size(), 2u);
}

}  // namespace
