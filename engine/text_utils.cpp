// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/text_utils.h"

#include <array>
#include <string_view>

namespace {

// Folds, classifies and rewrites single-byte Cyrillic text by byte value, without consulting a
// locale. LowerText, and Transliterate through it, read one table built at compile time, while
// NormalizeInput capitalises through UpperChar, which works by ranges. IsDelimiter sets the word
// boundaries for HasNoWord and AppendWords. Nothing is kept between calls: the running state of
// AppendWords belongs to its caller.
unsigned char Byte(char c) { return static_cast<unsigned char>(c); }

constexpr std::array<unsigned char, 256> MakeLowerTable() {
  std::array<unsigned char, 256> table{};
  for (int i = 0; i < 256; ++i) table[i] = static_cast<unsigned char>(i);
  for (int i = 0x41; i <= 0x5A; ++i) table[i] = static_cast<unsigned char>(i + 0x20);
  for (int i = 0xC0; i <= 0xDF; ++i) table[i] = static_cast<unsigned char>(i + 0x20);
  // The code page scatters its other Cyrillic capitals; each pair by hand.
  constexpr unsigned char kPairs[][2] = {
      {0xA8, 0xB8}, {0x80, 0x90}, {0x81, 0x83}, {0x8A, 0x9A}, {0x8C, 0x9C},
      {0x8D, 0x9D}, {0x8E, 0x9E}, {0x8F, 0x9F}, {0xA1, 0xA2}, {0xA3, 0xBC},
      {0xA5, 0xB4}, {0xAA, 0xBA}, {0xAF, 0xBF}, {0xB2, 0xB3}, {0xBD, 0xBE},
  };
  // Must come after the identity fill, which would otherwise overwrite these entries.
  for (const auto& pair : kPairs) table[pair[0]] = pair[1];
  return table;
}

constexpr std::array<unsigned char, 256> kLower = MakeLowerTable();

constexpr unsigned char kYoLower = 0xB8;  // ё
constexpr unsigned char kYeLower = 0xE5;  // е

// A sentence already ends with one of these; "_" so that a closing
// placeholder such as "_CLOSE_" gets no stop after it.
bool IsStop(char c) {
  return c == '.' || c == '!' || c == '?' || c == '_' || c == ' ';
}

// Latin spelling of а..я (0xE0..0xFF).
constexpr std::array<std::string_view, 32> kLatin = {
    "a", "b",  "v",  "g",  "d",    "e", "zh", "z",  "i", "i",   "k",
    "l", "m",  "n",  "o",  "p",    "r", "s",  "t",  "u", "f",   "kh",
    "c", "ch", "sh", "chsh", "~",  "i", "`",  "e",  "you", "ya",
};

}  // namespace

bool IsDelimiter(char c) {
  switch (c) {
    case ' ': case '!': case '"': case '%': case '\'': case '*':
    case '+': case ',': case '-': case '.': case '/': case ':':
    case ';': case '=': case '?': case '\\': case '~':
      return true;
    default:
      return false;
  }
}

void LowerText(CString& text) {
  for (char& c : text) c = static_cast<char>(kLower[Byte(c)]);
}

char UpperChar(char c) {
  const unsigned char b = Byte(c);
  // The comparison needs the unsigned byte: as a signed char every Cyrillic letter would be
  // negative. 0xE5 becomes 0xC5; ё (0xB8) lies below 0xE0 and stays.
  if ((b >= 'a' && b <= 'z') || b >= 0xE0) return static_cast<char>(b - 0x20);
  return c;
}

CString NormalizeInput(const CString& text) {
  if (text.empty()) return text;
  std::string_view s = text;
  const bool leadingDot = s.front() == '.';
  if (leadingDot) s.remove_prefix(1);

  CString t;
  t.reserve(s.size() + 8);
  // Starting as if after a bar drops leading bars too: "||как||дела|" leaves this loop as
  // "как|дела|".
  char previous = '|';
  for (char c : s) {
    if (Byte(c) == kYoLower) {
      t += static_cast<char>(kYeLower);
    } else if (!(c == '|' && previous == '|')) {
      t += c;
    }
    previous = c;
  }
  // Runs are already folded, so at most one bar can be left at the end.
  if (!t.empty() && t.back() == '|') t.pop_back();

  // Second pass, over the folded text: "как|дела" becomes "Как.|Дела.". A segment that already
  // ends in a stop, as in "как?|дела", gets no second one.
  previous = '|';
  for (size_t i = 0; i < t.size(); ++i) {
    if (previous == '|') t[i] = UpperChar(t[i]);
    if (i + 1 == t.size()) {
      if (!IsStop(t[i])) t += '.';
      break;  // the appended stop needs no further look
    }
    if (t[i + 1] == '|' && !IsStop(t[i])) {
      t.insert(t.begin() + static_cast<std::ptrdiff_t>(i + 1), '.');
      // Steps onto the inserted stop, so that the next round starts at the bar and the one after
      // it capitalises the new segment.
      ++i;
    }
    previous = t[i];
  }

  // The dot was set aside so that the letter behind it counts as the segment's first: ".как" gives
  // ".Как.", and a lone "." comes back unchanged.
  if (leadingDot) t.insert(t.begin(), '.');
  return t;
}

bool HasNoWord(const CString& text) {
  for (char c : text) {
    if (!IsDelimiter(c)) return false;
  }
  return true;
}

void AppendWords(CString& list, bool& afterDelimiter, const CString& text) {
  for (char c : text) {
    if (IsDelimiter(c)) {
      // Only the first delimiter of a run writes a bar: with the flag set at the start, "как,
      // дела" appends "как|дела". A trailing delimiter leaves a bar at the end and the flag set
      // for the next call.
      if (!afterDelimiter) list += '|';
      afterDelimiter = true;
    } else {
      list += c;
      afterDelimiter = false;
    }
  }
}

CString Transliterate(const CString& text) {
  CString lower = text;
  LowerText(lower);
  CString out;
  out.reserve(lower.size() * 2);
  for (char c : lower) {
    const unsigned char b = Byte(c);
    if (b >= 0xE0) {
      // Lowering came first, so capitals land in this range as well; the index is at most 31, the
      // table's last entry. Bytes that match no branch, digits among them, are dropped.
      out += kLatin[b - 0xE0];
    } else if (b == kYoLower) {
      out += 'e';
    } else if (b == ' ') {
      out += '_';
    } else if (b >= 'a' && b <= 'z') {
      out += c;
    }
  }
  return out;
}

CString ListAsWords(const CString& list) {
  CString words;
  for (const char c : list) {
    if (c != '|') {
      words += c;
    } else if (!words.empty() && words.back() != ' ') {
      words += ' ';
    }
  }
  while (!words.empty() && words.back() == ' ') words.pop_back();
  return words;
}

void BlankControlCharacters(CString& text) {
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  }
}
