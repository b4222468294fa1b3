// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_TESTS_STORAGE_RANDOM_BASE_H_
#define VAZ_TESTS_STORAGE_RANDOM_BASE_H_

#include <cstdint>
#include <random>
#include <string>

#include "engine/phrase_record.h"
#include "storage/base_format.h"

// Texts biased towards what the format cares about: the six marks, '|', the
// bytes next to the marks, blanks and Cyrillic letters.
class RandomBase {
 public:
  explicit RandomBase(uint32_t seed) : random_(seed) {}

  CString Text(size_t maxSize) {
    static const char kBytes[] = {'\x01', '\x02', '\x03', '\x04', '\x05',
                                  '\x0A', '|',    '\x00', '\x06', '\x09',
                                  '\x0B', ' ',    '\xE0', '\xFF', '\xD7'};
    CString text(random_() % (maxSize + 1), 'a');
    for (char& c : text) {
      const unsigned pick = random_() % 32;
      c = pick < sizeof(kBytes) ? kBytes[pick]
                                : static_cast<char>(random_() & 0xFF);
    }
    return text;
  }

  // Word lists as the program makes them ("|w1|w2"), sometimes empty.
  CString List(size_t maxWords) {
    CString list;
    for (size_t n = random_() % (maxWords + 1); n > 0; --n) {
      list += '|';
      list += Word();
    }
    return list;
  }

  // A record as the program writes them, which reads back unchanged.
  CPhraseRecord Clean() {
    CPhraseRecord r;
    r.phrase = "|" + Word() + List(6);
    r.exclude = random_() % 4 == 0 ? List(3) : "";
    r.context = List(20);
    if (random_() % 3 == 0) {
      CString picture(609, '0');
      for (char& c : picture) c = random_() % 7 == 0 ? '1' : '0';
      r.picture = picture;
    }
    r.author = random_() % 3 == 0 ? "" : " " + Word();
    r.answers = "|" + Word() + List(3);
    return r;
  }

  // Any six texts, marks and bars included.
  CPhraseRecord Raw() {
    return {Text(20), Text(8), Text(30), Text(40), Text(12), Text(30)};
  }

  // Changes a content as a damaged disk or transfer might: bytes replaced
  // by marks or anything else, and a cut at a random place.
  void Damage(std::string& content) {
    for (int n = static_cast<int>(random_() % 40); n > 0 && !content.empty();
         --n) {
      const size_t at = random_() % content.size();
      const char mark = "\x01\x02\x03\x04\x05\x0A"[random_() % 6];
      content[at] = random_() % 2 == 0
                        ? static_cast<char>(mark - base_format::kScrambleOffset)
                        : static_cast<char>(random_() & 0xFF);
    }
    if (random_() % 2 == 0 && !content.empty()) {
      content.resize(random_() % content.size());
    }
  }

  uint32_t Next() { return static_cast<uint32_t>(random_()); }

 private:
  CString Word() {
    CString word(1 + random_() % 9, 'a');
    for (char& c : word) c = static_cast<char>(0xE0 + random_() % 32);
    return word;
  }

  std::mt19937 random_;
};

#endif  // VAZ_TESTS_STORAGE_RANDOM_BASE_H_
