// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/answer_search.h"

#include <algorithm>
#include <climits>
#include <functional>
#include <utility>

#include "engine/score_weights.h"
#include "engine/search_tuning.h"

namespace st = search_tuning;

// The context bound leans on the population count instruction, which the
// baseline processor lacks: the phases that bound records are built twice,
// with and without it, and the loader picks. Only GCC clones a member
// function soundly (clang 14 leaves the call to an undefined symbol), so
// other compilers build the baseline alone.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#define VAZ_POPCOUNT_CLONES __attribute__((target_clones("popcnt", "default")))
#else
#define VAZ_POPCOUNT_CLONES
#endif

namespace {

// Calls pass with the context bound of a coarse signature. The bound of
// most queries is two levels or fewer: without the loop over the levels an
// entry of a hot loop costs a good part less. Always inlined, so that the
// population counts are those of the caller's clone.
template <typename Pass>
[[gnu::always_inline]] inline void WithContextBound(const ContextBound& bound, Pass&& pass) {
  const std::vector<uint64_t>& levels = bound.levels();
  if (levels.empty()) {
    pass([](uint64_t) { return 0; });
  } else if (levels.size() == 1) {
    const uint64_t level = levels[0];
    const int slots = bound.contextSlots();
    pass([=](uint64_t signature) {
      return std::min(__builtin_popcountll(signature & level), slots);
    });
  } else if (levels.size() == 2) {
    const uint64_t first = levels[0];
    const uint64_t second = levels[1];
    const int slots = bound.contextSlots();
    pass([=](uint64_t signature) {
      return std::min(__builtin_popcountll(signature & first) + __builtin_popcountll(signature & second),
                      slots);
    });
  } else {
    pass([&](uint64_t signature) { return bound.Coarse(signature); });
  }
}

}  // namespace

// The most counts of some words a phrase list of room bytes can hold: it
// holds distinct items whose sizes plus one for their bars add up to at
// most room, so at most the shortest words fit, and they earn at most the
// highest counts.
struct AnswerSearch::Room {
  std::vector<size_t> costs;  // item size plus its bar, ascending
  std::vector<int> counts;    // descending
  int Most(size_t room) const {
    int points = 0;
    for (size_t i = 0; i < costs.size() && costs[i] <= room; ++i) {
      room -= costs[i];
      points += counts[i];
    }
    return points;
  }
};

AnswerSearch::AnswerSearch(const IndexContents& index, const SearchQuery& query,
                           const ExactScore& exact, const PrefetchRecord& prefetch,
                           SearchScratch& scratch)
    : index_(index),
      query_(query),
      exact_(exact),
      prefetch_(prefetch),
      s_(scratch),
      bound_(query.contextWords, query.contextSlots),
      cursors_(scratch.cursors),
      batch_(st::kFirstBatch) {}

int AnswerSearch::Run() {
  if (!Prepare()) return -1;
  MergeDrops();
  RareWordsPass();
  GatherFullWeight();
  if (words_ == 1) ScoreFullFirst();
  Walk();
  return best_;
}

// The lists of the input's words, the largest first: they become look-ups
// only once even all of them together could not lift a reduced-weight
// record to the leader.
bool AnswerSearch::Prepare() {
  cursors_.clear();
  for (const SearchWord& word : query_.words) {
    const int id = index_.FindWordId(word.text);
    if (id >= 0) cursors_.push_back({&index_.postings[static_cast<size_t>(id)], word.text, word.count});
  }
  if (cursors_.empty()) return false;
  std::sort(cursors_.begin(), cursors_.end(), [](const Cursor& a, const Cursor& b) {
    return a.posting->entries.size() > b.posting->entries.size();
  });
  words_ = cursors_.size();
  walkEnd_ = words_;
  s_.countsBefore.assign(words_ + 1, 0);
  for (size_t i = 0; i < words_; ++i) s_.countsBefore[i + 1] = s_.countsBefore[i] + cursors_[i].count;
  s_.pending.clear();
  return true;
}

