// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_BASE_CODEPAGE_H_
#define VAZ_BASE_CODEPAGE_H_

#include <filesystem>
#include <string>
#include <string_view>

#include "base/cstring.h"

// Windows-1251 <-> Unicode, through one table. Used at the edges only:
// widgets, the terminal, file names.

// The Unicode code point of one Windows-1251 byte. The byte 0x98, which the
// code page leaves unassigned, maps to U+FFFD.
char32_t Cp1251ToUnicode(unsigned char byte);

// The Windows-1251 byte of a code point, or '?' when the code page has none.
char UnicodeToCp1251(char32_t codePoint);

// Appends the UTF-8 form of a code point of the Basic Multilingual Plane,
// which holds every character of the code page.
void AppendUtf8(std::string& out, char32_t codePoint);

std::string Cp1251ToUtf8(std::string_view text);

// The UTF-8 sequence that starts at text[i]: true and its code point when it
// is well formed. `length` is how many bytes to step over either way: the
// whole sequence, also when it is an overlong form or beyond U+10FFFF (an
// overlong form would smuggle in an ASCII byte such as "/" or NUL that the
// text never visibly held), or 1 for a bad lead byte or a broken sequence.
bool DecodeUtf8(std::string_view text, size_t i, char32_t& codePoint,
                size_t& length);

// Malformed UTF-8 sequences and characters the code page cannot hold both
// become '?'.
CString Utf8ToCp1251(std::string_view utf8);

// A file name from the settings as a path of this file system: both "/" and
// "\" separate folders, and the name is converted to UTF-8. A relative name
// is taken in the folder given to SetFolderOfRelativeNames, when one was.
std::filesystem::path ToFsPath(const CString& fileName);

// The folder (an absolute path) that relative file names mean from now on;
// empty: the working directory. Named by its path, a folder that was
// removed and made again is the new one, where the working directory would
// still be the removed one. Set once at start-up, before other threads.
void SetFolderOfRelativeNames(const std::filesystem::path& folder);

#endif  // VAZ_BASE_CODEPAGE_H_
