// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_ENGINE_ANSWER_INDEX_H_
#define VAZ_ENGINE_ANSWER_INDEX_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/context_signature.h"
#include "engine/index_contents.h"
#include "engine/phrase_record.h"
#include "engine/search_query.h"
#include "engine/search_scratch.h"

// The inverted index behind CBrain::Answer. A record can only score, and can
// only move the phrase weight state that runs across the records of one
// search, when a word of the input is an item of its phrase list (an input
// word without "|" occurs in phrase + "|" exactly when it equals one item).
// So the index keeps, for every phrase item, the ascending indices of the
// records that carry it, and the search visits only those records.
//
// A word that a record also lists in its exclude list never counts for that
// record (the exclude test comes first), so such a record is not posted
// under that word: every posting is a real match.
//
// Beside each posting sit the record's phrase list length (the weight rule
// compares it) and a coarse signature of its context items, an upper bound
// for its context points; a finer signature per record tightens the bound
// for the records that pass the first. engine/README.md tells how the
// search uses them.
class AnswerIndex {
 public:
  using Word = SearchWord;
  using Query = SearchQuery;
  using ExactScore = ::ExactScore;
  using PrefetchRecord = ::PrefetchRecord;
  using ContextSignature = ::ContextSignature;

  // The signature of a context list, for Rebuild to take ready made: the
  // code that has just made a record can work it out while the record's
  // bytes are still in the cache, where the rebuild would fetch them again.
  static ContextSignature SignatureOf(std::string_view context) { return ::SignatureOf(context); }

  // Empties the index and indexes records 0..count-1.
  void Rebuild(const std::vector<CPhraseRecord>& records, int count);
  // The same, with signatures[i] == SignatureOf(records[i].context) for
  // every i < count given instead of worked out; the contexts are then
  // never read, and the index keeps the vector's memory as its own (one
  // that holds fewer is ignored).
  void Rebuild(const std::vector<CPhraseRecord>& records, int count,
               std::vector<ContextSignature> signatures);
  // Takes contents, an index of records 0..contents.Size()-1 made by the
  // build or restored from its image, as its own.
  void Adopt(IndexContents contents) { contents_ = std::move(contents); }
  // What it holds, for an image of it.
  const IndexContents& contents() const { return contents_; }
  // Indexes record as number Size(); its phrase and exclude never change
  // afterwards.
  void Add(const CPhraseRecord& record);
  // Brings the context signature of record index (already indexed) up to
  // date with its new context.
  void UpdateContext(int index, const CPhraseRecord& record);

  // Number of records indexed.
  int Size() const { return contents_.Size(); }

  // The record the full scan would choose: the highest score above 0, the
  // later record on a tie; -1 when none scores. exact is called only for
  // records that might still win. scratch is the search's working memory,
  // kept by the caller from call to call.
  int FindBest(const Query& query, SearchScratch& scratch, const ExactScore& exact,
               const PrefetchRecord& prefetch = {}) const;
  // The same with scratch of its own.
  int FindBest(const Query& query, const ExactScore& exact,
               const PrefetchRecord& prefetch = {}) const;

  // True when the index holds exactly what records 0..count-1 give; why says
  // what differs otherwise.
  bool Matches(const std::vector<CPhraseRecord>& records, int count,
               std::string* why) const;

  // Heap bytes the index holds.
  size_t MemoryBytes() const { return contents_.MemoryBytes(); }

 private:
  // The words (ids) record is posted under, ascending, in words_; new words
  // are added to the vocabulary when create is set, missing ones skipped
  // otherwise.
  void PostedWords(const CPhraseRecord& record, bool create);

  IndexContents contents_;
  // Scratch of Add and UpdateContext.
  std::vector<int> words_;
  std::vector<std::string_view> excluded_;
};

#endif  // VAZ_ENGINE_ANSWER_INDEX_H_
