#ifndef VAZ_ENGINE_STEM_CACHE_H_
#define VAZ_ENGINE_STEM_CACHE_H_

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/cstring.h"
#include "engine/stemmer.h"
#include "engine/word_table.h"

// Every word met once stemmed, and never again: each word of the base and
// of the inputs gets an id, and each distinct stem an id of its own.
class StemCache {
 public:
  // The stem id of word (a text without "|" or delimiters, or any text: it
  // is taken whole), stemming it the first time it is met.
  uint32_t StemIdOf(std::string_view word);
  std::string_view StemText(uint32_t stem) const { return stems_.Text(stem); }
  size_t StemCount() const { return stems_.size(); }

  // Appends text to out with every word (a run of characters that are
  // neither delimiters nor "|") replaced by its stem; the rest is kept as it
  // is. This is the form in which texts are compared by their stems.
  void AppendStemmed(std::string_view text, CString& out);

  size_t MemoryBytes() const;

 private:
  RussianStemmer stemmer_;
  WordTable words_;
  std::vector<uint32_t> stemOf_;  // by word id
  WordTable stems_;
};

#endif  // VAZ_ENGINE_STEM_CACHE_H_
