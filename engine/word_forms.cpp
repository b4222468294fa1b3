// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/word_forms.h"

#include "engine/stem_scorer.h"

void WordForms::Follow(std::span<const CPhraseRecord> records) {
  if (Follows(records)) return;
  // Should the build fail (memory), the half-made index is never taken for
  // one that follows.
  followed_ = nullptr;
  index_.Rebuild(records, cache_);
  followed_ = records.data();
}

void WordForms::Appended(std::span<const CPhraseRecord> records) {
  if (records.empty() || followed_ == nullptr) return;
  // The array may have moved as it grew; the records before are the same.
  if (index_.Size() + 1 != static_cast<int>(records.size())) {
    followed_ = nullptr;
    return;
  }
  index_.Add(records.back(), cache_);
  followed_ = records.data();
}

void WordForms::ContextChanged(std::span<const CPhraseRecord> records,
                               int index) {
  if (Follows(records) && index < index_.Size()) {
    index_.ContextChanged(records[static_cast<size_t>(index)], index, cache_);
  }
}

int WordForms::FindBest(std::span<const CPhraseRecord> records,
                        const CString& input,
                        std::span<const CString> contexts) {
  Follow(records);
  StemScorer scorer(cache_, input, contexts);
  return index_.FindBest(records, scorer, cache_);
}

std::vector<int> WordForms::ScoreEach(std::span<const CPhraseRecord> records,
                                      const CString& input,
                                      std::span<const CString> contexts) {
  Follow(records);
  StemScorer scorer(cache_, input, contexts);
  return index_.ScoreEach(records, scorer);
}
