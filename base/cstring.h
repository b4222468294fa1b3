// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_BASE_CSTRING_H_
#define VAZ_BASE_CSTRING_H_

#include <string>

// The program's one string type: Windows-1251 bytes, one byte a character.
// Conversion to and from Unicode happens only at the edges (codepage.h).
using CString = std::string;

#endif  // VAZ_BASE_CSTRING_H_