// The phrase weight state before each record is the least phrase length of
// the matched records before it, so it only changes where that least
// length drops. Merging the drops of every word gives those places; and
// every record that earns the full weight between two drops is exactly as
// long as the least length there, which bounds its phrase points.
void AnswerSearch::MergeDrops() {
  auto& drops = s_.drops;
  drops.clear();
  for (const Cursor& c : cursors_) {
    drops.insert(drops.end(), c.posting->drops.begin(), c.posting->drops.end());
  }
  std::sort(drops.begin(), drops.end());
  size_t kept = 0;
  for (const auto& drop : drops) {
    if (kept == 0 || drop.second < drops[kept - 1].second) drops[kept++] = drop;
  }
  drops.resize(kept);
  s_.fullMost.clear();
  const Room all = RoomOf(words_);
  for (const auto& drop : drops) s_.fullMost.push_back(kFullWeight * all.Most(drop.second - 1));
}

AnswerSearch::Room AnswerSearch::RoomOf(size_t upTo) const {
  Room r;
  for (size_t i = 0; i < upTo; ++i) {
    r.costs.push_back(cursors_[i].text.size() + 1);
    r.counts.push_back(cursors_[i].count);
  }
  std::sort(r.costs.begin(), r.costs.end());
  std::sort(r.counts.begin(), r.counts.end(), std::greater<>());
  return r;
}

// By phrase list length, the most counts a record can hold: own for an item
// of ownCost bytes it is known to hold, and what cursors [0, upTo) fit in
// the rest. A list of length bytes is a phrase of length - 1.
void AnswerSearch::HeldBy(Held& held, size_t upTo, int own, size_t ownCost) const {
  const Room others = RoomOf(upTo);
  for (size_t length = 0; length < kLongLength; ++length) {
    held[length] = own + others.Most(length > ownCost ? length - 1 - ownCost : 0);
  }
  held[kLongLength] = own + s_.countsBefore[upTo];  // every one of them
}

// Scores the queue, highest bound first: the leader climbs fast and most
// of the queue is never read. Then the common lists that even all together
// could no longer lift a reduced-weight record to the leader become
// look-ups.
VAZ_POPCOUNT_CLONES
void AnswerSearch::Flush() {
  auto& pending = s_.pending;
  std::sort(pending.begin(), pending.end(), [](const Candidate& a, const Candidate& b) {
    return a.bound != b.bound ? a.bound > b.bound : a.record > b.record;
  });
  // On a large base the records scored, and their fine signatures, are
  // rarely in the cache: the next few are asked for while one is scored.
  const size_t n = pending.size();
  auto ask = [&](size_t k, int stage) {
    if (k >= n) return;
    const int record = pending[k].record;
    if (stage == 0) __builtin_prefetch(&index_.fine[static_cast<size_t>(record)]);
    if (prefetch_) prefetch_(record, stage);
  };
  for (size_t k = 0; k < st::kAskAhead; ++k) ask(k, 0);
  ask(0, 1);
  for (size_t k = 0; k < n; ++k) {
    const Candidate& c = pending[k];
    if (CannotWin(c.bound, c.record)) break;  // nor can any after it
    ask(k + st::kAskAhead, 0);
    ask(k + 1, 1);
    // The fine signature is one more read of memory per record, so only
    // for records that the coarse one leaves in the running.
    const ContextSignature& fine = index_.fine[static_cast<size_t>(c.record)];
    if (CannotWin(c.phrase + bound_.Fine(c.contextPoints, fine), c.record)) continue;
    const int score = exact_(c.record, c.weightBefore);
    if (score > 0 && !CannotWin(score, c.record)) {
      best_ = c.record;
      bestScore_ = score;
    }
  }
  pending.clear();
  while (lookups_ < walkEnd_ &&
         kReducedWeight * s_.countsBefore[lookups_ + 1] + bound_.contextSlots() < bestScore_) {
    ++lookups_;
  }
}

// Scores the queue once it holds a batch, and doubles the batch; true when
// it did, which may have raised the leader and turned walked lists into
// look-ups.
bool AnswerSearch::FlushWhenFull() {
  if (s_.pending.size() < batch_) return false;
  Flush();
  batch_ = std::min(batch_ * 2, st::kBatch);
  return true;
}

bool AnswerSearch::Queue(const Candidate& candidate) {
  s_.pending.push_back(candidate);
  return FlushWhenFull();
}

