// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_TESTS_SUPPORT_RECORD_PRINT_H_
#define VAZ_TESTS_SUPPORT_RECORD_PRINT_H_

#include <ostream>
#include <string_view>

#include "base/codepage.h"
#include "base/cstring.h"
#include "engine/phrase_record.h"

// Readable failure messages: the six fields in UTF-8, control bytes shown
// as \xNN.
inline void PrintTo(const CPhraseRecord& r, std::ostream* os) {
  auto field = [os](std::string_view text) {
    // Multi-byte UTF-8 sequences hold only bytes from 0x80 up, so testing byte by byte cannot
    // split a letter.
    for (char c : Cp1251ToUtf8(text)) {
      const auto byte = static_cast<unsigned char>(c);
      // Without the unsigned cast, a signed char from 0x80 up would be negative and be escaped
      // too.
      if (byte < 0x20) {
        // High half first: a newline, 0x0A, prints as \x0a.
        static const char kHex[] = "0123456789abcdef";
        *os << "\\x" << kHex[byte >> 4] << kHex[byte & 15];
      } else {
        *os << c;
      }
    }
  };
  *os << "{";
  field(r.phrase);
  *os << " / ";
  field(r.exclude);
  *os << " / ";
  // The picture after it shows only its length, so records differing in equally long pictures
  // print alike.
  field(r.context);
  *os << " / pic:" << r.picture.size() << " / ";
  field(r.author);
  *os << " / ";
  field(r.answers);
  *os << "}";
}

#endif  // VAZ_TESTS_SUPPORT_RECORD_PRINT_H_
