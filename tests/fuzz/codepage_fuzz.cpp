// SPDX-License-Identifier: GPL-3.0-or-later
// The Windows-1251 unit: every byte but the unassigned 0x98 survives a trip
// through UTF-8, and any UTF-8 (well formed or not) converts without fault.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/codepage.h"

namespace {

bool IsWellFormedUtf8(const std::string& text) {
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    size_t length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
    if (length == 0 || i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) >> 6) != 2) return false;
    }
    i += length;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);

  // As Windows-1251 text.
  const std::string utf8 = Cp1251ToUtf8(bytes);
  if (!IsWellFormedUtf8(utf8)) std::abort();
  std::string expected = bytes;
  for (char& c : expected) {
    if (static_cast<unsigned char>(c) == 0x98) c = '?';
  }
  if (Utf8ToCp1251(utf8) != expected) std::abort();
  for (const char c : bytes) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte != 0x98 && UnicodeToCp1251(Cp1251ToUnicode(byte)) != c) {
      std::abort();
    }
  }

  // As UTF-8 from the widgets or the terminal: one byte per character, at
  // most one per input byte, and a second trip changes nothing.
  const CString converted = Utf8ToCp1251(bytes);
  if (converted.size() > bytes.size()) std::abort();
  if (IsWellFormedUtf8(bytes) &&
      Utf8ToCp1251(Cp1251ToUtf8(converted)) != converted) {
    std::abort();
  }
  ToFsPath(bytes);
  return 0;
}
