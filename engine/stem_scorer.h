// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_ENGINE_STEM_SCORER_H_
#define VAZ_ENGINE_STEM_SCORER_H_

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "base/cstring.h"
#include "engine/phrase_record.h"
#include "engine/stem_cache.h"

// One search by word forms: the answer search's rule applied to the input,
// the recent inputs and a record's phrase, exclude and context lists, each
// first put into the form StemCache::AppendStemmed gives. So the scores,
// the weight rule (on the stemmed phrase list's length) and the resets are
// the search's own; only the words compared are stems.
class StemScorer {
 public:
  // One distinct word of a searched text, by stem, and how often it occurs.
  struct Stem {
    uint32_t id = 0;
    int count = 0;
  };

  // contexts: the recent inputs the context passes read, oldest first.
  StemScorer(StemCache& cache, const CString& input,
             std::span<const CString> contexts);

  // The input's words by stem (inputStems, those without "|"). A word that
  // holds "|" (hasBarredWord) may span items of a list; firstStems() lists
  // the stem of its part before the first "|", which must be an item of any
  // list it occurs in.
  bool hasBarredWord() const { return barred_; }
  const std::vector<Stem>& inputStems() const { return inputStems_; }
  const std::vector<uint32_t>& firstStems() const { return firstStems_; }
  // The context words that can still earn a point (after the last
  // "asdfghjkl"), by stem; a word holding "|" is counted in barredContext.
  const std::vector<Stem>& contextStems() const { return contextStems_; }
  int barredContext() const { return barredContext_; }
  int contextSlots() const { return contextSlots_; }
  bool empty() const { return inputKeys_.empty(); }

  // The exact score of record with the phrase weight state the records
  // before it left (-1 unset), which it updates.
  int Score(const CPhraseRecord& record, int& phraseWeight);
  // The same, quicker, for a search whose words hold no "|" (hasBarredWord()
  // and barredContext() both false) and a record whose context words the
  // cache has all met: lists are compared by the stems of their items, and
  // a context item is looked up only when it may be a form of a context
  // word.
  int ScoreKnown(const CPhraseRecord& record, int& phraseWeight);

 private:
  struct Key {
    CString text;  // "|" + stemmed word + "|"
    bool barred = false;
    // The stem of the word, or for a barred one of its part before the "|".
    uint32_t stem = 0;
    bool negative = false;  // a context key that resets the context points
  };
  void AddKeys(const CString& text, std::vector<Key>& keys);
  // One of 4096 bits for a text, from its size and its first and last bytes.
  static size_t Sieve(std::string_view text);
  // Context points of a context list whose words the cache knows.
  int KnownContextPoints(std::string_view context);

  StemCache& cache_;
  std::vector<Key> inputKeys_;
  std::vector<Key> contextKeys_;
  std::vector<Stem> inputStems_;
  std::vector<uint32_t> firstStems_;
  std::vector<Stem> contextStems_;
  int barredContext_ = 0;
  int contextSlots_ = 0;
  bool barred_ = false;
  // The Sieve bits of every word met so far whose stem is a context word's.
  std::vector<uint64_t> formSieve_;
  // Scratch for one record.
  std::vector<uint32_t> phraseStems_;
  std::vector<uint32_t> excludeStems_;
  std::vector<char> seen_;  // by context stem
  CString phrase_;
  CString exclude_;
  CString context_;
};

#endif  // VAZ_ENGINE_STEM_SCORER_H_
