// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/index_builder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <numeric>

#include "base/parallel.h"
#include "engine/prefetch.h"
#include "engine/search_tuning.h"
#include "engine/text_hash.h"
#include "engine/word_items.h"

namespace {

using search_tuning::GrowthRoom;
using search_tuning::kRecordsAhead;

// Threads for indexing a base of this many records: one for a small base,
// where starting threads would cost more than they save; all the policy
// allows for a large one, which is indexed while the user waits for the
// load.
unsigned ThreadCount(size_t records) {
  if (records < static_cast<size_t>(search_tuning::kMinRecordsToShare)) return 1;
  return ThreadsFor(records, 1, kMaxThreads);
}

// Asks the memory for the texts the build reads of a record a few ahead:
// the records' texts lie all over memory, and the build is otherwise one
// wait for them after another. A phrase with its size takes some sixty
// bytes, so two lines in every other record: asking for the second as well
// took a fifth off the first pass.
void PrefetchWords(const CPhraseRecord& record) {
  if (record.phrase.empty()) return;
  PrefetchRead(record.phrase.data() - 1);
  PrefetchRead(record.phrase.data() + 63);
  if (!record.exclude.empty()) PrefetchRead(record.exclude.data() - 1);
}

}  // namespace

IndexBuilder::Part::Part(ScratchArena& arena, ScratchArena& kept)
    : vocabulary(ArenaPages<char>(arena)),
      last(ArenaPages<int>(arena)),
      counts(ArenaPages<uint32_t>(arena)),
      longLengths(ArenaPages<std::pair<int, uint32_t>>(arena)),
      posted(ArenaPages<uint32_t>(arena)),
      excluded(ArenaPages<std::string_view>(arena)),
      words(kept),
      global(ArenaPages<int>(kept)) {}

IndexBuilder::IndexBuilder(const std::vector<CPhraseRecord>& records, int count,
                           IndexContents& contents)
    : records_(records), n_(static_cast<size_t>(std::max(count, 0))), contents_(contents) {}

IndexBuilder::~IndexBuilder() = default;

void IndexBuilder::Build(std::vector<ContextSignature> signatures) {
  contents_.Clear();
  // The signatures the load worked out become the index's own: no second
  // copy of them is ever made.
  given_ = signatures.size() >= n_;
  if (given_) {
    signatures.resize(n_);
    contents_.fine = std::move(signatures);
  } else {
    signatures = {};
    contents_.fine.reserve(n_ + GrowthRoom(n_));
    contents_.fine.assign(n_, ContextSignature{});
  }
  threads_ = ThreadCount(n_);
  per_ = (n_ + threads_ - 1) / threads_;
  firstArenas_.reset(new ScratchArena[threads_]);
  secondArenas_.reset(new ScratchArena[threads_]);
  parts_.reserve(threads_);
  for (size_t t = 0; t < threads_; ++t) parts_.emplace_back(firstArenas_[t], secondArenas_[t]);

  RunParallel(threads_, [&](unsigned t) { CountRun(t); });
  JoinVocabularies();
  PlaceLists();
  RunParallel(threads_, [&](unsigned t) { WriteRun(t); });
  nexts_.clear();
  streams_.clear();
  globals_.clear();
  for (size_t t = 0; t < threads_; ++t) secondArenas_[t].Release();
  SummariseLists();
}

