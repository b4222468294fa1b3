// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_ENGINE_INDEX_CONTENTS_H_
#define VAZ_ENGINE_INDEX_CONTENTS_H_

#include <memory>
#include <string_view>
#include <vector>

#include "engine/context_signature.h"
#include "engine/posting_list.h"
#include "engine/vocabulary.h"

// What the answer index holds: written by IndexBuilder and by the index's
// own Add, read by AnswerSearch, as a table is written by its builder and
// read by its iterators.
struct IndexContents {
  Vocabulary<std::allocator> vocabulary;
  std::vector<PostingList> postings;  // by word id
  // By record: its context, more finely; zero for a record with no posting.
  std::vector<ContextSignature> fine;
  LongLengths longLengths;

  // Number of records indexed.
  int Size() const { return static_cast<int>(fine.size()); }
  // The id of word, or -1.
  int FindWordId(std::string_view word) const;
  void Clear();
  size_t MemoryBytes() const;
};

#endif  // VAZ_ENGINE_INDEX_CONTENTS_H_
