#ifndef VAZ_TESTS_SUPPORT_REFERENCE_ANSWER_H_
#define VAZ_TESTS_SUPPORT_REFERENCE_ANSWER_H_

// The answer search written out the plain way: every record, every pass, one
// ScoreText call each with the searched lists built afresh. It is the oracle
// that the indexed search is compared with, in the tests and in the bench.

#include <utility>
#include <vector>

#include "engine/brain.h"
#include "base/cstring.h"

// What one search of the whole base gives.
struct ReferenceSearch {
  std::vector<int> scores;  // by record
  int best = -1;            // the chosen record, -1 when none scores
};

inline ReferenceSearch ReferenceScan(const CBrain& brain, const CString& input) {
  static const CString kContextNegative = "|asdfghjkl|";
  ReferenceSearch search;
  search.scores.reserve(static_cast<size_t>(brain.recordCount));
  int contextWeight = 0;
  int phraseWeight = -1;
  int bestScore = 0;
  for (int i = 0; i < brain.recordCount; ++i) {
    const CPhraseRecord& r = brain.records[static_cast<size_t>(i)];
    int score = 0;
    if (brain.contextDepth > 0) {
      for (int k = CBrain::kRecentCount - brain.contextDepth; k < CBrain::kRecentCount; ++k) {
        ScoreText(score, contextWeight, brain.recentInputs[static_cast<size_t>(k)],
                  r.context + "|", kContextNegative);
      }
    }
    const int saved = score;
    ScoreText(score, phraseWeight, input, r.phrase + "|", r.exclude + "|");
    if (score == saved) score = 0;
    search.scores.push_back(score);
    if (score > 0 && score >= bestScore) {
      bestScore = score;
      search.best = i;
    }
  }
  return search;
}

// The whole of Answer on brain, step by step as the search is described:
// the picture hand-over, the full scan, and the chosen record's picture,
// context, recent inputs, authors and answer variant.
inline CString ReferenceAnswer(CBrain& brain, const CString& input) {
  if (brain.chosenIndex != -1) {
    CPhraseRecord& chosen = brain.records[static_cast<size_t>(brain.chosenIndex)];
    const CString grid = brain.board.GridToText();
    if (chosen.picture != grid) {
      chosen.picture = grid;
      brain.RebuildPictureIndex();
    }
  }
  const int best = ReferenceScan(brain, input).best;
  brain.chosenIndex = best;
  if (best == -1) return CString();
  CPhraseRecord& record = brain.records[static_cast<size_t>(best)];
  brain.board.GridFromText(record.picture);
  brain.UpdateRecordContext(best);
  for (int k = 0; k + 1 < CBrain::kRecentCount; ++k) {
    brain.recentInputs[static_cast<size_t>(k)] = brain.recentInputs[static_cast<size_t>(k + 1)];
  }
  brain.recentInputs[CBrain::kRecentCount - 1] = input;
  brain.previousAuthor = brain.lastAuthor;
  brain.lastAuthor = record.author;
  return TakeNextAnswer(record.answers);
}

#endif  // VAZ_TESTS_SUPPORT_REFERENCE_ANSWER_H_
