#include "engine/stem_index.h"

#include <algorithm>

#include "engine/text_utils.h"

namespace {

// Calls f(item) for every item of list that can equal a word: the text
// after a "|" up to the next "|" or the end, when it holds no delimiter.
template <typename F>
void ForEachItem(std::string_view list, F f) {
  size_t bar = list.find('|');
  while (bar != std::string_view::npos) {
    const size_t next = list.find('|', bar + 1);
    const std::string_view item =
        list.substr(bar + 1, (next == std::string_view::npos ? list.size() : next) - bar - 1);
    if (std::none_of(item.begin(), item.end(), IsDelimiter)) f(item);
    bar = next;
  }
}

void AddUnique(std::vector<uint32_t>& stems, uint32_t stem) {
  if (std::find(stems.begin(), stems.end(), stem) == stems.end()) stems.push_back(stem);
}

}  // namespace

void StemIndex::Rebuild(std::span<const CPhraseRecord> records, StemCache& cache) {
  postings_.clear();
  lengths_.clear();
  signatures_.clear();
  excluding_.clear();
  lengths_.reserve(records.size());
  signatures_.reserve(records.size());
  for (const CPhraseRecord& record : records) Add(record, cache);
  postings_.shrink_to_fit();
}

void StemIndex::Add(const CPhraseRecord& record, StemCache& cache) {
  const int index = Size();
  std::vector<uint32_t> excluded;
  ForEachItem(record.exclude, [&](std::string_view item) { AddUnique(excluded, cache.StemIdOf(item)); });
  std::vector<uint32_t> posted;
  ForEachItem(record.phrase, [&](std::string_view item) {
    const uint32_t stem = cache.StemIdOf(item);
    if (std::find(excluded.begin(), excluded.end(), stem) == excluded.end()) AddUnique(posted, stem);
  });
  for (uint32_t stem : posted) Post(stem, index);

  scratch_.clear();
  cache.AppendStemmed(record.phrase, scratch_);
  lengths_.push_back(static_cast<uint16_t>(std::min<size_t>(scratch_.size() + 1, kLongLength)));
  signatures_.push_back(0);
  if (!record.exclude.empty()) excluding_.push_back(index);
}

void StemIndex::ContextChanged(int index) { signatures_[static_cast<size_t>(index)] = 0; }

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
  CString stemmed;
  cache.AppendStemmed(records[static_cast<size_t>(record)].phrase, stemmed);
  return static_cast<uint32_t>(stemmed.size() + 1);
}

void StemIndex::Candidates(const StemScorer& scorer, bool withFirstStems,
                           std::vector<std::pair<int, int>>& out) const {
  out.clear();
  std::vector<int> records;
  auto take = [&](uint32_t stem, int count) {
    records.clear();
    Decode(stem, records);
    for (int record : records) out.emplace_back(record, count);
  };
  for (const StemScorer::Stem& stem : scorer.inputStems()) take(stem.id, stem.count);
  if (withFirstStems) {
    for (uint32_t stem : scorer.firstStems()) take(stem, 0);
    for (int record : excluding_) out.emplace_back(record, 0);
  }
  std::sort(out.begin(), out.end());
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

int StemIndex::ContextBound(std::span<const CPhraseRecord> records, int index,
                            const StemScorer& scorer, StemCache& cache) {
  uint64_t& signature = signatures_[static_cast<size_t>(index)];
  if ((signature & kSigned) == 0) {
    signature = kSigned;
    ForEachItem(records[static_cast<size_t>(index)].context, [&](std::string_view item) {
      signature |= uint64_t{1} << BitOf(cache.StemIdOf(item));
    });
  }
  int bound = scorer.barredContext();
  for (const StemScorer::Stem& stem : scorer.contextStems()) {
    if ((signature >> BitOf(stem.id) & 1) != 0) bound += stem.count;
  }
  return bound;
}

std::vector<int> StemIndex::ScoreEach(std::span<const CPhraseRecord> records, StemScorer& scorer) {
  std::vector<int> scores(records.size(), 0);
  if (scorer.empty()) return scores;
  std::vector<std::pair<int, int>> candidates;
  Candidates(scorer, true, candidates);
  int weight = -1;
  for (const auto& [record, matches] : candidates) {
    scores[static_cast<size_t>(record)] = scorer.Score(records[static_cast<size_t>(record)], weight);
  }
  return scores;
}

int StemIndex::FindBest(std::span<const CPhraseRecord> records, StemScorer& scorer,
                        StemCache& cache) {
  if (scorer.empty()) return -1;
  if (scorer.hasBarredWord()) {
    // A word holding "|" may span items, which the postings do not know:
    // every record that can hold its first part is scored, in order.
    const std::vector<int> scores = ScoreEach(records, scorer);
    int best = -1;
    for (size_t i = 0; i < scores.size(); ++i) {
      if (scores[i] > 0 && (best == -1 || scores[i] >= scores[static_cast<size_t>(best)])) {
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
  // reset by an exclude word can only take points away).
  std::vector<Candidate> candidates;
  candidates.reserve(posted.size());
  std::vector<int> levels;
  int least = -1;
  for (const auto& [record, matches] : posted) {
    const int length = static_cast<int>(LengthOf(records, record, cache));
    const bool full = least == -1 || length <= least;
    candidates.push_back({record, matches, least, matches * (full ? 12 : 9)});
    if (full) least = length;
    if (std::find(levels.begin(), levels.end(), candidates.back().phrasePoints) == levels.end()) {
      levels.push_back(candidates.back().phrasePoints);
    }
  }
  std::sort(levels.rbegin(), levels.rend());

  // Highest phrase points first and, within them, the later record first, as
  // the tie rule prefers it: a record is scored only when its bound can still
  // beat the leader.
  int best = -1;
  int bestScore = 0;
  const int contextMost = scorer.contextSlots();
  for (int level : levels) {
    if (level + contextMost < bestScore) break;
    for (auto c = candidates.rbegin(); c != candidates.rend(); ++c) {
      if (c->phrasePoints != level) continue;
      if (level + contextMost < bestScore || (level + contextMost == bestScore && c->record < best)) {
        break;
      }
      const int bound = level + ContextBound(records, c->record, scorer, cache);
      if (bound < bestScore || (bound == bestScore && c->record < best)) continue;
      int weight = c->weightBefore;
      const int score = scorer.Score(records[static_cast<size_t>(c->record)], weight);
      if (score > 0 && (score > bestScore || (score == bestScore && c->record > best))) {
        best = c->record;
        bestScore = score;
      }
    }
  }
  return best;
}

size_t StemIndex::MemoryBytes() const {
  size_t bytes = postings_.capacity() * sizeof(Posting) + lengths_.capacity() * sizeof(uint16_t) +
                 signatures_.capacity() * sizeof(uint64_t) + excluding_.capacity() * sizeof(int);
  for (const Posting& posting : postings_) {
    // A short string keeps its bytes in the object itself.
    if (posting.gaps.capacity() > 15) bytes += posting.gaps.capacity() + 1;
  }
  return bytes;
}
