#include "engine/answer_index.h"

#include <algorithm>
#include <array>
#include <climits>
#include <sstream>

namespace {

// Postings per block whose least phrase length is kept: the search skips a
// whole block when no record in it can earn the full weight.
constexpr size_t kBlock = 64;

// Points one matched word earns: the full weight, or the reduced one for a
// phrase list longer than the shortest that earned the full weight so far.
constexpr int kFullWeight = 12;
constexpr int kReducedWeight = 9;

// Calls visit(item) for every item of a word list: the text after each "|",
// up to the next "|" or the end. Text before the first "|" is no item.
template <typename Visit>
void ForEachItem(std::string_view list, Visit visit) {
  size_t bar = list.find('|');
  while (bar != std::string_view::npos) {
    const size_t next = list.find('|', bar + 1);
    const size_t end = next == std::string_view::npos ? list.size() : next;
    visit(list.substr(bar + 1, end - bar - 1));
    bar = next;
  }
}

// The first position at or after from whose record is not below target.
size_t Gallop(const std::vector<int>& records, size_t from, int target) {
  const size_t size = records.size();
  if (from >= size || records[from] >= target) return from;
  size_t step = 1;
  size_t low = from;  // records[low] < target
  size_t high = from + step;
  while (high < size && records[high] < target) {
    low = high;
    step *= 2;
    high = low + step;
  }
  high = std::min(high, size);
  return static_cast<size_t>(
      std::lower_bound(records.begin() + static_cast<std::ptrdiff_t>(low + 1),
                       records.begin() + static_cast<std::ptrdiff_t>(high), target) -
      records.begin());
}

}  // namespace

uint64_t ContextBit(std::string_view item) {
  // FNV-1a, then the top six bits of a multiplicative mix.
  uint64_t h = 14695981039346656037ull;
  for (char c : item) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ull;
  }
  return uint64_t{1} << ((h * 0x9E3779B97F4A7C15ull) >> 58);
}

uint64_t ContextSignature(std::string_view list) {
  uint64_t signature = 0;
  ForEachItem(list, [&](std::string_view item) { signature |= ContextBit(item); });
  return signature;
}

void AnswerIndex::Rebuild(const std::vector<CPhraseRecord>& records, int count) {
  vocabulary_.clear();
  postings_.clear();
  lengths_.clear();
  lengths_.reserve(static_cast<size_t>(std::max(count, 0)));
  for (int i = 0; i < count; ++i) Add(records[static_cast<size_t>(i)]);
}

void AnswerIndex::PostedWords(const CPhraseRecord& record, bool create,
                              std::vector<int>& words) {
  words.clear();
  std::vector<std::string_view> excluded;
  ForEachItem(record.exclude, [&](std::string_view item) { excluded.push_back(item); });
  ForEachItem(record.phrase, [&](std::string_view item) {
    if (std::find(excluded.begin(), excluded.end(), item) != excluded.end()) return;
    auto it = vocabulary_.find(item);
    if (it == vocabulary_.end()) {
      if (!create) return;
      it = vocabulary_.emplace(std::string(item), static_cast<int>(postings_.size())).first;
      postings_.emplace_back();
    }
    words.push_back(it->second);
  });
  std::sort(words.begin(), words.end());
  words.erase(std::unique(words.begin(), words.end()), words.end());
}

void AnswerIndex::Append(int word, int record, uint32_t length, uint64_t context) {
  Posting& p = postings_[static_cast<size_t>(word)];
  if (p.records.size() % kBlock == 0) {
    p.blockMins.push_back(length);
  } else {
    p.blockMins.back() = std::min(p.blockMins.back(), length);
  }
  if (p.drops.empty() || length < p.drops.back().second) p.drops.emplace_back(record, length);
  p.records.push_back(record);
  p.lengths.push_back(length);
  p.contexts.push_back(context);
}

void AnswerIndex::Add(const CPhraseRecord& record) {
  const int index = Size();
  // The length the weight rule compares: the searched list, phrase + "|".
  const uint32_t length = static_cast<uint32_t>(record.phrase.size() + 1);
  lengths_.push_back(length);
  std::vector<int> words;
  PostedWords(record, true, words);
  if (words.empty()) return;
  const uint64_t context = ContextSignature(record.context);
  for (int word : words) Append(word, index, length, context);
}

