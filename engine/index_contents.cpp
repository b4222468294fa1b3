// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/index_contents.h"

#include "engine/text_hash.h"

// Hashes a word to look up its id, and empties or measures the vocabulary and the rows beside it
// as one.
int IndexContents::FindWordId(std::string_view word) const {
  return vocabulary.Find(word, HashText(word));
}

void IndexContents::Clear() {
  vocabulary.Clear();
  postings.clear();
  fine.clear();
  longLengths.Clear();
}

size_t IndexContents::MemoryBytes() const {
  // Capacities rather than sizes, so room reserved for growth counts too, even after Clear.
  size_t bytes = fine.capacity() * sizeof(ContextSignature) + longLengths.MemoryBytes() +
                 postings.capacity() * sizeof(PostingList) + vocabulary.MemoryBytes();
  for (const PostingList& p : postings) bytes += p.MemoryBytes();
  return bytes;
}
