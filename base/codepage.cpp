// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/codepage.h"

#include <array>

namespace {

// Code points of the bytes 0x80..0xBF; 0xC0..0xFF are U+0410..U+044F.
constexpr std::array<char16_t, 64> kHighHalf = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0xFFFD, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // B8
};

}  // namespace

// Splits the code point into six-bit groups, high bits first: U+0410 gives 0xC0 | 0x10 and 0x80 |
// 0x10, the bytes D0 90. There is no four-byte form, so cp must not exceed 0xFFFF.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

char32_t Cp1251ToUnicode(unsigned char byte) {
  if (byte < 0x80) return byte;
  // The two alphabets lie in one unbroken run in both codes, so an offset does: 0xE0 becomes
  // 0x0410 + 0x20 = U+0430.
  if (byte >= 0xC0) return 0x0410 + (byte - 0xC0);
  return kHighHalf[byte - 0x80];
}

char UnicodeToCp1251(char32_t cp) {
  if (cp < 0x80) return static_cast<char>(cp);
  if (cp >= 0x0410 && cp <= 0x044F) return static_cast<char>(0xC0 + (cp - 0x0410));
  for (size_t i = 0; i < kHighHalf.size(); ++i) {
    // U+FFFD fills the slot of the unassigned byte 0x98. Without the second test it would come
    // back as that byte instead of '?'.
    if (kHighHalf[i] == cp && cp != 0xFFFD) return static_cast<char>(0x80 + i);
  }
  return '?';
}

std::string Cp1251ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  // Plain char may be signed; without the cast the bytes from 0x80 up would turn into huge code
  // points.
  for (char c : text) AppendUtf8(out, Cp1251ToUnicode(static_cast<unsigned char>(c)));
  return out;
}

bool DecodeUtf8(std::string_view text, size_t i, char32_t& codePoint,
                size_t& length) {
  // Set first, so that a bad lead byte or a broken sequence makes the caller step one byte and try
  // again at the next.
  length = 1;
  const auto lead = static_cast<unsigned char>(text[i]);
  size_t extra = 0;
  char32_t cp = 0;
  if (lead < 0x80) {
    cp = lead;
  } else if ((lead & 0xE0) == 0xC0) {
    extra = 1;
    cp = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2;
    cp = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3;
    cp = lead & 0x07;
  } else {
    return false;
  }
  // i + extra is the last byte the sequence needs; a sequence cut off by the end of the text stops
  // here, before it is read.
  if (i + extra >= text.size()) return false;
  for (size_t k = 1; k <= extra; ++k) {
    const auto next = static_cast<unsigned char>(text[i + k]);
    if ((next & 0xC0) != 0x80) return false;
    cp = (cp << 6) | (next & 0x3F);
  }
  // From here the sequence is whole, so a refusal below still steps over all of it: C0 AF decodes
  // to 0x2F, under the 0x80 that two bytes must reach, and is refused with length 2.
  length = extra + 1;
  constexpr char32_t kShortest[] = {0, 0x80, 0x800, 0x10000};
  if (cp < kShortest[extra] || cp > 0x10FFFF) return false;
  codePoint = cp;
  return true;
}

CString Utf8ToCp1251(std::string_view utf8) {
  CString out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    char32_t cp = 0;
    size_t length = 1;
    out += DecodeUtf8(utf8, i, cp, length) ? UnicodeToCp1251(cp) : '?';
    // length is at least 1 even on failure, so the loop ends.
    i += length;
  }
  return out;
}

namespace {

// One variable shared by the setter and ToFsPath, without a lock; made on first use.
std::filesystem::path& FolderOfRelativeNames() {
  static std::filesystem::path folder;
  return folder;
}

}  // namespace

void SetFolderOfRelativeNames(const std::filesystem::path& folder) {
  FolderOfRelativeNames() = folder;
}

std::filesystem::path ToFsPath(const CString& fileName) {
  std::string utf8 = Cp1251ToUtf8(fileName);
  // Done byte by byte on the UTF-8 text: the bytes of a multibyte character are all 0x80 or above,
  // so none is mistaken for a backslash.
  for (char& c : utf8) {
    if (c == '\\') c = '/';
  }
  std::filesystem::path path(utf8);
  const std::filesystem::path& folder = FolderOfRelativeNames();
  // An empty name stays empty; joined, it would name the folder itself.
  if (!folder.empty() && path.is_relative() && !path.empty()) {
    return folder / path;
  }
  return path;
}
