// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_TESTS_STORAGE_REFERENCE_FORMAT_H_
#define VAZ_TESTS_STORAGE_REFERENCE_FORMAT_H_

// The knowledge base format done the plain way, one byte at a time, as the
// oracle for the fast reader and writer in storage/: whatever they do with
// runs, counts and threads must give exactly these records and bytes.

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "engine/phrase_record.h"
#include "storage/base_format.h"

namespace reference {

inline std::string Encode(const std::vector<CPhraseRecord>& records) {
  std::string out;
  auto list = [&out](std::string_view text, unsigned char mark) {
    for (char c : text) out.push_back(c == '|' ? static_cast<char>(mark) : c);
  };
  auto marked = [&out](std::string_view text, unsigned char mark) {
    if (text.empty()) return;
    out.push_back(static_cast<char>(mark));
    out += text;
  };
  for (const CPhraseRecord& r : records) {
    list(r.phrase, base_format::kPhraseMark);
    list(r.exclude, base_format::kExcludeMark);
    list(r.context, base_format::kContextMark);
    marked(r.picture, base_format::kPictureMark);
    marked(r.author, base_format::kAuthorMark);
    list(r.answers, base_format::kAnswersMark);
  }
  for (char& c : out) {
    c = static_cast<char>(static_cast<unsigned char>(c) -
                          base_format::kScrambleOffset);
  }
  return out;
}

inline std::vector<CPhraseRecord> DecodePlain(std::string_view plain) {
  std::vector<CPhraseRecord> records;
  // The pending record's six texts, in field order.
  std::array<CString, 6> pending;
  auto store = [&] {
    records.push_back({pending[0], pending[1], pending[2], pending[3],
                       pending[4], pending[5]});
  };
  int current = -1;  // phrase, exclude, context, picture, author, answers
  for (const char byte : plain) {
    int mark = -1;
    switch (static_cast<unsigned char>(byte)) {
      case base_format::kPhraseMark: mark = 0; break;
      case base_format::kExcludeMark: mark = 1; break;
      case base_format::kContextMark: mark = 2; break;
      case base_format::kPictureMark: mark = 3; break;
      case base_format::kAuthorMark: mark = 4; break;
      case base_format::kAnswersMark: mark = 5; break;
      default: break;
    }
    char counted = byte;
    if (mark >= 0) {
      if (mark == 0 && current == 5) {
        store();
        pending = {};
      }
      current = mark;
      counted = '|';
    }
    if (current < 0) continue;
    if ((current == 3 || current == 4) && counted == '|') continue;
    pending[static_cast<size_t>(current)].push_back(counted);
  }
  store();
  return records;
}

inline std::vector<CPhraseRecord> Decode(std::string_view content) {
  std::string plain(content);
  for (char& c : plain) {
    c = static_cast<char>(static_cast<unsigned char>(c) +
                          base_format::kScrambleOffset);
  }
  return DecodePlain(plain);
}

}  // namespace reference

#endif  // VAZ_TESTS_STORAGE_REFERENCE_FORMAT_H_
