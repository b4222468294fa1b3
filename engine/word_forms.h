// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_ENGINE_WORD_FORMS_H_
#define VAZ_ENGINE_WORD_FORMS_H_

#include <cstddef>
#include <memory>
#include <span>
#include <vector>

#include "base/cstring.h"
#include "engine/phrase_record.h"
#include "engine/stem_cache.h"
#include "engine/stem_index.h"

// The search by word forms: when the answer search finds no record, the
// same search over stems (see StemScorer) may. It keeps its own stem cache
// and index, made the first time they are asked for and kept in step with
// the records by the brain's hooks; a wholesale change of the records that
// passed the hooks by (a load) is noticed as the answer index notices it.
class WordForms {
 public:
  // Brings the index up to date with records: indexes them afresh when it
  // is not following them (first use, a changed array or count).
  void Follow(std::span<const CPhraseRecord> records);
  // Hooks: record was appended as number records.size() - 1 / record index
  // has a new context. Ignored while the index is not following.
  void Appended(std::span<const CPhraseRecord> records);
  void ContextChanged(std::span<const CPhraseRecord> records, int index);
  // The records were rearranged in place (the count and the array may be
  // the same): the next Follow indexes them afresh.
  void Unfollow() { followed_ = nullptr; }

  // The record the search by stems chooses for input with the recent
  // inputs contexts (oldest first), -1 when none scores.
  int FindBest(std::span<const CPhraseRecord> records, const CString& input,
               std::span<const CString> contexts);
  // The score of every record by stems, in record order.
  std::vector<int> ScoreEach(std::span<const CPhraseRecord> records,
                             const CString& input,
                             std::span<const CString> contexts);

  // Heap bytes of the index and of the stem cache.
  size_t IndexMemoryBytes() const { return index_.MemoryBytes(); }
  size_t CacheMemoryBytes() const { return cache_.MemoryBytes(); }
  bool following() const { return followed_ != nullptr; }

 private:
  bool Follows(std::span<const CPhraseRecord> records) const {
    return followed_ == records.data() &&
           index_.Size() == static_cast<int>(records.size());
  }

  StemCache cache_;
  StemIndex index_;
  const CPhraseRecord* followed_ =
      nullptr;  // records.data() when it last followed them
};

// What a brain holds of the search by word forms: made when first needed;
// a copied brain starts without one and makes its own.
class WordFormsSlot {
 public:
  WordFormsSlot() = default;
  WordFormsSlot(const WordFormsSlot&) {}
  WordFormsSlot& operator=(const WordFormsSlot&) {
    forms_.reset();
    return *this;
  }
  WordFormsSlot(WordFormsSlot&&) noexcept = default;
  WordFormsSlot& operator=(WordFormsSlot&&) noexcept = default;

  WordForms* get() const { return forms_.get(); }
  WordForms& Make() {
    if (!forms_) forms_ = std::make_unique<WordForms>();
    return *forms_;
  }

 private:
  std::unique_ptr<WordForms> forms_;
};

#endif  // VAZ_ENGINE_WORD_FORMS_H_
