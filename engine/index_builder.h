// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_ENGINE_INDEX_BUILDER_H_
#define VAZ_ENGINE_INDEX_BUILDER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/context_signature.h"
#include "engine/index_contents.h"
#include "engine/phrase_record.h"
#include "engine/scratch_arena.h"
#include "engine/vocabulary.h"
#include "engine/word_stream.h"

// Indexes a base of records as a whole (a load), on several cores for a
// large one, each reading one run of the records twice. The first pass
// gives their words ids in a vocabulary of the run's own and counts their
// postings; the vocabularies are then joined into the index's, which places
// every posting list at its final size, and each run's share of every
// list; the second pass writes each run's share, reading back the words the
// first pass found instead of finding them again. So the build holds
// nothing beyond the finished index but one small vocabulary a core and two
// bytes a posting, and no list ever grows.
class IndexBuilder {
 public:
  // Indexes records 0..count-1 into contents, which it empties first. With
  // signatures[i] == SignatureOf(records[i].context) for every i < count,
  // the contexts are never read and the index keeps the vector's memory as
  // its own; a vector that holds fewer is ignored.
  IndexBuilder(const std::vector<CPhraseRecord>& records, int count, IndexContents& contents);
  IndexBuilder(const IndexBuilder&) = delete;
  IndexBuilder& operator=(const IndexBuilder&) = delete;
  ~IndexBuilder();

  void Build(std::vector<ContextSignature> signatures);

 private:
  // One run's scratch; a cache line or more each, since a core writes its
  // own at every word.
  struct alignas(64) Part {
    Part(ScratchArena& arena, ScratchArena& kept);
    Vocabulary<ArenaPages> vocabulary;  // its own
    Scratch<int> last;         // by word: the record posted last
    Scratch<uint32_t> counts;  // by word: postings
    Scratch<std::pair<int, uint32_t>> longLengths;
    Scratch<uint32_t> posted;  // the words of the record at hand
    Scratch<std::string_view> excluded;
    // Kept for the second pass:
    WordStream words;     // by record, its words as the part's ids
    Scratch<int> global;  // by word: the index's id for it
  };

  size_t From(size_t run) const { return std::min(n_, run * per_); }
  size_t To(size_t run) const { return std::min(n_, From(run) + per_); }
  void CountRun(size_t run);
  void JoinVocabularies();
  void PlaceLists();
  void WriteRun(size_t run);
  void SummariseLists();

  const std::vector<CPhraseRecord>& records_;
  const size_t n_;
  IndexContents& contents_;
  bool given_ = false;  // the signatures came with the records
  unsigned threads_ = 1;
  size_t per_ = 0;  // records a run
  // Each run's scratch: one arena for the first pass, given back before the
  // lists are made, and one for what the second pass reads and needs.
  std::unique_ptr<ScratchArena[]> firstArenas_;
  std::unique_ptr<ScratchArena[]> secondArenas_;
  std::vector<Part> parts_;
  // By run, by word of the index: where the run's share of its list starts.
  std::vector<Scratch<uint32_t>> nexts_;
  // By run: its words and what they are in the index, from the first pass.
  std::vector<WordStream> streams_;
  std::vector<Scratch<int>> globals_;
};

#endif  // VAZ_ENGINE_INDEX_BUILDER_H_
