// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/stemmer.h"

#include <libstemmer.h>

#include <new>
#include <string>

#include "base/codepage.h"

namespace {

// Stems words of Russian letters through Snowball's UTF-8 stemmer, converting from Windows-1251
// and back, and returns any other word unchanged.
bool IsRussianLetter(unsigned char c) {
  return c >= 0xC0 || c == 0xA8 || c == 0xB8;
}

}  // namespace

RussianStemmer::RussianStemmer()
    : stemmer_(sb_stemmer_new("russian", "UTF_8")) {
  // The library is linked in, so only a failed allocation leaves it unmade.
  if (stemmer_ == nullptr) throw std::bad_alloc();
}

RussianStemmer::~RussianStemmer() { sb_stemmer_delete(stemmer_); }

bool RussianStemmer::IsRussianWord(std::string_view word) {
  if (word.empty()) return false;
  for (char c : word) {
    // One other byte, such as a digit or a hyphen, keeps the whole word from being stemmed.
    if (!IsRussianLetter(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

CString RussianStemmer::Stem(std::string_view word) {
  if (!IsRussianWord(word)) return CString(word);
  const std::string utf8 = Cp1251ToUtf8(word);
  const sb_symbol* stem =
      sb_stemmer_stem(stemmer_, reinterpret_cast<const sb_symbol*>(utf8.data()),
                      static_cast<int>(utf8.size()));
  if (stem == nullptr) throw std::bad_alloc();
  const std::string_view stemUtf8(
      reinterpret_cast<const char*>(stem),
      static_cast<size_t>(sb_stemmer_length(stemmer_)));
  // The stem lies in a buffer the stemmer owns and reuses on its next call, so it is copied out
  // here; one stemmer cannot serve two threads at once.
  return Utf8ToCp1251(stemUtf8);
}
