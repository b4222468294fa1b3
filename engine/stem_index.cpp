// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/stem_index.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "base/parallel.h"
#include "engine/list_items.h"
#include "engine/score_weights.h"

namespace {

// Calls item(stem) for the stem of every item of list that can equal a word
// and returns the length of list once stemmed: one look-up of each word,
// by stemOf(word).
template <typename StemOf, typename F>
size_t StemItemsBy(std::string_view list, const StemCache& cache, StemOf stemOf,
                   F item) {
  size_t length = list.size();
  uint32_t last = 0;
  WalkList(
      list,
      [&](std::string_view word) {
        last = stemOf(word);
        length = length - word.size() + cache.StemText(last).size();
      },
      [&](std::string_view) { item(last); },
      [&] { item(stemOf(std::string_view())); });
  return length;
}

// The same, meeting words the cache has not met yet.
template <typename F>
size_t StemItems(std::string_view list, StemCache& cache, F item) {
  return StemItemsBy(
      list, cache, [&](std::string_view word) { return cache.StemIdOf(word); },
      item);
}

// Records per thread below which a build's pass over the records is not
// shared out.
constexpr size_t kMinRecordsPerThread = 16384;

// The range of records part of parts takes.
std::pair<size_t, size_t> PartOf(size_t records, unsigned part,
                                 unsigned parts) {
  return {records * part / parts, records * (part + 1) / parts};
}

void AddUnique(std::vector<uint32_t>& stems, uint32_t stem) {
  if (std::find(stems.begin(), stems.end(), stem) == stems.end())
    stems.push_back(stem);
}

}  // namespace

void StemIndex::Rebuild(std::span<const CPhraseRecord> records,
                        StemCache& cache) {
  postings_.clear();
  lengths_.clear();
  signatures_.clear();
  excluding_.clear();
  lengths_.reserve(records.size());
  signatures_.reserve(records.size());
  MeetPhraseWords(records, cache);
  postings_.resize(cache.StemCount());

  // With every word met, the phrases are stemmed on several threads, each
  // into lists of its own; the postings are then made in record order.
  struct Part {
    std::vector<uint32_t> stems;  // the records' posted stems, back to back
    std::vector<uint32_t> ends;   // by record: where its stems end
    std::vector<uint16_t> lengths;
  };
  const unsigned threads =
      ThreadsFor(records.size(), kMinRecordsPerThread, kMaxThreads);
  std::vector<Part> parts(threads);
  const StemCache& known = cache;
  auto stemOf = [&](std::string_view word) {
    return known.KnownStemIdOf(word);
  };
  RunParallel(threads, [&](unsigned p) {
    Part& part = parts[p];
    const auto [begin, end] = PartOf(records.size(), p, threads);
    std::vector<uint32_t> excluded;
    for (size_t i = begin; i < end; ++i) {
      excluded.clear();
      const size_t first = part.stems.size();
      StemItemsBy(records[i].exclude, known, stemOf,
                  [&](uint32_t stem) { AddUnique(excluded, stem); });
      const size_t length =
          StemItemsBy(records[i].phrase, known, stemOf, [&](uint32_t stem) {
            if (std::find(excluded.begin(), excluded.end(), stem) !=
                excluded.end()) {
              return;
            }
            if (std::find(
                    part.stems.begin() + static_cast<std::ptrdiff_t>(first),
                    part.stems.end(), stem) == part.stems.end()) {
              part.stems.push_back(stem);
            }
          });
      part.ends.push_back(static_cast<uint32_t>(part.stems.size()));
      part.lengths.push_back(
          static_cast<uint16_t>(std::min<size_t>(length + 1, kLongLength)));
    }
  });
  int index = 0;
  for (Part& part : parts) {
    uint32_t begin = 0;
    for (size_t k = 0; k < part.ends.size(); ++k, ++index) {
      for (uint32_t at = begin; at < part.ends[k]; ++at)
        Post(part.stems[at], index);
      begin = part.ends[k];
      lengths_.push_back(part.lengths[k]);
      signatures_.push_back(0);
      if (!records[static_cast<size_t>(index)].exclude.empty()) {
        excluding_.push_back(index);
      }
    }
    part = Part();  // given back before the next part's postings grow
  }
  SignContexts(records, cache);
}