// Looks probes [0, size) up in cursors [0, upTo), rarest first, list i from
// position at(i) on; returns how many are left, kept in order. A list at a
// time over a run of candidates in record order: one list's bits or entries
// are then read forward in one tight loop without a branch to mispredict
// per candidate, where taking one candidate through every list in turn
// waits on each list's memory one after the other. A candidate is dropped
// from the run once the lists left could not lift it to the leader.
template <typename At>
size_t AnswerSearch::LookUpRun(size_t size, size_t upTo, At&& at) {
  Probe* const run = s_.probes.data();
  const int64_t least = Bar();
  for (size_t i = upTo; i-- > 0 && size > 0;) {
    const PostingList& posting = *cursors_[i].posting;
    const int count = cursors_[i].count;
    const int rest = s_.countsBefore[i];
    // A probe that holds the word keeps the bound it passed with.
    size_t kept = 0;
    if (!posting.bits.empty()) {
      const uint64_t* const bits = posting.bits.data();
      const size_t rows = posting.bits.size();
      // A bit row of a large base is a megabyte or more and a run's probes
      // fall on a new cache line of it each: the wait for one line is most
      // of a probe's cost, so the lines a few probes on are asked for now.
      // Written out in both loops: as a shared lambda the loop below took a
      // fifth longer at ten million records.
      for (size_t k = 0; k < std::min(size, st::kBitsAhead); ++k) {
        __builtin_prefetch(bits + std::min(static_cast<size_t>(run[k].record) >> 6, rows - 1));
      }
      for (size_t k = 0; k < size; ++k) {
        if (k + st::kBitsAhead < size) {
          const size_t ahead = static_cast<size_t>(run[k + st::kBitsAhead].record) >> 6;
          __builtin_prefetch(bits + std::min(ahead, rows - 1));
        }
        Probe q = run[k];
        const size_t word = static_cast<size_t>(q.record) >> 6;
        const uint64_t row = word < rows ? bits[word] : 0;
        q.matched += static_cast<int>(row >> (q.record & 63) & 1) * count;
        run[kept] = q;
        kept += Key(q.weight * (q.matched + rest) + q.contextPoints, q.record) >= least;
      }
    } else {
      size_t& from = at(i);
      // A long list is mostly not in the cache, and each seek below ends in
      // a block of entries that one read after another would wait for in
      // turn: all the run's blocks are asked for first, so that those waits
      // overlap.
      if (posting.entries.size() >= st::kPrefetchLeast && size > 1) {
        const std::vector<int>& marks = posting.marks;
        const char* const data = reinterpret_cast<const char*>(posting.entries.data());
        size_t mark = from / st::kMarkStep;
        size_t asked = SIZE_MAX;
        for (size_t k = 0; k < size; ++k) {
          while (mark < marks.size() && marks[mark] < run[k].record) ++mark;
          const size_t block = mark == 0 ? 0 : mark - 1;
          if (block == asked) continue;
          asked = block;
          // The block's every cache line, its first and last included
          // whatever the entries' size.
          constexpr size_t kBlockBytes = st::kMarkStep * sizeof(PostingEntry);
          const char* const first = data + block * kBlockBytes;
          for (size_t line = 0; line < kBlockBytes; line += 64) __builtin_prefetch(first + line);
          __builtin_prefetch(first + kBlockBytes - 1);
        }
      }
      for (size_t k = 0; k < size; ++k) {
        Probe q = run[k];
        q.matched += posting.HoldsBySeek(from, q.record) ? count : 0;
        run[kept] = q;
        kept += Key(q.weight * (q.matched + rest) + q.contextPoints, q.record) >= least;
      }
    }
    size = kept;
  }
  return size;
}

// The records of the rarest words first, while they are rare: they most
// likely hold the winner (a question asked again, say), and a high leader
// soon turns the common words into look-ups and rules out most of the
// full-weight records. Each such word's records are scored whole, the more
// common words looked up, the rarer ones not: a record that holds a rarer
// one was scored with it. So the walk then leaves these words out
// altogether; the records it meets hold none of them. Once the leader has
// made every word left a look-up, the walk has nothing to meet and a pass
// would only repeat it.
void AnswerSearch::RareWordsPass() {
  s_.passAt.assign(words_, 0);
  const size_t longest = cursors_[0].posting->entries.size();
  while (walkEnd_ > 1 && lookups_ < walkEnd_) {
    const size_t j = walkEnd_ - 1;
    const size_t entries = cursors_[j].posting->entries.size();
    if (entries > st::kRarest && entries * st::kRarestShare > longest) break;
    std::fill(s_.passAt.begin(), s_.passAt.end(), 0);
    ScoreRareWord(j);
    walkEnd_ = j;
    // A flush in the pass may have made this word a look-up too; its
    // records have all been seen, so the walk looks none of them up in it.
    lookups_ = std::min(lookups_, walkEnd_);
    Flush();
  }
}