// The first pass over a run: its words get the run's ids, their postings
// are counted, and each record's words are kept for the second pass.
void IndexBuilder::CountRun(size_t run) {
  Part& part = parts_[run];
  const size_t to = To(run);
  for (size_t at = From(run); at < to; ++at) {
    if (at + kRecordsAhead < to) PrefetchWords(records_[at + kRecordsAhead]);
    const CPhraseRecord& record = records_[at];
    const int i = static_cast<int>(at);
    part.posted.clear();
    ForEachPostedItem(record, part.excluded, [&](std::string_view item) {
      const size_t w = static_cast<size_t>(part.vocabulary.FindOrAdd(item, HashText(item)));
      if (part.last.size() <= w) part.last.resize(part.vocabulary.size(), -1);
      // A word listed twice in one phrase is posted once.
      if (part.last[w] == i) return;
      part.last[w] = i;
      if (part.counts.size() <= w) part.counts.resize(part.vocabulary.size(), 0);
      ++part.counts[w];
      part.posted.push_back(static_cast<uint32_t>(w));
    });
    part.words.Put(static_cast<uint32_t>(part.posted.size()));
    if (part.posted.empty()) {
      // Its signature is never read; the index holds none, whoever made it.
      if (given_) contents_.fine[at] = ContextSignature{};
      continue;
    }
    const uint32_t length = static_cast<uint32_t>(record.phrase.size() + 1);
    // The length as its entries hold it: the second pass would otherwise
    // wait for the record's text again, once a record.
    part.words.Put(std::min(length, kLongLength));
    for (const uint32_t w : part.posted) part.words.Put(w);
    if (length >= kLongLength) part.longLengths.emplace_back(i, length);
    if (!given_) contents_.fine[at] = SignatureOf(record.context);
  }
}

// The first run's words are the index's first, then each other run looks
// its words up, on a core of its own, and only the few it does not find are
// added, one run after another.
void IndexBuilder::JoinVocabularies() {
  for (Part& part : parts_) {
    part.global.assign(part.vocabulary.size(), -1);
    part.counts.resize(part.vocabulary.size(), 0);
  }
  Vocabulary<std::allocator>& vocabulary = contents_.vocabulary;
  {
    // Taken as it is, table and all, and its words keep their ids: adding
    // them one by one took longer than either look-up pass of the join.
    const Vocabulary<ArenaPages>& first = parts_[0].vocabulary;
    vocabulary.table.assign(first.table.begin(), first.table.end());
    vocabulary.texts.assign(first.texts.data(), first.texts.size());
    vocabulary.starts.assign(first.starts.begin(), first.starts.end());
    vocabulary.hashes.assign(first.hashes.begin(), first.hashes.end());
    std::iota(parts_[0].global.begin(), parts_[0].global.end(), 0);
  }
  RunParallel(threads_, [&](unsigned t) {
    if (t == 0) return;
    Part& part = parts_[t];
    const Vocabulary<ArenaPages>& own = part.vocabulary;
    for (size_t w = 0; w < own.size(); ++w) {
      part.global[w] = vocabulary.Find(own.Text(w), own.hashes[w]);
    }
  });
  for (Part& part : parts_) {
    const Vocabulary<ArenaPages>& own = part.vocabulary;
    for (size_t w = 0; w < own.size(); ++w) {
      if (part.global[w] < 0) part.global[w] = vocabulary.FindOrAdd(own.Text(w), own.hashes[w]);
    }
    contents_.longLengths.Append(part.longLengths);
  }
  const size_t words = vocabulary.size();
  vocabulary.starts.reserve(words + GrowthRoom(words));
  vocabulary.hashes.reserve(words + GrowthRoom(words));
  vocabulary.texts.reserve(vocabulary.texts.size() +
                           GrowthRoom(vocabulary.texts.size()));
}

