// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_TESTS_SUPPORT_TEXT_H_
#define VAZ_TESTS_SUPPORT_TEXT_H_

#include <string>
#include <string_view>

#include "base/codepage.h"
#include "base/cstring.h"

// Windows-1251 text from a UTF-8 literal, for test data.
inline CString W(const std::string& utf8) { return Utf8ToCp1251(utf8); }
// UTF-8 of Windows-1251 text, for readable assertion messages.
inline std::string U(std::string_view cp1251) { return Cp1251ToUtf8(cp1251); }

#endif  // VAZ_TESTS_SUPPORT_TEXT_H_