// The records of rare word j, in runs: while there is no leader a short
// list is taken whole, as one run, and a longer one in runs as long as the
// batch, so that a first leader prunes the runs after it. A run's records
// are queued together and scored highest bound first, so the record that
// holds the most input words leads at once (in record order, each near copy
// of it that lacked one word would have led first and been scored). Once
// there is a leader most of a run's records fail the bound, and a run of
// at least kLedRun makes each look-up pay for its set-up.
VAZ_POPCOUNT_CLONES
void AnswerSearch::ScoreRareWord(size_t j) {
  const std::vector<PostingEntry>& entries = cursors_[j].posting->entries;
  const int own = cursors_[j].count;
  // The most counts a record of this word can hold, by its phrase list
  // length: its phrase holds this word and each other one it matches as an
  // item of its own, with its bar, so a short phrase has room for only the
  // shortest few of the more common words. Most records of a common word
  // are that short, and are then never looked up.
  Held held;
  HeldBy(held, j, own, cursors_[j].text.size() + 1);
  size_t nextDrop = 0;
  size_t keptDrop = 0;  // the same for the records kept
  const bool whole = entries.size() <= st::kWholeRun;
  for (size_t k = 0; k < entries.size();) {
    const size_t leaderless = whole ? entries.size() : batch_;
    const size_t length = best_ < 0 ? leaderless : std::max(batch_, st::kLedRun);
    const size_t end = std::min(entries.size(), k + length);
    if (s_.probes.size() < end - k) s_.probes.resize(end - k);
    Probe* const run = s_.probes.data();
    const int64_t least = Bar();
    size_t size = 0;
    while (k < end) {
      // Every record up to the next drop is handed the same state, so the
      // weight rule is one comparison of the phrase list length: as short
      // as the least length before it. A length kept as kLongLength is
      // compared as that, which can only give the full weight to a record
      // that earns the reduced one: a looser bound, never a tighter one.
      const int state = WeightBefore(nextDrop, entries[k].record);
      const uint32_t shortest = state == -1 ? UINT32_MAX : static_cast<uint32_t>(state);
      const int limit = nextDrop < s_.drops.size() ? s_.drops[nextDrop].first : INT_MAX;
      const PostingEntry* const from = entries.data();
      size_t at = k;
      WithContextBound(bound_, [&](auto&& context) {
        size_t n = size;
        for (; at < end && from[at].record <= limit; ++at) {
          const PostingEntry& e = from[at];
          const uint32_t listSize = ShortLengthOf(e);
          const int weight = kReducedWeight + (kFullWeight - kReducedWeight) * (listSize <= shortest);
          const int contextPoints = context(CoarseOf(e));
          run[n] = {e.record, weight, own, contextPoints};
          n += Key(weight * held[listSize] + contextPoints, e.record) >= least;
        }
        size = n;
      });
      k = at;
    }
    size = LookUpRun(size, j, [&](size_t i) -> size_t& { return s_.passAt[i]; });
    for (size_t q = 0; q < size; ++q) {
      const Probe& p = run[q];
      s_.pending.push_back({p.weight * p.matched + p.contextPoints, p.record,
                            WeightBefore(keptDrop, p.record), p.weight * p.matched,
                            p.contextPoints});
    }
    FlushWhenFull();
  }
}

