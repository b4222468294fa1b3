// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_ENGINE_STEM_INDEX_H_
#define VAZ_ENGINE_STEM_INDEX_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/phrase_record.h"
#include "engine/stem_cache.h"
#include "engine/stem_scorer.h"

// The index behind the search by word forms. As in the answer index, a
// record can score, and move the phrase weight state, only when a word of
// the input is an item of its phrase list, here compared by stems. So the
// index keeps, for every stem of a phrase item, the ascending records whose
// phrase has an item of that stem and whose exclude list has none: every
// posting is a word that counts. Lists are kept as gaps between records in
// seven-bit groups, a byte or two an entry for all but the rarest stems.
//
// Beside them, by record: the stemmed phrase list's length (the weight rule
// compares it) and a 63-bit signature of its context's stems. Every word of
// an indexed record's context is in the stem cache, so the quicker exact
// scoring may look its items up without adding any.
//
// The search rests on three facts:
// - The weight state the full scan hands a record is the least length of the
//   posted records before it (unset before the first): only they match a
//   word that is not excluded, and each such match takes the state to its
//   length when that is smaller.
// - A record's score is at most its phrase points (12 or 9 a posted word by
//   that state, with the word's count) plus the context words whose bits its
//   signature holds; an exclude word only takes points away.
// - Ties go to the later record, so records may be scored in any order: the
//   search takes them by bound, highest first, the later first within one,
//   and stops once no bound can beat the leader.
class StemIndex {
 public:
  // Empties the index and indexes records.
  void Rebuild(std::span<const CPhraseRecord> records, StemCache& cache);
  // Indexes record as number Size().
  void Add(const CPhraseRecord& record, StemCache& cache);
  // Record index has a new context: its signature is worked out again.
  void ContextChanged(const CPhraseRecord& record, int index, StemCache& cache);
  int Size() const { return static_cast<int>(lengths_.size()); }

  // The record the full scan by stems would choose, -1 when none scores;
  // records are the ones indexed.
  int FindBest(std::span<const CPhraseRecord> records, StemScorer& scorer,
               StemCache& cache);
  // The score of every record, in record order.
  std::vector<int> ScoreEach(std::span<const CPhraseRecord> records,
                             StemScorer& scorer);

  // Heap bytes the index holds (the stem cache apart).
  size_t MemoryBytes() const;

 private:
  struct Posting {
    std::basic_string<uint8_t>
        gaps;       // seven bits a byte, the top bit continues
    int last = -1;  // the last record posted
  };
  struct Candidate {
    int record;
    int weightBefore;  // the phrase weight state the scan hands it
    int points;  // its phrase points, or with the context points it may earn
  };
  struct Leader {
    int record = -1;
    int score = 0;
  };
  // Scores the records of level whose bound (points, all in low..high) can
  // still beat leader, which follows the best of them.
  void ScoreByBound(std::span<const CPhraseRecord> records, StemScorer& scorer,
                    std::vector<Candidate>& level, int low, int high,
                    Leader& leader);
  static constexpr uint16_t kLongLength = UINT16_MAX;
  static constexpr uint64_t kSigned = uint64_t{1} << 63;

  void Post(uint32_t stem, int record);
  void Decode(uint32_t stem, std::vector<int>& out) const;
  // Meets every word of the records' phrase and exclude lists.
  void MeetPhraseWords(std::span<const CPhraseRecord> records,
                       StemCache& cache);
  // Works out the context signatures of all records, meeting their words.
  void SignContexts(std::span<const CPhraseRecord> records, StemCache& cache);
  void Sign(const CPhraseRecord& record, int index, StemCache& cache);
  uint32_t LengthOf(std::span<const CPhraseRecord> records, int record,
                    StemCache& cache) const;
  // The records that can move the weight state or score, ascending, with
  // how many input words (by count) each is posted under.
  void Candidates(const StemScorer& scorer, bool withFirstStems,
                  std::vector<std::pair<int, int>>& out) const;
  // Context points record index can earn at most.
  int ContextBound(int index, const StemScorer& scorer) const;
  static unsigned BitOf(uint32_t stem) {
    return static_cast<unsigned>((stem * 0x9E3779B1u) >> 26) % 63;
  }

  std::vector<Posting> postings_;  // by stem id
  std::vector<uint16_t> lengths_;  // by record; kLongLength: look it up
  // By record; kSigned marks a worked out one.
  std::vector<uint64_t> signatures_;
  std::vector<int> excluding_;  // records with an exclude list, ascending
  // Scratch for Add, kept to spare an allocation a record.
  std::vector<uint32_t> excludedScratch_;
  std::vector<uint32_t> postedScratch_;
};

#endif  // VAZ_ENGINE_STEM_INDEX_H_
