// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/record_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/record_print.h"
#include "tests/support/text.h"

namespace {

CString Picture(std::initializer_list<int> cells) {
  CString picture(609, '0');
  for (int cell : cells) picture[static_cast<size_t>(cell)] = '1';
  return picture;
}

// Records whose every byte must come back: Cyrillic with ё, a backslash, a
// tab, a line break, a quote, the code page's unassigned byte, other
// control bytes, a picture and a damaged one.
std::vector<CPhraseRecord> Awkward() {
  CPhraseRecord a;
  a.phrase = W("|как|дела|ёлка");
  a.exclude = "|no";
  a.context = W("|привет|c:\\путь");
  a.picture = Picture({0, 1, 29, 608});
  a.author = W(" Вася");
  a.answers = W("|Хорошо.|\"Так\"\tсебе\n|x\x98y\x01\x7f\r");
  CPhraseRecord b;
  b.picture = "01x";
  b.author = "\\t";
  CPhraseRecord empty;
  return {a, b, empty};
}

TEST(RecordText, EveryByteComesBackInBothFormats) {
  for (RecordFormat format : {RecordFormat::kTsv, RecordFormat::kJsonl}) {
    for (const CPhraseRecord& record : Awkward()) {
      const std::string text = RecordToText(record, format, false);
      EXPECT_EQ(text.find('\n'), std::string::npos) << text;
      CPhraseRecord back;
      std::string error;
      ASSERT_TRUE(RecordFromText(text, format, back, error)) << error << text;
      EXPECT_EQ(back, record) << text;
    }
  }
}

TEST(RecordText, PicturesAsRowsOfCells) {
  CPhraseRecord record;
  record.phrase = "|p";
  record.picture = Picture({0, 30});  // column 0 row 0, column 1 row 1
  record.answers = "|a";
  const std::string tsv = RecordToText(record, RecordFormat::kTsv, true);
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = tsv.find('\n', start)) != std::string::npos;
       start = end + 1) {
    lines.push_back(tsv.substr(start, end - start));
  }
  lines.push_back(tsv.substr(start));
  ASSERT_EQ(lines.size(), 30u);
  EXPECT_EQ(lines[0], "|p\t\t\t\t\t|a");
  EXPECT_EQ(lines[1], "#....................");
  EXPECT_EQ(lines[2], ".#...................");
  EXPECT_EQ(lines[29], std::string(21, '.'));

  // JSONL keeps the rows in an array, which reads back as the picture.
  const std::string json = RecordToText(record, RecordFormat::kJsonl, true);
  EXPECT_NE(json.find("\"picture\": [\"#....................\", "),
            std::string::npos);
  CPhraseRecord back;
  std::string error;
  ASSERT_TRUE(RecordFromText(json, RecordFormat::kJsonl, back, error)) << error;
  EXPECT_EQ(back, record);

  // Text that is no picture is shown as it is.
  record.picture = "0101";
  EXPECT_EQ(RecordToText(record, RecordFormat::kTsv, true),
            "|p\t\t\t0101\t\t|a");
}

TEST(RecordText, BadLinesSayWhatIsWrong) {
  struct Case {
    RecordFormat format;
    std::string line;
    std::string error;
  };
  const Case cases[] = {
      {RecordFormat::kTsv, "|a\t\t\t\t|b", "6 полей"},
      {RecordFormat::kTsv, "|a\t\t\t\t\t|b\tc", "6 полей"},
      {RecordFormat::kTsv, "|a\\q\t\t\t\t\t|b", "поле phrase: неизвестная"},
      {RecordFormat::kTsv, "\t\t\t\t\t|b\\x4", "поле answers: после \\x"},
      {RecordFormat::kTsv, "\t\t\t\t\t\xff", "не в UTF-8"},
      {RecordFormat::kTsv, "\t\t\t\t\t日本", "Windows-1251"},
      {RecordFormat::kJsonl, "[]", "объект"},
      {RecordFormat::kJsonl, "{\"phrase\": \"|a\"", "ожидается"},
      {RecordFormat::kJsonl, "{\"words\": \"|a\"}",
       "неизвестное поле \"words\""},
      {RecordFormat::kJsonl, "{\"phrase\": \"|a\"} x", "лишний текст"},
      {RecordFormat::kJsonl, "{\"picture\": [\"#\"]}", "21 знак"},
      {RecordFormat::kJsonl, "{\"answers\": \"\\ud83d\"}", "суррогатная"},
      {RecordFormat::kJsonl, "{\"answers\": \"\\ud83d\\ude00\"}",
       "Windows-1251"},
  };
  for (const Case& c : cases) {
    CPhraseRecord record;
    std::string error;
    EXPECT_FALSE(RecordFromText(c.line, c.format, record, error)) << c.line;
    EXPECT_NE(error.find(c.error), std::string::npos)
        << c.line << ": " << error;
  }
}

}  // namespace