// The records of the walked words that earn the full weight: where the
// least length drops, and between two drops every record as short as the
// least length. All others earn the reduced weight, which bounds them much
// more tightly. Only those that could still beat the leader are kept, in
// record order. One word alone needs no look-ups: its drops' runs are kept
// for ScoreFullFirst instead, and the walk then meets those records as
// reduced-weight ones, which is all they can tie.
VAZ_POPCOUNT_CLONES
void AnswerSearch::GatherFullWeight() {
  auto& full = s_.full;
  auto& drops = s_.drops;
  full.clear();
  s_.fullRuns.clear();
  const bool fullFirst = words_ == 1;
  for (size_t k = 0; k < walkEnd_; ++k) {
    // A full-weight entry is as short as the least length of every word
    // before it, so as short as every entry of its own word before it.
    const std::vector<PostingEntry>& minima = cursors_[k].posting->minima;
    const size_t first = full.size();
    size_t d = 0;
    for (size_t m = 0; m < minima.size();) {
      while (d + 1 < drops.size() && drops[d + 1].first <= minima[m].record) ++d;
      const int end = d + 1 < drops.size() ? drops[d + 1].first : INT_MAX;
      // This drop's entries.
      const size_t stop = static_cast<size_t>(
          std::partition_point(minima.begin() + static_cast<std::ptrdiff_t>(m), minima.end(),
                               [&](const PostingEntry& x) { return x.record < end; }) -
          minima.begin());
      // None of them can win: on to the next drop.
      if (CannotWin(s_.fullMost[d] + bound_.contextSlots(), end - 1)) {
        m = stop;
        continue;
      }
      if (fullFirst) {
        s_.fullRuns.push_back({m, stop, d});
        m = stop;
        continue;
      }
      const uint32_t length = drops[d].second;
      const int most = s_.fullMost[d];
      // Gathered in a tight loop without a branch per entry: a common word
      // has thousands of them.
      const size_t kept = full.size();
      full.resize(kept + (stop - m));
      SearchScratch::Full* const out = full.data() + kept;
      const int64_t least = Bar();
      size_t taken = 0;
      for (; m < stop; ++m) {
        const PostingEntry& e = minima[m];
        const int contextPoints = bound_.Coarse(CoarseOf(e));
        out[taken] = {e.record, CoarseOf(e)};
        taken += (index_.longLengths.LengthOf(e) == length) &
                 (Key(most + contextPoints, e.record) >= least);
      }
      full.resize(kept + taken);
    }
    std::inplace_merge(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(first), full.end(),
                       [](const auto& a, const auto& b) { return a.record < b.record; });
  }
  full.erase(std::unique(full.begin(), full.end(),
                         [](const auto& a, const auto& b) { return a.record == b.record; }),
             full.end());
}

// A one-word input's full-weight records, the latest first: its thousands
// of them tie on their phrase points, and a tie goes to the later record,
// so in record order every one whose bound reaches the leader's score must
// be scored, where from the last one back only a record that beats the
// leader must.
VAZ_POPCOUNT_CLONES
void AnswerSearch::ScoreFullFirst() {
  const Cursor& c = cursors_[0];
  const std::vector<PostingEntry>& minima = c.posting->minima;
  const auto& drops = s_.drops;
  for (size_t r = s_.fullRuns.size(); r-- > 0;) {
    const SearchScratch::FullRun& run = s_.fullRuns[r];
    const uint32_t length = drops[run.drop].second;
    const int most = s_.fullMost[run.drop];
    for (size_t m = run.to; m-- > run.from;) {
      const PostingEntry& e = minima[m];
      if (index_.longLengths.LengthOf(e) != length) continue;
      const int contextPoints = bound_.Coarse(CoarseOf(e));
      if (CannotWin(most + contextPoints, e.record)) continue;
      // The least length of the drops before it.
      const size_t before = static_cast<size_t>(
          std::partition_point(drops.begin(), drops.end(),
                               [&](const auto& x) { return x.first < e.record; }) -
          drops.begin());
      const int weight = before == 0 ? -1 : static_cast<int>(drops[before - 1].second);
      const int phrase = kFullWeight * c.count;
      Queue({phrase + contextPoints, e.record, weight, phrase, contextPoints});
    }
  }
  Flush();
}