void AnswerIndex::UpdateContext(int index, const CPhraseRecord& record) {
  std::vector<int> words;
  PostedWords(record, false, words);
  if (words.empty()) return;
  const uint64_t context = ContextSignature(record.context);
  for (int word : words) {
    Posting& p = postings_[static_cast<size_t>(word)];
    const auto it = std::lower_bound(p.records.begin(), p.records.end(), index);
    if (it != p.records.end() && *it == index) {
      p.contexts[static_cast<size_t>(it - p.records.begin())] = context;
    }
  }
}

const AnswerIndex::Posting* AnswerIndex::Find(std::string_view word) const {
  const auto it = vocabulary_.find(word);
  return it == vocabulary_.end() ? nullptr : &postings_[static_cast<size_t>(it->second)];
}

int AnswerIndex::FindBest(const Query& query, const ExactScore& exact) const {
  struct Cursor {
    const Posting* posting;
    int count;      // how often the word occurs in the input
    size_t at = 0;  // next posting not yet passed
  };
  std::vector<Cursor> cursors;
  for (const Word& word : query.words) {
    if (const Posting* p = Find(word.text)) cursors.push_back({p, word.count});
  }
  if (cursors.empty()) return -1;

  // Context points a record with a given signature can earn at most.
  std::array<int, 64> bitPoints{};
  uint64_t queryBits = 0;
  for (const Word& word : query.contextWords) {
    const size_t bar = word.text.find('|');
    const uint64_t bit = ContextBit(word.text.substr(0, bar));
    queryBits |= bit;
    bitPoints[static_cast<size_t>(__builtin_ctzll(bit))] += word.count;
  }
  auto contextBound = [&](uint64_t signature) {
    uint64_t bits = signature & queryBits;
    int points = 0;
    while (bits != 0) {
      points += bitPoints[static_cast<size_t>(__builtin_ctzll(bits))];
      bits &= bits - 1;
    }
    return std::min(points, query.contextSlots);
  };

  // The phrase weight state before each record is the least phrase length
  // of the matched records before it, so it only changes where that least
  // length drops. Merging the drops of every word gives those places.
  std::vector<std::pair<int, uint32_t>> drops;
  for (const Cursor& c : cursors) {
    drops.insert(drops.end(), c.posting->drops.begin(), c.posting->drops.end());
  }
  std::sort(drops.begin(), drops.end());
  {
    size_t kept = 0;
    for (const auto& drop : drops) {
      if (kept == 0 || drop.second < drops[kept - 1].second) drops[kept++] = drop;
    }
    drops.resize(kept);
  }

  // The records that earn the full weight: where the least length drops,
  // and between two drops every record as short as the least length. All
  // others earn the reduced weight, which bounds them much more tightly.
  struct Full {
    int record;
    uint64_t context;
  };
  std::vector<Full> full;
  for (size_t d = 0; d < drops.size(); ++d) {
    const int from = drops[d].first;
    const int to = d + 1 < drops.size() ? drops[d + 1].first : INT_MAX;
    const uint32_t least = drops[d].second;
    for (const Cursor& c : cursors) {
      const Posting& p = *c.posting;
      size_t i = static_cast<size_t>(
          std::lower_bound(p.records.begin(), p.records.end(), from) - p.records.begin());
      while (i < p.records.size() && p.records[i] < to) {
        const size_t block = i / kBlock;
        const size_t blockEnd = std::min((block + 1) * kBlock, p.records.size());
        if (p.blockMins[block] > least) {
          i = blockEnd;
          continue;
        }
        for (; i < blockEnd && p.records[i] < to; ++i) {
          if (p.lengths[i] == least) full.push_back({p.records[i], p.contexts[i]});
        }
      }
    }
  }
  std::sort(full.begin(), full.end(),
            [](const Full& a, const Full& b) { return a.record < b.record; });
  full.erase(std::unique(full.begin(), full.end(),
                         [](const Full& a, const Full& b) { return a.record == b.record; }),
             full.end());

  // The largest postings first: they become lookups only once even all of
  // them together could not lift a reduced-weight record to the leader.
  std::sort(cursors.begin(), cursors.end(), [](const Cursor& a, const Cursor& b) {
    return a.posting->records.size() > b.posting->records.size();
  });
  const size_t words = cursors.size();
  std::vector<int> countsBefore(words + 1, 0);  // sum of counts of cursors [0, i)
  for (size_t i = 0; i < words; ++i) countsBefore[i + 1] = countsBefore[i] + cursors[i].count;

  int best = -1;
  int bestScore = 0;
  size_t lookups = 0;  // cursors [0, lookups) are not walked, only looked up
  size_t nextFull = 0;
  size_t nextDrop = 0;  // drops [0, nextDrop) lie before the current record
  for (;;) {
    int record = INT_MAX;
    for (size_t i = lookups; i < words; ++i) {
      const Cursor& c = cursors[i];
      if (c.at < c.posting->records.size()) record = std::min(record, c.posting->records[c.at]);
    }
    if (nextFull < full.size()) record = std::min(record, full[nextFull].record);
    if (record == INT_MAX) break;

    int matched = 0;
    uint64_t context = 0;
    for (size_t i = lookups; i < words; ++i) {
      Cursor& c = cursors[i];
      if (c.at < c.posting->records.size() && c.posting->records[c.at] == record) {
        matched += c.count;
        context = c.posting->contexts[c.at];
        ++c.at;
      }
    }
    int weight = kReducedWeight;
    if (nextFull < full.size() && full[nextFull].record == record) {
      weight = kFullWeight;
      context = full[nextFull].context;
      ++nextFull;
    }
    const int contextPoints = contextBound(context);
    if (weight * (matched + countsBefore[lookups]) + contextPoints < bestScore) continue;
    for (size_t i = 0; i < lookups; ++i) {
      Cursor& c = cursors[i];
      c.at = Gallop(c.posting->records, c.at, record);
      if (c.at < c.posting->records.size() && c.posting->records[c.at] == record) {
        matched += c.count;
      }
    }
    if (weight * matched + contextPoints < bestScore) continue;

    while (nextDrop < drops.size() && drops[nextDrop].first < record) ++nextDrop;
    const int weightBefore =
        nextDrop == 0 ? -1 : static_cast<int>(drops[nextDrop - 1].second);
    const int score = exact(record, weightBefore);
    // ">=": records come in ascending order, and on a tie the later wins.
    if (score > 0 && score >= bestScore) {
      best = record;
      bestScore = score;
      while (lookups < words &&
             kReducedWeight * countsBefore[lookups + 1] + query.contextSlots < bestScore) {
        ++lookups;
      }
    }
  }
  return best;
}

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
  if (fresh.lengths_ != lengths_) return fail("phrase lengths differ");
  if (fresh.vocabulary_.size() != vocabulary_.size()) return fail("vocabularies differ");
  for (const auto& [word, id] : fresh.vocabulary_) {
    const Posting* mine = Find(word);
    const Posting& theirs = fresh.postings_[static_cast<size_t>(id)];
    if (mine == nullptr) return fail("word '" + word + "' is not indexed");
    if (mine->records != theirs.records || mine->lengths != theirs.lengths ||
        mine->blockMins != theirs.blockMins || mine->drops != theirs.drops) {
      return fail("postings of '" + word + "' differ");
    }
    if (mine->contexts != theirs.contexts) return fail("contexts under '" + word + "' differ");
  }
  return true;
}

size_t AnswerIndex::MemoryBytes() const {
  size_t bytes = lengths_.capacity() * sizeof(uint32_t) +
                 postings_.capacity() * sizeof(Posting);
  for (const Posting& p : postings_) {
    bytes += p.records.capacity() * sizeof(int) + p.lengths.capacity() * sizeof(uint32_t) +
             p.contexts.capacity() * sizeof(uint64_t) +
             p.blockMins.capacity() * sizeof(uint32_t) +
             p.drops.capacity() * sizeof(std::pair<int, uint32_t>);
  }
  // The vocabulary: a node per word (the key, its id, the next pointer and
  // the cached hash) and a bucket pointer.
  for (const auto& entry : vocabulary_) {
    bytes += sizeof(std::string) + sizeof(int) + 2 * sizeof(void*);
    if (entry.first.capacity() > std::string().capacity()) bytes += entry.first.capacity() + 1;
  }
  bytes += vocabulary_.bucket_count() * sizeof(void*);
  return bytes;
}
