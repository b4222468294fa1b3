// SPDX-License-Identifier: GPL-3.0-or-later
// The one pass before a load: its parts, their records and arena bytes, and
// the decode that follows it, against the byte-by-byte oracle.

#include "storage/load_plan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/brain.h"
#include "engine/text_arena.h"
#include "storage/base_format.h"
#include "storage/brain_file.h"
#include "storage/load_limit.h"
#include "tests/storage/random_base.h"
#include "tests/storage/reference_format.h"
#include "tests/support/record_print.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text.h"

namespace {

// Clean or raw records, damaged every other round, with bytes before the
// first mark now and then; empty in some rounds.
std::string RandomContent(RandomBase& random, int round) {
  std::vector<CPhraseRecord> records(random.Next() % 50);
  for (CPhraseRecord& r : records)
    r = random.Next() % 4 == 0 ? random.Raw() : random.Clean();
  std::string content = base_format::EncodeRecords(records);
  if (round % 2 == 1) random.Damage(content);
  if (round % 5 == 0) content.insert(0, std::string(random.Next() % 100, 'x'));
  return content;
}

// The tally of records worked out field by field, apart from the decode.
RecordTally TallyOf(std::span<const CPhraseRecord> records) {
  RecordTally tally;
  for (const CPhraseRecord& r : records) {
    for (const FieldText* f : {&r.phrase, &r.exclude, &r.context, &r.picture,
                               &r.author, &r.answers}) {
      if (f->owned()) tally.ownedBytes += 8 + f->size() + 16;
    }
    tally.phraseBytes += r.phrase.size();
    tally.phraseItems += (r.phrase.size() + 1) / 2;
  }
  return tally;
}

// Each part starts a record and holds the records the oracle reads from it
// alone, in no more arena bytes than planned; the parts together hold the
// content's records.
TEST(LoadPlanTest, PartsStartRecordsAndHoldTheOraclesRecords) {
  RandomBase random(20270102);
  for (int round = 0; round < 200; ++round) {
    const std::string content = RandomContent(random, round);
    const size_t expected = reference::Decode(content).size();
    for (const unsigned parts : {1u, 2u, 3u, 7u, 64u}) {
      SCOPED_TRACE("round " + std::to_string(round) + ", " +
                   std::to_string(parts) + " parts");
      const base_format::LoadPlan plan = base_format::PlanLoad(content, parts);
      ASSERT_GE(plan.cuts.size(), 2u);
      ASSERT_LE(plan.Parts(), parts);
      ASSERT_EQ(plan.records.size(), plan.Parts());
      ASSERT_EQ(plan.arenaBytes.size(), plan.Parts());
      EXPECT_EQ(plan.cuts.front(), 0u);
      EXPECT_EQ(plan.cuts.back(), content.size());
      for (unsigned k = 0; k < plan.Parts(); ++k) {
        if (k > 0) {
          EXPECT_GT(plan.cuts[k], plan.cuts[k - 1]);
          EXPECT_EQ(base_format::NextRecordAt(content, plan.cuts[k]),
                    plan.cuts[k]);
        }
        const std::string part =
            content.substr(plan.cuts[k], plan.cuts[k + 1] - plan.cuts[k]);
        EXPECT_EQ(plan.records[k], reference::Decode(part).size())
            << "part " << k;
        TextArena texts;
        std::vector<CPhraseRecord> alone;
        base_format::DecodeInto(part, alone, texts);
        EXPECT_LE(texts.UsedBytes(), plan.arenaBytes[k]) << "part " << k;
      }
      EXPECT_EQ(plan.Records(), expected);
    }
  }
}

// Decoded along a plan of any number of parts: the oracle's records, and a
// tally that is what the records hold.
TEST(LoadPlanTest, DecodeAlongThePlanGivesTheOraclesRecordsAndTheirTally) {
  RandomBase random(1251);
  for (int round = 0; round < 200; ++round) {
    const std::string content = RandomContent(random, round);
    const std::vector<CPhraseRecord> expected = reference::Decode(content);
    for (const unsigned parts : {1u, 3u, 64u}) {
      SCOPED_TRACE("round " + std::to_string(round) + ", " +
                   std::to_string(parts) + " parts");
      const base_format::LoadPlan plan = base_format::PlanLoad(content, parts);
      TextArena texts;
      std::vector<CPhraseRecord> into = {{"|stale", "", "", "", "", "|old"}};
      RecordTally tally;
      tally.ownedBytes = 1;  // replaced, not added to
      const size_t count = base_format::DecodeInto(
          content, plan, into, texts, {.minSize = 20, .tally = &tally});
      ASSERT_EQ(count, expected.size());
      ASSERT_EQ(std::vector<CPhraseRecord>(
                    into.begin(), into.begin() + static_cast<long>(count)),
                expected);
      const RecordTally recount = TallyOf(std::span(into).first(count));
      EXPECT_EQ(tally.ownedBytes, recount.ownedBytes);
      EXPECT_EQ(tally.phraseBytes, recount.phraseBytes);
      EXPECT_EQ(tally.phraseItems, recount.phraseItems);
      EXPECT_EQ(RecordsFootprint(into, texts, tally),
                RecordsFootprint(into, texts));
    }
  }
}

// A plan of other bytes never lets the decode write past the records it
// counted: the decode stops and leaves no record behind.
TEST(LoadPlanTest, PlanOfFewerRecordsStopsTheDecode) {
  const std::vector<CPhraseRecord> three = {{"|a", "", "", "", "", "|b"},
                                            {"|c", "", "", "", "", "|d"},
                                            {"|e", "", "", "", "", "|f"}};
  const std::string few = base_format::EncodeRecords(std::span(three).first(1));
  const std::string many = base_format::EncodeRecords(three);
  const base_format::LoadPlan plan = base_format::PlanLoad(few, 1);
  base_format::LoadPlan stretched = plan;
  stretched.cuts.back() = many.size();
  TextArena texts;
  std::vector<CPhraseRecord> into;
  EXPECT_THROW(base_format::DecodeInto(many, stretched, into, texts),
               std::logic_error);
  EXPECT_TRUE(into.empty());
}

// The plan's check says what the check that reads the content says, at
// every limit around the footprint.
TEST(LoadPlanTest, PlanFitsIsDecodedFits) {
  RandomBase random(77);
  for (int round = 0; round < 100; ++round) {
    const std::string content = RandomContent(random, round);
    const uint64_t size = content.size();
    const uint64_t footprint = DecodedFootprint(content);
    const base_format::LoadPlan plan =
        base_format::PlanLoad(content, 1 + round % 5);
    for (const uint64_t limit :
         {uint64_t{0}, size - 1, size, size + footprint - 1, size + footprint,
          size + footprint + 1, UINT64_MAX}) {
      EXPECT_EQ(PlanFits(plan, size, limit), DecodedFits(content, limit))
          << "round " << round << ", limit " << limit;
    }
  }
}

// A load writes the texts over the file's bytes where they fit behind what
// it has read, and into an arena where they do not: every way that goes
// (many parts, texts in several stretches, repeated pictures, records of a
// mark or two whose headers outgrow them) gives the oracle's records, which
// stay whole once the file's memory has gone to them.
TEST(LoadPlanTest, LoadedOverTheFileTheRecordsAreTheOracles) {
  RandomBase random(29);
  TempDir dir;
  for (int round = 0; round < 24; ++round) {
    std::string content;
    if (round % 6 == 5) {
      // Large enough for several parts: raw, damaged and tiny records too.
      std::vector<CPhraseRecord> records(30000);
      for (CPhraseRecord& r : records) {
        const uint32_t pick = random.Next() % 8;
        r = pick == 0   ? random.Raw()
            : pick == 1 ? CPhraseRecord{"|a", "", "", "", "", "|b"}
                        : random.Clean();
      }
      content = base_format::EncodeRecords(records);
      if (round % 4 == 1) random.Damage(content);
    } else if (round % 6 == 4) {
      content.assign(random.Next() % 5000,
                     '\x01' - base_format::kScrambleOffset);
      for (size_t i = 1; i < content.size(); i += 2)
        content[i] = '\x0a' - base_format::kScrambleOffset;
    } else {
      content = RandomContent(random, round);
    }
    WriteFile(dir.Path("base.rb"), content);
    const std::vector<CPhraseRecord> expected = reference::Decode(content);
    CBrain brain;
    ASSERT_TRUE(LoadBase(brain, dir.Name("base.rb"), UINT64_MAX).loaded())
        << "round " << round;
    ASSERT_EQ(static_cast<size_t>(brain.recordCount), expected.size())
        << "round " << round;
    ASSERT_TRUE(
        std::equal(expected.begin(), expected.end(), brain.records.begin()))
        << "round " << round;
    // The texts count as many bytes as they do in an arena of their own.
    TextArena alone;
    std::vector<CPhraseRecord> decoded;
    base_format::DecodeInto(content, decoded, alone);
    EXPECT_EQ(brain.recordTexts.UsedBytes(), alone.UsedBytes())
        << "round " << round;
  }
}

}  // namespace
