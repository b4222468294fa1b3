#include "base/codepage.h"

#include <gtest/gtest.h>

#include <array>

namespace {

// Code points of 0x80..0xFF, taken from an independent Windows-1251 table.
constexpr std::array<char32_t, 128> kExpectedHigh = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0xFFFD, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // B8
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,  // C0
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,  // C8
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,  // D0
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,  // D8
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,  // E0
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,  // E8
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,  // F0
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,  // F8
};

TEST(CodepageTest, EveryByteHasItsCodePoint) {
  for (int b = 0; b < 0x80; ++b) {
    EXPECT_EQ(Cp1251ToUnicode(static_cast<unsigned char>(b)), static_cast<char32_t>(b));
  }
  for (int b = 0x80; b < 0x100; ++b) {
    EXPECT_EQ(Cp1251ToUnicode(static_cast<unsigned char>(b)), kExpectedHigh[b - 0x80])
        << "byte " << b;
  }
}

TEST(CodepageTest, AllAssignedBytesRoundTripThroughUtf8) {
  CString all;
  for (int b = 1; b < 0x100; ++b) {
    if (b != 0x98) all += static_cast<char>(b);
  }
  ASSERT_EQ(all.size(), 254u);
  EXPECT_EQ(Utf8ToCp1251(Cp1251ToUtf8(all)), all);
  EXPECT_EQ(Utf8ToCp1251(Cp1251ToUtf8(CString(1, '\0'))), CString(1, '\0'));
}

TEST(CodepageTest, Utf8ToCp1251Cases) {
  const struct {
    std::string utf8;
    CString expected;
  } cases[] = {
      {"abc", "abc"},
      {"\xD0\x94\xD0\xB0", "\xC4\xE0"},        // Да
      {"\xE2\x82\xAC", "\x88"},                // euro sign is in the code page
      {"\xE2\x84\x96", "\xB9"},                // numero sign
      {"\xE6\x97\xA5", "?"},                   // a CJK ideograph
      {"\xF0\x9F\x98\x80!", "?!"},             // an emoji, four bytes
      {"\xEF\xBF\xBD", "?"},                   // U+FFFD is not byte 0x98
      {"\xD0", "?"},                           // cut short at the end
      {"\xD0" "A", "?A"},                      // lead byte without continuation
      {"\x80x", "?x"},                         // stray continuation byte
      {"\xFF", "?"},                           // never valid in UTF-8
      {"\xC0\xAF", "?"},                       // overlong "/"
      {"\xE0\x80\x80", "?"},                   // overlong NUL
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utf8ToCp1251(c.utf8), c.expected) << c.utf8;
  }
}

TEST(CodepageTest, ToFsPathSplitsOnBothSeparators) {
  EXPECT_EQ(ToFsPath("help\\zov_avor.htm"), std::filesystem::path("help/zov_avor.htm"));
  EXPECT_EQ(ToFsPath("a/b\\c"), std::filesystem::path("a/b/c"));
  EXPECT_EQ(ToFsPath("\xC1\xE0\xE7\xE0.rb").string(), "\xD0\x91\xD0\xB0\xD0\xB7\xD0\xB0.rb");
}

}  // namespace