// The walked lists are taken a window of records at a time. Where they
// interleave, a list's run up to another's next record is a handful of
// entries, and finding the next run across all the lists cost as much as
// the entries themselves. Within a window each list is read in one tight
// loop without a branch per entry, every entry bounded by what its
// record's phrase length and context signature allow (ReadWindow). That
// bound is the same in every list for one record, so a record passes in
// every list that holds it or in none: merging the lists' shares and
// adding up the counts of a record met in more than one gives every record
// that passed its walked counts exactly (MergeShares), and then its exact
// bound. A full-weight record of the window is looked up in each list's
// window instead, whose entries have just been read, and takes the place
// of its entries in the merge (MergeFullWeight). The records left are
// looked up in the lists that are only looked up (LookUpQueued).
void AnswerSearch::Walk() {
  if (s_.windowStart.size() < words_) {
    s_.windowStart.resize(words_);
    s_.shares.resize(words_);
  }
  // The most counts of the words before walkEnd_ a record can hold, by its
  // phrase list length: a bound that depends on the record alone, and in
  // most records far below all of them.
  Held held{};
  if (lookups_ < walkEnd_) HeldBy(held, walkEnd_, 0, 0);
  // How many entries a window holds: as many as gave about a batch of
  // candidates in the window before, and at least a few batches, so that a
  // leader high enough to rule most entries out widens the windows.
  size_t target = batch_;
  size_t nextFull = 0;
  int64_t r1 = 0;
  size_t most = 0;
  while (NextWindow(target, nextFull, r1, most)) {
    size_t size = 0;
    const size_t met = ReadWindow(r1, most, held, size);
    size_t fullEnd = nextFull;
    while (fullEnd < s_.full.size() && s_.full[fullEnd].record < r1) ++fullEnd;
    const size_t room = size + (fullEnd - nextFull);
    for (std::vector<Probe>& m : s_.merging) {
      if (m.size() < room) m.resize(room);
    }
    if (s_.probes.size() < queued_ + room) {
      s_.probes.resize(std::max(queued_ + room, 2 * s_.probes.size()));
    }
    Probe* merged = nullptr;
    const size_t mergedSize = MergeShares(merged);
    const size_t kept = MergeFullWeight(nextFull, fullEnd, merged, mergedSize);
    nextFull = fullEnd;
    target = std::clamp<size_t>(batch_ * met / std::max<size_t>(kept, 1),
                                st::kLeastWindowBatches * batch_, st::kMostWindowBatches * st::kBatch);
    queued_ += kept;
    LookUpQueued();
  }
  LookUpQueued();
  Flush();
}

// The next window, [r0, r1): it starts at the first record left, and is as
// wide as target entries of the walked lists take, as dense as they are on
// average in what is left of them; a list far denser there ends the window
// where it would give kWindowDensity times as many (most), so that no list
// gives more. False when no record is left.
bool AnswerSearch::NextWindow(size_t target, size_t nextFull, int64_t& r1, size_t& most) const {
  int64_t r0 = nextFull < s_.full.size() ? s_.full[nextFull].record : INT_MAX;
  size_t left = 0;
  for (size_t i = lookups_; i < walkEnd_; ++i) {
    const Cursor& c = cursors_[i];
    const std::vector<PostingEntry>& entries = c.posting->entries;
    if (c.at >= entries.size()) continue;
    r0 = std::min<int64_t>(r0, entries[c.at].record);
    left += entries.size() - c.at;
  }
  if (r0 == INT_MAX) return false;
  const size_t span = static_cast<size_t>(index_.Size() - r0);
  r1 = left == 0 ? INT_MAX : r0 + static_cast<int64_t>(std::max<size_t>(1, target * span / left));
  most = st::kWindowDensity * target;
  for (size_t i = lookups_; i < walkEnd_; ++i) {
    const Cursor& c = cursors_[i];
    const std::vector<PostingEntry>& entries = c.posting->entries;
    if (c.at + most < entries.size()) r1 = std::min<int64_t>(r1, entries[c.at + most].record);
  }
  return true;
}

// Each walked list's entries below r1 against the loosest bound: the
// reduced weight for every count the record's phrase length leaves room
// for. Returns the entries read; size is the number that passed, each
// list's in its share of s_.found.
VAZ_POPCOUNT_CLONES
size_t AnswerSearch::ReadWindow(int64_t r1, size_t most, const Held& held, size_t& size) {
  const size_t walked = walkEnd_ - lookups_;
  if (s_.found.size() < walked * most) s_.found.resize(walked * most);
  SearchScratch::Met* const out = s_.found.data();
  const int64_t least = Bar();
  const size_t lookups = lookups_;
  const size_t walkEnd = walkEnd_;
  Cursor* const cursors = cursors_.data();
  SearchScratch::Share* const shares = s_.shares.data();
  size_t* const windowStart = s_.windowStart.data();
  size_t passed = 0;
  size_t met = 0;
  for (size_t i = lookups; i < walkEnd; ++i) {
    Cursor& c = cursors[i];
    const PostingEntry* const entries = c.posting->entries.data();
    const size_t total = c.posting->entries.size();
    shares[i].begin = passed;
    windowStart[i] = c.at;
    size_t at = c.at;
    auto pass = [&](auto&& bound) {
      size_t n = passed;
      for (; at < total && entries[at].record < r1; ++at) {
        const PostingEntry& e = entries[at];
        const int contextPoints = bound(CoarseOf(e));
        out[n] = {e.record, contextPoints};
        n += Key(kReducedWeight * held[ShortLengthOf(e)] + contextPoints, e.record) >= least;
      }
      passed = n;
    };
    WithContextBound(bound_, pass);
    met += at - c.at;
    c.at = at;
    shares[i].end = passed;
  }
  size = passed;
  return met;
}