void StemIndex::MeetPhraseWords(std::span<const CPhraseRecord> records,
                                StemCache& cache) {
  // Looking words up only reads the cache, so the words it lacks are found
  // on several threads; they are met one by one afterwards, in record order
  // part by part, so the ids come out the same however the threads ran.
  const unsigned threads =
      ThreadsFor(records.size(), kMinRecordsPerThread, kMaxThreads);
  std::vector<std::vector<std::string_view>> unknown(threads);
  const StemCache& known = cache;
  RunParallel(threads, [&](unsigned p) {
    const auto [begin, end] = PartOf(records.size(), p, threads);
    std::unordered_set<std::string_view> seen;
    auto find = [&](std::string_view word) {
      if (known.KnownStemIdOf(word) == WordTable::kNone &&
          seen.insert(word).second) {
        unknown[p].push_back(word);
      }
    };
    for (size_t i = begin; i < end; ++i) {
      for (std::string_view list :
           {records[i].phrase.view(), records[i].exclude.view()}) {
        WalkList(
            list, find, [](std::string_view) {}, [] {});
      }
    }
  });
  cache.StemIdOf(std::string_view());  // the empty item's
  for (const std::vector<std::string_view>& words : unknown) {
    for (std::string_view word : words) cache.StemIdOf(word);
  }
}

void StemIndex::SignContexts(std::span<const CPhraseRecord> records,
                             StemCache& cache) {
  // Looking words up only reads the cache: the records are shared out over
  // threads. A context with a word the phrases never had is left unsigned,
  // and afterwards its words are met and it is signed here.
  const unsigned threads =
      ThreadsFor(records.size(), kMinRecordsPerThread, kMaxThreads);
  const StemCache& known = cache;
  RunParallel(threads, [&](unsigned part) {
    const auto [begin, end] = PartOf(records.size(), part, threads);
    for (size_t i = begin; i < end; ++i) {
      bool unknown = false;
      uint64_t signature = kSigned;
      auto sign = [&](uint32_t stem) {
        if (stem == WordTable::kNone) {
          unknown = true;
        } else {
          signature |= uint64_t{1} << BitOf(stem);
        }
      };
      WalkList(
          records[i].context, [](std::string_view) {},
          [&](std::string_view item) { sign(known.KnownStemIdOf(item)); },
          [&] { sign(known.KnownStemIdOf(std::string_view())); });
      signatures_[i] = unknown ? 0 : signature;
    }
  });
  for (size_t i = 0; i < records.size(); ++i) {
    if (signatures_[i] == 0) Sign(records[i], static_cast<int>(i), cache);
  }
}

void StemIndex::Sign(const CPhraseRecord& record, int index, StemCache& cache) {
  cache.MeetWords(record.context);
  uint64_t signature = kSigned;
  StemItems(record.context, cache,
            [&](uint32_t stem) { signature |= uint64_t{1} << BitOf(stem); });
  signatures_[static_cast<size_t>(index)] = signature;
}

void StemIndex::Add(const CPhraseRecord& record, StemCache& cache) {
  const int index = Size();
  std::vector<uint32_t>& excluded = excludedScratch_;
  std::vector<uint32_t>& posted = postedScratch_;
  excluded.clear();
  posted.clear();
  if (!record.exclude.empty()) {
    StemItems(record.exclude, cache,
              [&](uint32_t stem) { AddUnique(excluded, stem); });
  }
  const size_t length = StemItems(record.phrase, cache, [&](uint32_t stem) {
    if (std::find(excluded.begin(), excluded.end(), stem) == excluded.end())
      AddUnique(posted, stem);
  });
  for (uint32_t stem : posted) Post(stem, index);
  lengths_.push_back(
      static_cast<uint16_t>(std::min<size_t>(length + 1, kLongLength)));
  signatures_.push_back(0);
  Sign(record, index, cache);
  if (!record.exclude.empty()) excluding_.push_back(index);
}

void StemIndex::ContextChanged(const CPhraseRecord& record, int index,
                               StemCache& cache) {
  Sign(record, index, cache);
}

