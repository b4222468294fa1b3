// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/codepage.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <optional>

namespace {

// The code point that the C library's converter cd (CP1251 to UTF-32LE)
// gives for one byte, or nullopt when it has none.
std::optional<char32_t> IconvCodePoint(iconv_t cd, unsigned char byte) {
  char in[1] = {static_cast<char>(byte)};
  unsigned char out[4] = {};
  char* inPtr = in;
  char* outPtr = reinterpret_cast<char*>(out);
  size_t inLeft = sizeof in;
  size_t outLeft = sizeof out;
  if (::iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) ==
          static_cast<size_t>(-1) ||
      outLeft != 0) {
    return std::nullopt;
  }
  return static_cast<char32_t>(out[0] | out[1] << 8 | out[2] << 16 |
                               out[3] << 24);
}

// The table against an independent one: every byte but 0x98, which the code
// page leaves unassigned, has iconv's code point, and back.
TEST(CodepageTest, EveryByteHasItsCodePointAsIconvSays) {
  const iconv_t cd = ::iconv_open("UTF-32LE", "CP1251");
  ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1))
      << "the C library has no CP1251 converter";
  for (int b = 0; b < 0x100; ++b) {
    const auto byte = static_cast<unsigned char>(b);
    const std::optional<char32_t> expected = IconvCodePoint(cd, byte);
    if (b == 0x98) {
      EXPECT_EQ(expected, std::nullopt);
      EXPECT_EQ(Cp1251ToUnicode(byte), U'\uFFFD');
    } else if (expected) {
      EXPECT_EQ(Cp1251ToUnicode(byte), *expected) << "byte " << b;
      EXPECT_EQ(UnicodeToCp1251(*expected), static_cast<char>(byte))
          << "byte " << b;
    } else {
      ADD_FAILURE() << "iconv has no code point for byte " << b;
    }
  }
  ::iconv_close(cd);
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
