// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/text_utils.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/text.h"

namespace {

// Both texts are UTF-8. The tests pass input through W before the call and, where the result may
// hold Cyrillic, bring it back through U to compare.
struct TextCase {
  const char* input;  // UTF-8
  const char* expected;
};

TEST(NormalizeInputTest, Table) {
  // Bars split the input into parts and empty parts vanish, so "a|||b" gives "A.|B.". A part gets
  // a full stop unless it already ends in a mark or in _CLOSE_. A leading blank keeps the letter
  // after it small, while a leading dot does not.
  const TextCase cases[] = {
      {"привет", "Привет."},
      {"как дела?", "Как дела?"},
      {"ёлка", "Елка."},
      {"Привет|здравствуй", "Привет.|Здравствуй."},
      {"||да||", "Да."},
      {".хорошо", ".Хорошо."},
      {" пока", " пока."},
      {"пока _CLOSE_", "Пока _CLOSE_"},
      {"|", ""},
      {"", ""},
      {".", "."},
      {"ура!", "Ура!"},
      {"ok?|ну", "Ok?|Ну."},
      {"a|||b", "A.|B."},
      {"да!|нет", "Да!|Нет."},
      {"ёё|ЁЖ", "Ее.|ЁЖ."},  // only the lower-case ё is folded
      {"why not", "Why not."},
  };
  for (const TextCase& c : cases) {
    EXPECT_EQ(U(NormalizeInput(W(c.input))), c.expected) << c.input;
  }
}

TEST(IsDelimiterTest, ExactlyTheSeventeen) {
  const std::string delimiters = " !\"%'*+,-./:;=?\\~";
  int count = 0;
  // An int counter, since a char could not reach 256 and the loop would never end.
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    const bool expected = delimiters.find(c) != std::string::npos;
    EXPECT_EQ(IsDelimiter(c), expected) << "byte " << b;
    count += IsDelimiter(c) ? 1 : 0;
  }
  // Catches a delimiter missing from both the string above and the function, which the loop alone
  // would let pass.
  EXPECT_EQ(count, 17);
}

TEST(HasNoWordTest, Table) {
  // Only delimiters count as no word, so ")", "|" and a tab each make the answer false.
  const struct {
    const char* text;
    bool expected;
  } cases[] = {
      {"...", true}, {"?!", true}, {" ", true}, {"", true},
      {":)", false}, {"|", false}, {"да", false}, {"\t", false},
  };
  for (const auto& c : cases) EXPECT_EQ(HasNoWord(W(c.text)), c.expected) << c.text;
}

TEST(LowerTextTest, CyrillicAndLatin) {
  const TextCase cases[] = {
      {"ЁЛКА", "ёлка"},
      {"ё", "ё"},
      {"ABCXYZ abc [@]", "abcxyz abc [@]"},
      {"АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ", "абвгдежзийклмнопрстуфхцчшщъыьэюя"},
      {"ЂЃЉЊЌЋЏЎЈҐЄЇІЅ", "ђѓљњќћџўјґєїіѕ"},
  };
  for (const TextCase& c : cases) {
    // A copy, because LowerText changes its argument in place.
    CString text = W(c.input);
    LowerText(text);
    EXPECT_EQ(U(text), c.expected);
  }
}

TEST(LowerTextTest, ChangesNoOtherByte) {
  const std::string capitals = U(W("ABCDEFGHIJKLMNOPQRSTUVWXYZ")) +
                               "АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯЁЂЃЉЊЌЋЏЎЈҐЄЇІЅ";
  const CString upper = W(capitals);
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    // Capitals are the only bytes allowed to change, so they are left to the table above.
    if (upper.find(c) != CString::npos) continue;
    CString text(1, c);
    LowerText(text);
    EXPECT_EQ(text[0], c) << "byte " << b;
  }
}

TEST(UpperCharTest, Table) {
  const TextCase cases[] = {
      {"a", "A"}, {"z", "Z"}, {"а", "А"}, {"я", "Я"}, {"ё", "ё"},
      {"Б", "Б"}, {"1", "1"}, {"|", "|"}, {"є", "є"},
  };
  for (const TextCase& c : cases) {
    const CString in = W(c.input);
    // One byte per character, so in[0] is the whole letter.
    ASSERT_EQ(in.size(), 1u);
    EXPECT_EQ(U(CString(1, UpperChar(in[0]))), c.expected) << c.input;
  }
}

TEST(AppendWordsTest, RunsOfDelimitersBecomeOneBar) {
  CString list = "|";
  // True while the list ends in a bar: the leading "..." then adds no second one. The flag carries
  // over between calls, so "ну" joins straight after the bar left by "?!".
  bool after = true;
  AppendWords(list, after, W("...как,  дела?!"));
  EXPECT_EQ(U(list), "|как|дела|");
  EXPECT_TRUE(after);
  AppendWords(list, after, W("ну"));
  EXPECT_EQ(U(list), "|как|дела|ну");
  EXPECT_FALSE(after);
}

TEST(ListAsWordsTest, BarsBecomeSingleBlanksBetweenTheWords) {
  EXPECT_EQ(U(ListAsWords(W("|как|дела"))), "как дела");
  EXPECT_EQ(U(ListAsWords(W("|как||дела|"))), "как дела");
  EXPECT_EQ(ListAsWords("|"), "");
  EXPECT_EQ(ListAsWords(""), "");
}

TEST(TransliterateTest, Table) {
  // Blanks become underscores, while digits and a typed underscore are dropped: "Вася Пупкин 2001"
  // keeps the underscore of its last blank.
  const TextCase cases[] = {
      {"Вася Пупкин 2001", "vasya_pupkin_"},
      {"", ""},
      {"123", ""},
      {"Щука Ёж", "chshuka_ezh"},
      {"объявление", "ob~yavlenie"},
      {"Мышь", "mish`"},
      {"Юля Хрущёва", "youlya_khruchsheva"},
      {"John_Doe", "johndoe"},
      {"ЂєЇ!", ""},
      {"эцч", "ecch"},
  };
  for (const TextCase& c : cases) {
    EXPECT_EQ(Transliterate(W(c.input)), c.expected) << c.input;
  }
}

}  // namespace
