// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_ENGINE_ANSWER_SEARCH_H_
#define VAZ_ENGINE_ANSWER_SEARCH_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/context_signature.h"
#include "engine/index_contents.h"
#include "engine/search_query.h"
#include "engine/search_scratch.h"

// One search of the answer index for the record the full scan would choose:
// the highest score above 0, the later record on a tie; -1 when none
// scores. It rests on three facts (see engine/README.md): every bound it
// prunes with is at least the record's exact score; the phrase weight state
// it hands a record is the one the full scan would; ties go to the later
// record, so the order in which records are scored does not matter.
//
// The phases, in order: the query's words are looked up and their lists
// ordered longest first (Prepare); the rare words' records are scored
// whole, the common words only looked up in them (RareWordsPass); the
// records that can earn the full weight are gathered, or for a one-word
// input scored from the latest back (GatherFullWeight, ScoreFullFirst); the
// remaining lists are walked a window of records at a time (Walk). Every
// phase queues candidates, and the queue is scored highest bound first
// (Flush), which raises the leader and so turns walked lists into look-ups.
class AnswerSearch {
 public:
  // index, query, exact, prefetch and scratch must outlive the search.
  AnswerSearch(const IndexContents& index, const SearchQuery& query, const ExactScore& exact,
               const PrefetchRecord& prefetch, SearchScratch& scratch);
  AnswerSearch(const AnswerSearch&) = delete;
  AnswerSearch& operator=(const AnswerSearch&) = delete;

  int Run();

 private:
  using Cursor = SearchScratch::Cursor;
  using Candidate = SearchScratch::Candidate;
  using Probe = SearchScratch::Probe;
  // By phrase list length, the most counts of input words a record can hold.
  using Held = std::array<int, kLongLength + 1>;
  struct Room;

  bool Prepare();
  void MergeDrops();
  void RareWordsPass();
  void ScoreRareWord(size_t j);
  void GatherFullWeight();
  void ScoreFullFirst();
  void Walk();
  bool NextWindow(size_t target, size_t nextFull, int64_t& r1, size_t& most) const;
  size_t ReadWindow(int64_t r1, size_t most, const Held& held, size_t& size);
  size_t MergeShares(Probe*& merged);
  size_t MergeFullWeight(size_t nextFull, size_t fullEnd, const Probe* merged, size_t mergedSize);
  bool LookUpQueued();

  void Flush();
  bool FlushWhenFull();
  bool Queue(const Candidate& candidate);
  template <typename At>
  size_t LookUpRun(size_t size, size_t upTo, At&& at);

  // The phrase weight state the full scan hands to record: the least
  // length at the last drop before it. nextDrop only moves on.
  int WeightBefore(size_t& nextDrop, int record) const {
    const auto& drops = s_.drops;
    while (nextDrop < drops.size() && drops[nextDrop].first < record) ++nextDrop;
    return nextDrop == 0 ? -1 : static_cast<int>(drops[nextDrop - 1].second);
  }
  bool CannotWin(int bound, int record) const {
    return bound < bestScore_ || (bound == bestScore_ && record < best_);
  }
  // CannotWin(bound, record) as one comparison: Key(bound, record) < Bar().
  int64_t Bar() const { return (int64_t{bestScore_} << 32) + best_; }
  static int64_t Key(int bound, int record) { return (int64_t{bound} << 32) + record; }
  Room RoomOf(size_t upTo) const;
  void HeldBy(Held& held, size_t upTo, int own, size_t ownCost) const;

  const IndexContents& index_;
  const SearchQuery& query_;
  const ExactScore& exact_;
  const PrefetchRecord& prefetch_;
  SearchScratch& s_;
  const ContextBound bound_;
  std::vector<SearchScratch::Cursor>& cursors_;
  size_t words_ = 0;  // cursors
  // The leader so far.
  int best_ = -1;
  int bestScore_ = 0;
  size_t lookups_ = 0;  // cursors [0, lookups_) are not walked, only looked up
  size_t walkEnd_ = 0;  // cursors [walkEnd_, words_) were taken whole before the walk
  size_t batch_;        // the queue is scored once it holds this many
  // The walk's: records queued in s_.probes for look-up, and where the
  // drops stand for them.
  size_t queued_ = 0;
  size_t walkDrop_ = 0;
};

#endif  // VAZ_ENGINE_ANSWER_SEARCH_H_
