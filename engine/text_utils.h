// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_ENGINE_TEXT_UTILS_H_
#define VAZ_ENGINE_TEXT_UTILS_H_

#include <cstdint>
#include <cstring>
#include <string_view>

#include "base/cstring.h"

// Byte-wise operations on Windows-1251 text. A word list is lower-case words
// each preceded by "|" ("|как|дела").

// Eight bytes of a word list read as one word, the first in the lowest
// byte: the high bit is set in each byte that is "|", exactly so up to the
// first of them, so that __builtin_ctzll(BarBytes(w)) / 8 is where the
// first "|" is (0 when there is none).
inline uint64_t BarBytes(uint64_t word) {
  constexpr uint64_t kBars = 0x7C7C7C7C7C7C7C7Cull;  // '|' in every byte
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kHighs = 0x8080808080808080ull;
  const uint64_t x = word ^ kBars;
  return (x - kOnes) & ~x & kHighs;
}

// The first "|" at or after p, or end, eight bytes at a time: the items of
// a word list are a few bytes long, and a loop over them byte by byte
// mispredicted at the end of every one. begin is where the text holds
// from, so that its last bytes can be read in one load that ends at end.
inline const char* NextBar(const char* begin, const char* p, const char* end) {
  while (end - p >= 8) {
    uint64_t word;
    std::memcpy(&word, p, 8);
    const uint64_t bars = BarBytes(word);
    if (bars != 0) return p + __builtin_ctzll(bars) / 8;
    p += 8;
  }
  const auto left = static_cast<size_t>(end - p);
  if (left == 0) return end;
  if (end - begin >= 8) {
    // The last eight bytes, those before p shifted out: zeros come in
    // above, and a zero is no "|".
    uint64_t word;
    std::memcpy(&word, end - 8, 8);
    const uint64_t bars = BarBytes(word >> (8 * (8 - left)));
    return bars != 0 ? p + __builtin_ctzll(bars) / 8 : end;
  }
  while (p != end && *p != '|') ++p;
  return p;
}

// Whether two texts are equal. Most words are a few bytes long, which two
// loads from each side compare, overlapping where the size is no multiple
// of their width, without the call that == makes.
inline bool SameText(std::string_view a, std::string_view b) {
  const size_t n = a.size();
  if (n != b.size()) return false;
  if (n > 16) return std::memcmp(a.data(), b.data(), n) == 0;
  const char* const x = a.data();
  const char* const y = b.data();
  const auto same = [&](auto width, size_t at) {
    decltype(width) u;
    decltype(width) v;
    std::memcpy(&u, x + at, sizeof u);
    std::memcpy(&v, y + at, sizeof v);
    return u == v;
  };
  if (n >= 8) return same(uint64_t{}, 0) && same(uint64_t{}, n - 8);
  if (n >= 4) return same(uint32_t{}, 0) && same(uint32_t{}, n - 4);
  return n == 0 ||
         (x[0] == y[0] && x[n / 2] == y[n / 2] && x[n - 1] == y[n - 1]);
}

// True for exactly the 17 word separators: blank ! " % ' * + , - . / : ; = ? \ ~
bool IsDelimiter(char c);

// Upper-case letters of the code page (Latin, Russian and the other Cyrillic
// capitals) become lower case; ё is not folded into е.
void LowerText(CString& text);

// a-z and а-я to upper case; every other byte, ё included, unchanged.
char UpperChar(char c);

// The normal form the bot sees: ё as е, runs of "|" folded, each "|"-segment
// capitalised and closed with a stop; a leading "." survives.
CString NormalizeInput(const CString& text);

// True when every character is a delimiter (so also for the empty string).
bool HasNoWord(const CString& text);

// Word-list building: appends the words of text to list. afterDelimiter is
// the running state; callers start it set so leading delimiters add nothing.
void AppendWords(CString& list, bool& afterDelimiter, const CString& text);

// A word list as its words between blanks, for showing: "|как|дела" ->
// "как дела".
CString ListAsWords(const CString& list);

// Control characters (below 0x20) become blanks: the base format uses them
// as field marks, so a text could never store them.
void BlankControlCharacters(CString& text);

// Latin letters for a user name, for file names ("Вася Пупкин 2001" ->
// "vasya_pupkin_").
CString Transliterate(const CString& text);

#endif  // VAZ_ENGINE_TEXT_UTILS_H_
