// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/answer_index.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <utility>

#include "engine/answer_search.h"
#include "engine/index_builder.h"
#include "engine/text_hash.h"
#include "engine/word_items.h"

// Keeps the postings in step with the brain's records and answers queries from them. A rebuild
// leaves the whole job to IndexBuilder, while Add and UpdateContext change contents_ in place:
// both first call PostedWords, which leaves the record's word ids in words_, and then go through
// the posting list of each id. FindBest only reads the index and keeps its working state in the
// scratch. Matches builds a second index from the same records and compares the two.
void AnswerIndex::Rebuild(const std::vector<CPhraseRecord>& records, int count) {
  Rebuild(records, count, {});
}

void AnswerIndex::Rebuild(const std::vector<CPhraseRecord>& records, int count,
                          std::vector<ContextSignature> signatures) {
  IndexBuilder(records, count, contents_).Build(std::move(signatures));
}

void AnswerIndex::PostedWords(const CPhraseRecord& record, bool create) {
  words_.clear();
  ForEachPostedItem(record, excluded_, [&](std::string_view item) {
    const uint64_t hash = HashText(item);
    int id = -1;
    if (create) {
      id = contents_.vocabulary.FindOrAdd(item, hash);
      // A word just added has the next free id, so one empty list appended here keeps postings
      // indexed by word id.
      if (contents_.vocabulary.size() > contents_.postings.size()) contents_.postings.emplace_back();
    } else {
      id = contents_.vocabulary.Find(item, hash);
    }
    if (id >= 0) words_.push_back(id);
  });
  // Ids 7, 3, 7 become 3, 7: a repeated id would make Add append the same record twice to one
  // list.
  std::sort(words_.begin(), words_.end());
  words_.erase(std::unique(words_.begin(), words_.end()), words_.end());
}

void AnswerIndex::Add(const CPhraseRecord& record) {
  const int index = Size();
  // The length the weight rule compares: the searched list, phrase + "|".
  const uint32_t length = static_cast<uint32_t>(record.phrase.size() + 1);
  // A record posted under no word still takes its place in fine, with a default signature, so that
  // later records keep their numbers.
  contents_.fine.emplace_back();
  PostedWords(record, true);
  if (words_.empty()) return;
  contents_.fine.back() = SignatureOf(record.context);
  // Entered before the appends below, which are handed this table together with the entry.
  if (length >= kLongLength) contents_.longLengths.Add(index, length);
  const PostingEntry entry = MakeEntry(index, length, Fold(contents_.fine.back()));
  for (const int word : words_) {
    contents_.postings[static_cast<size_t>(word)].Append(entry, contents_.longLengths,
                                                         contents_.fine.size());
  }
}

// Finds the record's lists again from its phrase and exclude, so these must be the ones it was
// indexed with; only the signatures are rewritten.
void AnswerIndex::UpdateContext(int index, const CPhraseRecord& record) {
  PostedWords(record, false);
  if (words_.empty()) return;
  ContextSignature& signature = contents_.fine[static_cast<size_t>(index)];
  signature = SignatureOf(record.context);
  const uint64_t coarse = Fold(signature);
  // Replaces the coarse signature bits alone; the rest of the packed value, the length among it,
  // stays.
  auto update = [&](PostingEntry& e) { SetPacked(e, (PackedOf(e) & ~kCoarseMask) | coarse); };
  for (const int word : words_) {
    PostingList& p = contents_.postings[static_cast<size_t>(word)];
    // Over the marks, which the cache holds, and one block of entries: a
    // halving search of a long list waited for memory at most of its steps.
    const size_t at = p.Seek(0, index);
    if (at < p.entries.size() && p.entries[at].record == index) update(p.entries[at]);
    // minima holds its own copies of some entries, and the search bounds full-weight records by
    // those copies: an outdated one could rule out a record that should win.
    const size_t least = LowerBound(p.minima, index);
    if (least < p.minima.size() && p.minima[least].record == index) update(p.minima[least]);
  }
}

int AnswerIndex::FindBest(const Query& query, SearchScratch& scratch, const ExactScore& exact,
                          const PrefetchRecord& prefetch) const {
  return AnswerSearch(contents_, query, exact, prefetch, scratch).Run();
}

int AnswerIndex::FindBest(const Query& query, const ExactScore& exact,
                          const PrefetchRecord& prefetch) const {
  SearchScratch scratch;
  return FindBest(query, scratch, exact, prefetch);
}

// Costs a full rebuild and stops at the first difference, which alone is reported.
bool AnswerIndex::Matches(const std::vector<CPhraseRecord>& records, int count,
                          std::string* why) const {
  auto fail = [&](const std::string& reason) {
    if (why != nullptr) *why = reason;
    return false;
  };
  if (Size() != count) {
    return fail("index holds " + std::to_string(Size()) + " records, the brain " +
                std::to_string(count));
  }
  AnswerIndex fresh;
  fresh.Rebuild(records, count);
  const IndexContents& other = fresh.contents_;
  if (!(other.longLengths == contents_.longLengths)) return fail("long phrase lengths differ");
  for (size_t i = 0; i < contents_.fine.size(); ++i) {
    if (contents_.fine[i] != other.fine[i]) {
      return fail("fine context signature of record " + std::to_string(i) + " differs");
    }
  }
  if (other.postings.size() != contents_.postings.size()) return fail("vocabularies differ");
  // Words are paired by text, not by id, as an index grown record by record may have numbered them
  // in another order. With equally many lists on both sides, finding each fresh word here leaves
  // no room for an extra one.
  for (size_t id = 0; id < other.vocabulary.size(); ++id) {
    const std::string word(other.vocabulary.Text(id));
    const int mine = contents_.FindWordId(word);
    if (mine < 0) return fail("word '" + word + "' is not indexed");
    const PostingList& a = contents_.postings[static_cast<size_t>(mine)];
    const PostingList& b = other.postings[id];
    if (a.entries.size() != b.entries.size() || a.minima != b.minima || a.drops != b.drops ||
        a.marks != b.marks) {
      return fail("postings of '" + word + "' differ");
    }
    // The bits are checked against this list's own entries: each entry's bit must be set, and the
    // number of set bits must equal the number of entries, so no stray bit remains. Records 3 and
    // 70 need bit 3 of row 0 and bit 6 of row 1, two in all. A missing bit turns the count into
    // SIZE_MAX, which no list's size equals.
    if (!a.bits.empty()) {
      size_t set = 0;
      for (const uint64_t bits : a.bits) set += static_cast<size_t>(std::popcount(bits));
      for (const PostingEntry& e : a.entries) {
        const size_t at = static_cast<size_t>(e.record);
        if (at / 64 >= a.bits.size() || (a.bits[at / 64] >> (at % 64) & 1) == 0) set = SIZE_MAX;
      }
      if (set != a.entries.size()) return fail("record bits of '" + word + "' differ");
    }
    for (size_t i = 0; i < a.entries.size(); ++i) {
      // Each side's lengths are resolved through its own table of long lengths.
      if (a.entries[i].record != b.entries[i].record ||
          contents_.longLengths.LengthOf(a.entries[i]) != other.longLengths.LengthOf(b.entries[i])) {
        return fail("postings of '" + word + "' differ");
      }
      if (CoarseOf(a.entries[i]) != CoarseOf(b.entries[i])) {
        return fail("context of record " + std::to_string(a.entries[i].record) + " under '" +
                    word + "' differs");
      }
    }
  }
  return true;
}
