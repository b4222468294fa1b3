// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_ENGINE_SEARCH_SCRATCH_H_
#define VAZ_ENGINE_SEARCH_SCRATCH_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/posting_list.h"

// The rows one answer search works in, kept by its caller from call to
// call: a common word's rows run to hundreds of kilobytes, which the
// allocator would otherwise map and unmap every call. A search leaves
// nothing in them that the next one reads; a copy starts empty.
class SearchScratch {
 public:
  SearchScratch() = default;
  SearchScratch(const SearchScratch&) {}
  SearchScratch& operator=(const SearchScratch&) { return *this; }

  // One input word's list and where the walk stands in it.
  struct Cursor {
    const PostingList* posting;
    std::string_view text;
    int count;      // how often the word occurs in the input
    size_t at = 0;  // next entry not yet passed
  };
  // A record queued for exact scoring, with its bound.
  struct Candidate {
    int bound;  // by the coarse signature
    int record;
    int weightBefore;
    int phrase;         // the phrase points of bound
    int contextPoints;  // the context points of bound
  };
  // A record whose looked-up words are not known yet. Sixteen bytes,
  // moved as one.
  struct Probe {
    int record;
    int weight;
    int matched;        // counts of the words it holds so far
    int contextPoints;  // the context points of its bound
  };
  // A full-weight record and its coarse context signature.
  struct Full {
    int record;
    uint64_t context;
  };
  // One drop's run of least-length entries of a word, [from, to).
  struct FullRun {
    size_t from;
    size_t to;
    size_t drop;
  };
  // An entry of a walked list that passed the loosest bound.
  struct Met {
    int record;
    int contextPoints;
  };
  // A walked list's entries among the ones met, [begin, end).
  struct Share {
    size_t begin;
    size_t end;
  };

 private:
  friend class AnswerSearch;
  std::vector<Cursor> cursors;
  std::vector<int> countsBefore;  // sum of counts of cursors [0, i)
  std::vector<PostingList::Drop> drops;
  std::vector<Candidate> pending;
  std::vector<int> fullMost;
  std::vector<size_t> passAt;
  std::vector<Probe> probes;
  std::vector<Full> full;
  std::vector<FullRun> fullRuns;
  std::vector<Met> found;
  std::array<std::vector<Probe>, 2> merging;
  std::vector<size_t> windowStart;
  std::vector<Share> shares;
};

#endif  // VAZ_ENGINE_SEARCH_SCRATCH_H_
