// SPDX-License-Identifier: GPL-3.0-or-later
// The base reader: any bytes decode as the literal byte-by-byte reading
// says, and what was decoded encodes to bytes that decode the same again.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "storage/base_format.h"

namespace {

// The reading rules, one byte at a time, with nothing made faster.
std::vector<CPhraseRecord> LiteralDecode(const std::string& plain) {
  std::vector<CPhraseRecord> records;
  // The pending record's six texts, in field order.
  CString fields[6];
  auto store = [&] {
    records.push_back(
        {fields[0], fields[1], fields[2], fields[3], fields[4], fields[5]});
    for (CString& field : fields) field.clear();
  };
  int current = -1;
  for (const char byte : plain) {
    char counted = byte;
    switch (static_cast<unsigned char>(byte)) {
      case 0x01:
        if (current == 5) store();
        current = 0;
        counted = '|';
        break;
      case 0x02: current = 1; counted = '|'; break;
      case 0x03: current = 2; counted = '|'; break;
      case 0x04: current = 3; counted = '|'; break;
      case 0x05: current = 4; counted = '|'; break;
      case 0x0A: current = 5; counted = '|'; break;
      default: break;
    }
    if (current < 0) continue;
    if ((current == 3 || current == 4) && counted == '|') continue;
    fields[current].push_back(counted);
  }
  store();
  return records;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string content(reinterpret_cast<const char*>(data), size);
  const std::vector<CPhraseRecord> decoded =
      base_format::DecodeRecords(content);

  std::string plain = content;
  base_format::Unscramble(plain);
  if (decoded != LiteralDecode(plain)) std::abort();
  if (base_format::DecodePlain(plain) != decoded) std::abort();

  const std::string encoded = base_format::EncodeRecords(decoded);
  if (encoded.size() > content.size()) std::abort();
  if (base_format::DecodeRecords(encoded) != decoded) std::abort();
  return 0;
}
