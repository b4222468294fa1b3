// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_ENGINE_RECORD_SCORER_H_
#define VAZ_ENGINE_RECORD_SCORER_H_

#include <memory>
#include <span>
#include <vector>

#include "base/cstring.h"
#include "engine/phrase_record.h"
#include "engine/search_query.h"

struct ScorerKey;
class ScorerKeyTable;

// The exact score of a record in one call of Answer, as the full scan's
// ScoreText calls give it, without building the searched lists: the input
// and the recent inputs are split into keys once per call, and each list's
// items are looked up in a table of them.
class RecordScorer {
 public:
  // recentInputs oldest first; the contextDepth newest take part. They and
  // input must outlive the scorer.
  RecordScorer(std::span<const CString> recentInputs, int contextDepth, const CString& input);
  RecordScorer(const RecordScorer&) = delete;
  RecordScorer& operator=(const RecordScorer&) = delete;
  ~RecordScorer();

  // The index's view of this call; false when an input word holds "|" and
  // so may span items, which only the full scan finds.
  bool IndexQuery(SearchQuery& query) const;

  // The score of record given the phrase weight state the records before it
  // left, which it updates; for a whole scan, records 0, 1, 2... in order.
  int Score(const CPhraseRecord& record, int& phraseWeight) const;

 private:
  std::vector<ScorerKey> inputKeys_;
  std::vector<ScorerKey> contextKeys_;
  std::unique_ptr<ScorerKeyTable> inputTable_;
  std::unique_ptr<ScorerKeyTable> contextTable_;
  std::vector<char> contextNegative_;
  // Scratch for one record, kept to avoid allocating per record.
  mutable std::vector<char> inPhrase_;
  mutable std::vector<char> inExclude_;
  mutable std::vector<char> inContext_;
};

#endif  // VAZ_ENGINE_RECORD_SCORER_H_