// The walked lists' shares of the window merged one into the next, a
// record met twice once with its counts added up; merged points to the
// result.
size_t AnswerSearch::MergeShares(Probe*& merged) {
  const SearchScratch::Met* const out = s_.found.data();
  merged = s_.merging[0].data();
  Probe* spare = s_.merging[1].data();
  size_t mergedSize = 0;
  const size_t walkEnd = walkEnd_;
  for (size_t i = lookups_; i < walkEnd; ++i) {
    const SearchScratch::Met* b = out + s_.shares[i].begin;
    const SearchScratch::Met* const bEnd = out + s_.shares[i].end;
    if (b == bEnd) continue;
    const int count = cursors_[i].count;
    const Probe* a = merged;
    const Probe* const aEnd = merged + mergedSize;
    size_t n = 0;
    while (a < aEnd && b < bEnd) {
      if (a->record < b->record) {
        spare[n++] = *a++;
      } else if (b->record < a->record) {
        spare[n++] = {b->record, kReducedWeight, count, b->contextPoints};
        ++b;
      } else {
        Probe p = *a++;
        p.matched += count;
        spare[n++] = p;
        ++b;
      }
    }
    while (a < aEnd) spare[n++] = *a++;
    for (; b < bEnd; ++b) spare[n++] = {b->record, kReducedWeight, count, b->contextPoints};
    std::swap(merged, spare);
    mergedSize = n;
  }
  return mergedSize;
}

// The full-weight records s_.full[nextFull, fullEnd) merged in, each with
// its walked counts looked up, and every record against its exact bound;
// the ones that pass are queued for look-up. Returns how many.
VAZ_POPCOUNT_CLONES
size_t AnswerSearch::MergeFullWeight(size_t nextFull, size_t fullEnd, const Probe* merged,
                                     size_t mergedSize) {
  Probe* const into = s_.probes.data() + queued_;
  const int64_t least = Bar();
  const int rest = s_.countsBefore[lookups_];
  size_t kept = 0;
  const Probe* a = merged;
  const Probe* const aEnd = merged + mergedSize;
  auto keep = [&](const Probe& p) {
    into[kept] = p;
    kept += Key(p.weight * (p.matched + rest) + p.contextPoints, p.record) >= least;
  };
  const size_t lookups = lookups_;
  const size_t walkEnd = walkEnd_;
  const Cursor* const cursors = cursors_.data();
  size_t* const windowStart = s_.windowStart.data();
  const SearchScratch::Full* const full = s_.full.data();
  for (; nextFull < fullEnd; ++nextFull) {
    const int record = full[nextFull].record;
    for (; a < aEnd && a->record < record; ++a) keep(*a);
    if (a < aEnd && a->record == record) ++a;
    // Each list's window is read on from the last one's place: a search
    // that halves mispredicts at every step, and thousands of full-weight
    // records can fall in one window.
    int matched = 0;
    for (size_t i = lookups; i < walkEnd; ++i) {
      const PostingEntry* const entries = cursors[i].posting->entries.data();
      const size_t end = cursors[i].at;
      size_t at = windowStart[i];
      while (at < end && entries[at].record < record) ++at;
      windowStart[i] = at;
      matched += at < end && entries[at].record == record ? cursors[i].count : 0;
    }
    keep({record, kFullWeight, matched, bound_.Coarse(full[nextFull].context)});
  }
  for (; a < aEnd; ++a) keep(*a);
  return kept;
}

// Looks the queued records up in the lists that are only looked up, from
// where the walk stands in each, and queues those that might still win for
// exact scoring; true when that flushed (see Queue).
bool AnswerSearch::LookUpQueued() {
  const size_t kept =
      LookUpRun(queued_, lookups_, [&](size_t i) -> size_t& { return cursors_[i].at; });
  queued_ = 0;
  bool flushed = false;
  for (size_t q = 0; q < kept; ++q) {
    const Probe& p = s_.probes[q];
    const int phrase = p.weight * p.matched;
    flushed |= Queue({phrase + p.contextPoints, p.record, WeightBefore(walkDrop_, p.record),
                      phrase, p.contextPoints});
  }
  return flushed;
}
