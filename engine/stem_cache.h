// SPDX-License-Identifier: GPL-3.0-or-later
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
  // The stem id of a word met before, or WordTable::kNone; changes nothing,
  // so threads may ask at once while no one adds.
  uint32_t KnownStemIdOf(std::string_view word) const {
    const uint32_t id = words_.Find(word);
    return id == WordTable::kNone ? WordTable::kNone : stemOf_[id];
  }
  size_t StemCount() const { return stems_.size(); }

  // Calls form(text) for every word met so far whose stem is stem.
  template <typename F>
  void ForEachForm(uint32_t stem, F form) const {
    if (stem >= firstForm_.size()) return;
    for (uint32_t id = firstForm_[stem]; id != WordTable::kNone;
         id = nextForm_[id]) {
      form(words_.Text(id));
    }
  }
  // Meets every word of text (see AppendStemmed), so that later look-ups
  // of them may use KnownStemIdOf.
  void MeetWords(std::string_view text);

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
  // The words of each stem as a chain: the newest word of a stem, and for
  // each word the one of its stem met before it.
  std::vector<uint32_t> firstForm_;  // by stem id
  std::vector<uint32_t> nextForm_;   // by word id
};

#endif  // VAZ_ENGINE_STEM_CACHE_H_
