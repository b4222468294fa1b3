// SPDX-License-Identifier: GPL-3.0-or-later
#include "storage/round_trip.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "storage/base_format.h"
#include "tests/storage/random_base.h"

namespace {

// The answer is what a save and a load do with the records, for clean
// records and for records each broken in one way a base's layout cannot
// keep (or can: at the first or the last record), on one thread and on
// several.
TEST(RoundTripTest, TellsWhatASaveAndALoadGiveBack) {
  const std::vector<std::function<void(CPhraseRecord&)>> breaks = {
      [](CPhraseRecord& r) { r.phrase = ""; },
      [](CPhraseRecord& r) { r.phrase = "no bar"; },
      [](CPhraseRecord& r) { r.exclude = "x|y"; },
      [](CPhraseRecord& r) { r.context = "x"; },
      [](CPhraseRecord& r) { r.answers = ""; },
      [](CPhraseRecord& r) { r.answers = "x"; },
      [](CPhraseRecord& r) { r.picture = "0|1"; },
      [](CPhraseRecord& r) { r.author = " a|b"; },
      [](CPhraseRecord& r) { r.context = r.context.str() + "|a\x03" + "b"; },
      [](CPhraseRecord& r) { r.answers = r.answers.str() + "\x0A"; },
      [](CPhraseRecord& r) { r.author = " \x01"; },
  };
  RandomBase random(17);
  for (int round = 0; round < 600; ++round) {
    const size_t count = round % 50 == 0 ? 30000 : 1 + random.Next() % 6;
    std::vector<CPhraseRecord> records;
    for (size_t i = 0; i < count; ++i) records.push_back(random.Clean());
    if (round % 7 == 6) {
      records[random.Next() % count] = random.Raw();
    } else if (round % 4 != 0) {
      breaks[random.Next() % breaks.size()](records[random.Next() % count]);
    }
    const bool back = base_format::DecodeRecords(base_format::EncodeRecords(records)) == records;
    ASSERT_EQ(ReadBackUnchanged(records), back) << "round " << round;
  }
}

}  // namespace
