// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_ENGINE_STEMMER_H_
#define VAZ_ENGINE_STEMMER_H_

#include <string_view>

#include "base/cstring.h"

struct sb_stemmer;

// The Russian stemmer of the Snowball library, over Windows-1251 words. A
// word made of Russian letters only (А..я, Ё, ё) is converted to UTF-8 for
// the stemmer and its stem back; any other word is its own stem, so that
// digits, Latin and the code page's other letters compare as they are and
// the stem never holds a byte the word did not.
class RussianStemmer {
 public:
  RussianStemmer();
  ~RussianStemmer();
  RussianStemmer(const RussianStemmer&) = delete;
  RussianStemmer& operator=(const RussianStemmer&) = delete;

  // The stem of word; the word itself when it is not all Russian letters.
  CString Stem(std::string_view word);

  // Whether word is stemmed at all: not empty, Russian letters only.
  static bool IsRussianWord(std::string_view word);

 private:
  sb_stemmer* stemmer_ = nullptr;
};

#endif  // VAZ_ENGINE_STEMMER_H_