void StemIndex::Post(uint32_t stem, int record) {
  if (stem >= postings_.size()) postings_.resize(stem + 1);
  Posting& posting = postings_[stem];
  uint32_t gap = static_cast<uint32_t>(record - posting.last);
  posting.last = record;
  while (gap >= 0x80) {
    posting.gaps.push_back(static_cast<uint8_t>(gap | 0x80));
    gap >>= 7;
  }
  posting.gaps.push_back(static_cast<uint8_t>(gap));
}

void StemIndex::Decode(uint32_t stem, std::vector<int>& out) const {
  if (stem >= postings_.size()) return;
  const std::basic_string<uint8_t>& gaps = postings_[stem].gaps;
  int record = -1;
  for (size_t i = 0; i < gaps.size();) {
    uint32_t gap = 0;
    for (unsigned shift = 0;; shift += 7) {
      const uint8_t byte = gaps[i++];
      gap |= uint32_t{byte & 0x7Fu} << shift;
      if ((byte & 0x80) == 0) break;
    }
    record += static_cast<int>(gap);
    out.push_back(record);
  }
}

uint32_t StemIndex::LengthOf(std::span<const CPhraseRecord> records, int record,
                             StemCache& cache) const {
  const uint16_t length = lengths_[static_cast<size_t>(record)];
  if (length != kLongLength) return length;
  return static_cast<uint32_t>(
      StemItems(records[static_cast<size_t>(record)].phrase, cache,
                [](uint32_t) {}) +
      1);
}

void StemIndex::Candidates(const StemScorer& scorer, bool withFirstStems,
                           std::vector<std::pair<int, int>>& out) const {
  out.clear();
  std::vector<int> records;
  // Each list is ascending, so each is merged into those before it.
  auto add = [&](const std::vector<int>& list, int count) {
    const size_t before = out.size();
    for (int record : list) out.emplace_back(record, count);
    std::inplace_merge(out.begin(),
                       out.begin() + static_cast<std::ptrdiff_t>(before),
                       out.end());
  };
  auto take = [&](uint32_t stem, int count) {
    records.clear();
    Decode(stem, records);
    add(records, count);
  };
  for (const StemScorer::Stem& stem : scorer.inputStems())
    take(stem.id, stem.count);
  if (withFirstStems) {
    for (uint32_t stem : scorer.firstStems()) take(stem, 0);
    add(excluding_, 0);
  }
  size_t kept = 0;
  for (size_t i = 0; i < out.size(); ++i) {
    if (kept > 0 && out[kept - 1].first == out[i].first) {
      out[kept - 1].second += out[i].second;
    } else {
      out[kept++] = out[i];
    }
  }
  out.resize(kept);
}

int StemIndex::ContextBound(int index, const StemScorer& scorer) const {
  const uint64_t signature = signatures_[static_cast<size_t>(index)];
  int bound = scorer.barredContext();
  for (const StemScorer::Stem& stem : scorer.contextStems()) {
    if ((signature >> BitOf(stem.id) & 1) != 0) bound += stem.count;
  }
  return bound;
}

std::vector<int> StemIndex::ScoreEach(std::span<const CPhraseRecord> records,
                                      StemScorer& scorer) {
  std::vector<int> scores(records.size(), 0);
  if (scorer.empty()) return scores;
  std::vector<std::pair<int, int>> candidates;
  Candidates(scorer, true, candidates);
  int weight = -1;
  for (const auto& [record, matches] : candidates) {
    scores[static_cast<size_t>(record)] =
        scorer.Score(records[static_cast<size_t>(record)], weight);
  }
  return scores;
}