// Every list made once at its final size, and each run told where its share
// of each list starts. The runs' vocabularies are given back first: all a
// run keeps for the second pass is its words and where its shares start.
void IndexBuilder::PlaceLists() {
  std::vector<PostingList>& postings = contents_.postings;
  // Made once the vocabulary is whole: grown word by word they were moved
  // again and again.
  postings.reserve(contents_.vocabulary.size() +
                   GrowthRoom(contents_.vocabulary.size()));
  postings.resize(contents_.vocabulary.size());
  nexts_.reserve(threads_);
  std::vector<uint32_t> placed(postings.size(), 0);
  for (size_t t = 0; t < threads_; ++t) {
    const Part& part = parts_[t];
    Scratch<uint32_t>& next =
        nexts_.emplace_back(postings.size(), 0, ArenaPages<uint32_t>(secondArenas_[t]));
    for (size_t w = 0; w < part.vocabulary.size(); ++w) {
      const auto word = static_cast<size_t>(part.global[w]);
      next[word] = placed[word];
      placed[word] += part.counts[w];
    }
  }
  for (Part& part : parts_) {
    streams_.push_back(std::move(part.words));
    globals_.push_back(std::move(part.global));
  }
  parts_.clear();
  for (size_t t = 0; t < threads_; ++t) firstArenas_[t].Release();
  // Striped over the cores: allocating a list writes into its first page,
  // and on one core those first writes, each a page fault, took longer
  // than either pass.
  RunParallel(threads_, [&](unsigned t) {
    for (size_t w = t; w < postings.size(); w += threads_) {
      postings[w].entries.reserve(placed[w] + GrowthRoom(placed[w]));
      postings[w].entries.resize(placed[w]);
    }
  });
}

// The second pass over a run: its entries written into its shares of the
// lists. Entries written straight where they go would each be a miss,
// among as many lists as there are words; a batch of records' entries is
// first sorted by ranges of word ids, so that a few thousand lists at a
// time take them, in the cache.
void IndexBuilder::WriteRun(size_t run) {
  using search_tuning::kBatchRecords;
  using search_tuning::kRangeBits;
  std::vector<PostingList>& postings = contents_.postings;
  const int rangeShift = std::max(0, static_cast<int>(std::bit_width(postings.size())) - kRangeBits);
  ScratchArena& arena = secondArenas_[run];
  const Scratch<uint32_t>& next = nexts_[run];
  const Scratch<int>& global = globals_[run];
  WordStream::Reader words(streams_[run]);
  Scratch<PostingEntry*> cursors(postings.size(), nullptr, ArenaPages<PostingEntry*>(arena));
  for (size_t w = 0; w < postings.size(); ++w) cursors[w] = postings[w].entries.data() + next[w];
  using Item = std::pair<uint32_t, PostingEntry>;
  Scratch<Item> batch{ArenaPages<Item>(arena)};
  Scratch<Item> sorted{ArenaPages<Item>(arena)};
  const size_t to = To(run);
  for (size_t start = From(run); start < to; start += kBatchRecords) {
    batch.clear();
    for (size_t at = start; at < std::min(to, start + kBatchRecords); ++at) {
      const uint32_t size = words.Get();
      if (size == 0) continue;
      const uint32_t length = words.Get();
      const PostingEntry entry =
          MakeEntry(static_cast<int>(at), length, Fold(contents_.fine[at]));
      for (uint32_t k = 0; k < size; ++k) {
        batch.emplace_back(static_cast<uint32_t>(global[words.Get()]), entry);
      }
    }
    // A stable sort by range keeps each list's entries in record order.
    std::array<size_t, (size_t{1} << kRangeBits) + 1> starts{};
    for (const Item& item : batch) ++starts[(item.first >> rangeShift) + 1];
    for (size_t r = 1; r < starts.size(); ++r) starts[r] += starts[r - 1];
    sorted.resize(batch.size());
    for (const Item& item : batch) sorted[starts[item.first >> rangeShift]++] = item;
    for (const auto& [word, entry] : sorted) *cursors[word]++ = entry;
  }
}

// The summaries and bits of the lists, striped over the cores.
void IndexBuilder::SummariseLists() {
  std::vector<PostingList>& postings = contents_.postings;
  RunParallel(threads_, [&](unsigned t) {
    for (size_t w = t; w < postings.size(); w += threads_) {
      PostingList& posting = postings[w];
      posting.Summarise(contents_.longLengths);
      if (PostingList::WantsBits(posting.entries.size(), n_)) posting.BuildBits(n_);
    }
  });
}
