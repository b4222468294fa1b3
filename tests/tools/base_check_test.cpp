// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/base_check.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "storage/base_format.h"
#include "tests/support/text.h"

namespace {

// Builds a small base in memory, encodes it, damages the bytes and looks at what FindDamage
// reports for them. Base gives three records that together fill every field, Check decodes the
// same bytes it hands to FindDamage, and Plain makes bytes to splice in. Offsets are worked out
// from the encoded sizes, so the expected places follow the records when these are edited.
std::vector<CPhraseRecord> Base() {
  CPhraseRecord a{W("|как|дела"),         "", W("|привет"), "", W(" Вася"),
                  W("|Хорошо.|Так себе.")};
  CPhraseRecord b{W("|рисуй"), W("|не"), "", CString(609, '1'), "", W("|Вот.")};
  CPhraseRecord c{W("|пока"), "", "", "", W("Петя"), W("|До встречи.")};
  return {a, b, c};
}

std::optional<BaseDamage> Check(const std::string& content) {
  return FindDamage(content, base_format::DecodeRecords(content));
}

// Runs a copy through Scramble, so a case can write a byte as the format reads it and splice it in
// as the file stores it.
std::string Plain(std::string bytes) {
  base_format::Scramble(bytes);
  return bytes;
}

TEST(BaseCheck, TheProgramsOwnBasesAreWhole) {
  EXPECT_FALSE(Check(base_format::EncodeRecords(Base())));
  EXPECT_FALSE(
      Check(base_format::EncodeRecords(std::vector<CPhraseRecord>{Base()[0]})));
}

TEST(BaseCheck, DamageIsFoundWhereItIs) {
  const std::string whole = base_format::EncodeRecords(Base());
  const size_t second =
      base_format::EncodeRecords(std::vector<CPhraseRecord>{Base()[0]}).size();
  // The picture begins after the second record's phrase and exclude list.
  const size_t picture =
      second + Base()[1].phrase.size() + Base()[1].exclude.size() + 1;
  // Each case damages a fresh copy of the whole base. A record that falls short is reported at its
  // start: both cuts and the 608-cell picture give the record's first byte, not the byte changed.
  struct Case {
    const char* name;
    std::function<std::string(std::string)> damage;
    size_t offset;
    int record;
    const char* what;
  };
  const Case cases[] = {
      {"empty", [](std::string) { return std::string(); }, 0, 0, "пуст"},
      {"foreign bytes first", [](std::string s) { return Plain("MZ") + s; }, 0,
       0, "не база"},
      {"cut inside the picture",
       [&](std::string s) { return s.substr(0, picture + 100); }, second, 1,
       "без ответа"},
      {"picture short of cells",
       [&](std::string s) { return s.erase(picture + 5, 1); }, second, 1,
       "609"},
      {"a letter became the author mark",
       [&](std::string s) {
         // Here the changed byte itself is reported, two past the record's start: the mark and one
         // letter stand before it.
         s[second + 2] = Plain("\x05")[0];
         return s;
       },
       second + 2, 1, "не в том порядке"},
      {"cut before the last answers",
       [&](std::string s) { return s.substr(0, s.size() - 13); },
       whole.size() - Base()[2].phrase.size() - Base()[2].author.size() -
           Base()[2].answers.size() - 1,
       2, "без ответа"},
  };
  for (const Case& c : cases) {
    const auto damage = Check(c.damage(whole));
    ASSERT_TRUE(damage) << c.name;
    EXPECT_EQ(damage->offset, c.offset) << c.name;
    EXPECT_EQ(damage->record, c.record) << c.name;
    EXPECT_NE(damage->what.find(c.what), std::string::npos)
        << c.name << ": " << damage->what;
  }
}

}  // namespace