int StemIndex::FindBest(std::span<const CPhraseRecord> records,
                        StemScorer& scorer, StemCache& cache) {
  if (scorer.empty()) return -1;
  if (scorer.hasBarredWord()) {
    // A word holding "|" may span items, which the postings do not know:
    // every record that can hold its first part is scored, in order.
    const std::vector<int> scores = ScoreEach(records, scorer);
    int best = -1;
    for (size_t i = 0; i < scores.size(); ++i) {
      if (scores[i] > 0 &&
          (best == -1 || scores[i] >= scores[static_cast<size_t>(best)])) {
        best = static_cast<int>(i);
      }
    }
    return best;
  }

  std::vector<std::pair<int, int>> posted;
  Candidates(scorer, false, posted);
  // Every posted record matches at least one word that is not excluded, so
  // the weight state it hands on is the least length so far; its phrase
  // points are 12 a word when its length is within that state, else 9 (a
  // reset by an exclude word can only take points away). With the context
  // signature they bound its score.
  std::vector<Candidate> candidates;
  candidates.reserve(posted.size());
  std::vector<int> levels;
  int least = -1;
  for (const auto& [record, matches] : posted) {
    const int length = static_cast<int>(LengthOf(records, record, cache));
    const bool full = least == -1 || length <= least;
    const int points = matches * (full ? kFullWeight : kReducedWeight);
    candidates.push_back({record, least, points});
    if (full) least = length;
    if (std::find(levels.begin(), levels.end(), points) == levels.end())
      levels.push_back(points);
  }
  std::sort(levels.rbegin(), levels.rend());

  // Level by level of phrase points, highest first: a level's records are
  // taken by their bound with the context signature, highest first, and
  // within a bound the later record first, as the tie rule prefers it; a
  // record is scored only while its bound can still beat the leader.
  Leader leader;
  const int contextMost = scorer.contextSlots();
  std::vector<Candidate> level;
  for (int points : levels) {
    if (points + contextMost < leader.score) break;
    level.clear();
    for (const Candidate& c : candidates) {
      if (c.points != points) continue;
      Candidate bounded = c;
      bounded.points = points + ContextBound(c.record, scorer);
      if (bounded.points >= leader.score) level.push_back(bounded);
    }
    ScoreByBound(records, scorer, level, points, points + contextMost, leader);
  }
  return leader.record;
}

void StemIndex::ScoreByBound(std::span<const CPhraseRecord> records,
                             StemScorer& scorer, std::vector<Candidate>& level,
                             int low, int high, Leader& leader) {
  // A counting sort: the bounds lie in low..high, and it keeps the records
  // ascending within each bound.
  std::vector<int> starts(static_cast<size_t>(high - low) + 2, 0);
  for (const Candidate& c : level)
    ++starts[static_cast<size_t>(c.points - low) + 1];
  for (size_t b = 1; b < starts.size(); ++b) starts[b] += starts[b - 1];
  std::vector<int> order(level.size());
  std::vector<int> at(starts.begin(), starts.end() - 1);
  for (size_t k = 0; k < level.size(); ++k) {
    order[static_cast<size_t>(
        at[static_cast<size_t>(level[k].points - low)]++)] =
        static_cast<int>(k);
  }
  // Every indexed record's context words are in the cache (they are met
  // when it is signed), which the quicker scoring relies on.
  const bool known = scorer.barredContext() == 0;
  for (int bound = high; bound >= low && bound >= leader.score; --bound) {
    const size_t b = static_cast<size_t>(bound - low);
    for (int k = starts[b + 1] - 1; k >= starts[b]; --k) {
      const Candidate& c =
          level[static_cast<size_t>(order[static_cast<size_t>(k)])];
      if (bound == leader.score && c.record < leader.record) break;
      int weight = c.weightBefore;
      const CPhraseRecord& record = records[static_cast<size_t>(c.record)];
      const int score = known ? scorer.ScoreKnown(record, weight)
                              : scorer.Score(record, weight);
      if (score > 0 && (score > leader.score ||
                        (score == leader.score && c.record > leader.record))) {
        leader = {c.record, score};
      }
    }
  }
}

size_t StemIndex::MemoryBytes() const {
  size_t bytes = postings_.capacity() * sizeof(Posting) +
                 lengths_.capacity() * sizeof(uint16_t) +
                 signatures_.capacity() * sizeof(uint64_t) +
                 excluding_.capacity() * sizeof(int);
  for (const Posting& posting : postings_) {
    // A short string keeps its bytes in the object itself.
    if (posting.gaps.capacity() > 15) bytes += posting.gaps.capacity() + 1;
  }
  return bytes;
}
