#include "engine/answer_index.h"

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>

namespace {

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

// A text's hash, fed a byte at a time but mixed eight bytes at a time:
// loading a large base hashes every context item of every record, in the
// same pass that finds where the items end.
class TextHash {
 public:
  void Add(char c) {
    word_ |= uint64_t{static_cast<unsigned char>(c)} << (8 * filled_);
    ++size_;
    if (++filled_ == 8) {
      MixWord(word_);
      word_ = 0;
      filled_ = 0;
    }
  }
  // Eight bytes of the text at once, the first in the lowest byte; a last
  // shorter piece comes with zeros above it.
  void MixWord(uint64_t word) {
    hash_ = (hash_ ^ word) * 0xff51afd7ed558ccdull;
    hash_ ^= hash_ >> 32;
  }
  uint64_t Finish() {
    if (filled_ != 0) MixWord(word_);
    return Finish(size_);
  }
  // For a text of size bytes fed through MixWord alone.
  uint64_t Finish(uint64_t size) const {
    uint64_t h = hash_ ^ (size * 0x9E3779B97F4A7C15ull);
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ull;
    h ^= h >> 29;
    return h;
  }

 private:
  uint64_t hash_ = 0x2545F4914F6CDD1Dull;
  uint64_t word_ = 0;
  uint64_t size_ = 0;
  unsigned filled_ = 0;
};

uint64_t HashText(std::string_view text) {
  TextHash hash;
  for (char c : text) hash.Add(c);
  return hash.Finish();
}

// Threads for indexing a base of this many records: one for a small base,
// where starting threads would cost more than they save; up to twelve for a
// large one, which is indexed while the user waits for the load (beyond
// twelve the build gained nothing on a fifteen-core machine).
int ThreadCount(int records) {
  if (records < 50000) return 1;
  return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 12u));
}

// Runs work(t) for t = 0..threads-1, each on a thread of its own but the
// first, and returns when all are done.
template <typename Work>
void RunParallel(int threads, Work work) {
  std::vector<std::thread> running;
  for (int t = 1; t < threads; ++t) running.emplace_back(work, t);
  work(0);
  for (std::thread& thread : running) thread.join();
}

}  // namespace

namespace {

// A context item's bits: one of 64 in the coarse signature, and one of 128
// in the fine one the index keeps, from other bits of the same hash.
struct ContextBits {
  uint64_t coarse;
  size_t fine;  // 0..127
};

ContextBits BitsOfHash(uint64_t hash) {
  return {uint64_t{1} << (hash >> 58), static_cast<size_t>((hash >> 51) & 127)};
}

ContextBits BitsOf(std::string_view item) { return BitsOfHash(HashText(item)); }

}  // namespace

void AnswerIndex::Signatures(std::string_view list, uint64_t& coarse, FineSignature& fine) {
  coarse = 0;
  fine = FineSignature{};
  const size_t first = list.find('|');
  if (first == std::string_view::npos) return;  // text before the first "|" is no item
  auto add = [&](uint64_t hash) {
    const ContextBits bits = BitsOfHash(hash);
    coarse |= bits.coarse;
    fine[bits.fine >> 6] |= uint64_t{1} << (bits.fine & 63);
  };
  // Eight bytes at a time, as TextHash mixes them: the first "|" among them
  // ends the item, found without a loop over the bytes.
  constexpr uint64_t kBars = 0x7C7C7C7C7C7C7C7Cull;  // '|' in every byte
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kHighs = 0x8080808080808080ull;
  const char* p = list.data() + first + 1;
  const char* const end = list.data() + list.size();
  for (;;) {
    const char* const start = p;
    TextHash hash;
    for (;;) {
      const size_t avail = static_cast<size_t>(end - p);
      uint64_t word = 0;
      if (avail >= 8) {
        std::memcpy(&word, p, 8);  // one load
      } else {
        std::memcpy(&word, p, avail);
      }
      const uint64_t x = word ^ kBars;
      const uint64_t bars = (x - kOnes) & ~x & kHighs;
      const size_t bar = bars == 0 ? 8 : static_cast<size_t>(__builtin_ctzll(bars)) / 8;
      if (bar < std::min<size_t>(avail, 8)) {
        if (bar > 0) hash.MixWord(word & ((uint64_t{1} << (8 * bar)) - 1));
        add(hash.Finish(static_cast<uint64_t>(p + bar - start)));
        p += bar + 1;
        break;
      }
      if (avail <= 8) {
        if (avail > 0) hash.MixWord(word);
        add(hash.Finish(static_cast<uint64_t>(end - start)));
        return;
      }
      hash.MixWord(word);
      p += 8;
    }
  }
}

AnswerIndex::ContextSignature AnswerIndex::SignatureOf(std::string_view context) {
  ContextSignature signature;
  Signatures(context, signature.coarse, signature.fine);
  return signature;
}

void AnswerIndex::Rebuild(const std::vector<CPhraseRecord>& records, int count) {
  Rebuild(records, count, {});
}

void AnswerIndex::Rebuild(const std::vector<CPhraseRecord>& records, int count,
                          std::span<const ContextSignature> signatures) {
  slots_.clear();
  words_.clear();
  postings_.clear();
  count = std::max(count, 0);
  const size_t n = static_cast<size_t>(count);
  lengths_.assign(n, 0);
  for (std::vector<uint64_t>& row : contextBits_) row.assign((n + 63) / 64, 0);
  // A large base is indexed on several cores. Reading the records, which
  // live in heap blocks all over memory, is split by record; building the
  // postings is split by word, each thread owning the words whose hash
  // falls to it, so no two threads touch one posting and none waits for
  // another. Only the final vocabulary, one insertion per distinct word,
  // runs on one.
  const int threads = ThreadCount(count);
  const size_t parts = static_cast<size_t>(threads);
  struct Item {
    uint64_t hash;
    uint32_t offset;  // of its text in the bucket's texts
    uint32_t size;
    int record;
    int word;  // its owner's id for it; -1 when the record already has it
  };
  // buckets[t * parts + p]: the items that reader t found for owner p, in
  // record order, with copies of their texts: the owner compares each with
  // its vocabulary, and the copies lie in a row where the records' own
  // texts would be one cache miss each.
  struct Bucket {
    std::vector<Item> items;
    std::string texts;
  };
  std::vector<Bucket> buckets(parts * parts);
  struct Part {
    std::vector<Slot> slots;  // its own vocabulary, as in WordId
    std::string words;
    std::vector<Posting> postings;
    std::vector<int> last;  // by word: the record posted last
    // next[t][word]: where reader t puts its next entry of word.
    std::vector<std::vector<uint32_t>> next;
  };
  std::vector<Part> owned(parts);
  for (Part& part : owned) part.next.resize(parts);
  // In chunks, so that the items of a huge base need not all be held.
  constexpr int kChunk = 1 << 17;
  for (int chunk = 0; chunk < count; chunk += kChunk) {
    const int chunkEnd = std::min(count, chunk + kChunk);
    // Whole words of context bits to each reader, so none writes another's.
    const int per = (chunkEnd - chunk + 64 * threads - 1) / (64 * threads) * 64;
    RunParallel(threads, [&](int t) {
      const int from = chunk + t * per;
      const int to = std::min(chunkEnd, from + per);
      Bucket* mine = &buckets[static_cast<size_t>(t) * parts];
      for (size_t p = 0; p < parts; ++p) {
        mine[p].items.clear();
        mine[p].texts.clear();
      }
      std::vector<std::string_view> excluded;
      for (int i = from; i < to; ++i) {
        const CPhraseRecord& record = records[static_cast<size_t>(i)];
        lengths_[static_cast<size_t>(i)] = static_cast<uint32_t>(record.phrase.size() + 1);
        excluded.clear();
        ForEachItem(record.exclude, [&](std::string_view item) { excluded.push_back(item); });
        bool posted = false;
        ForEachItem(record.phrase, [&](std::string_view item) {
          if (std::find(excluded.begin(), excluded.end(), item) != excluded.end()) return;
          const uint64_t hash = HashText(item);
          Bucket& bucket = mine[hash % parts];
          bucket.items.push_back({hash, static_cast<uint32_t>(bucket.texts.size()),
                                  static_cast<uint32_t>(item.size()), i, -1});
          bucket.texts.append(item);
          posted = true;
        });
        if (!posted) continue;  // its signatures are never read
        const size_t at = static_cast<size_t>(i);
        if (at < signatures.size()) {
          SetContext(i, signatures[at].fine);
        } else {
          uint64_t coarse = 0;
          FineSignature fine;
          Signatures(record.context, coarse, fine);
          SetContext(i, fine);
        }
      }
    });
    // Each owner gives its items word ids and counts them per reader, then
    // makes room in each posting; the readers then fill their own rows of
    // it. A very common word thus costs its owner one look-up per entry,
    // not the copying of all its entries.
    RunParallel(threads, [&](int p) {
      Part& part = owned[static_cast<size_t>(p)];
      for (size_t t = 0; t < parts; ++t) {
        std::vector<uint32_t>& counts = part.next[t];
        std::fill(counts.begin(), counts.end(), 0);
        Bucket& bucket = buckets[t * parts + static_cast<size_t>(p)];
        for (Item& item : bucket.items) {
          const std::string_view text(bucket.texts.data() + item.offset, item.size);
          const int word = FindOrAddWord(part.slots, part.words, part.postings, text, item.hash);
          const size_t w = static_cast<size_t>(word);
          if (part.last.size() <= w) part.last.resize(part.postings.size(), -1);
          // A word listed twice in one phrase is posted once.
          if (part.last[w] == item.record) continue;
          part.last[w] = item.record;
          item.word = word;
          if (counts.size() <= w) counts.resize(part.postings.size(), 0);
          ++counts[w];
        }
      }
      for (size_t w = 0; w < part.postings.size(); ++w) {
        std::vector<int>& entries = part.postings[w].entries;
        uint32_t at = static_cast<uint32_t>(entries.size());
        for (size_t t = 0; t < parts; ++t) {
          std::vector<uint32_t>& next = part.next[t];
          if (next.size() <= w) next.resize(part.postings.size(), 0);
          const uint32_t counted = next[w];
          next[w] = at;
          at += counted;
        }
        entries.resize(at);
      }
    });
    RunParallel(threads, [&](int t) {
      for (size_t p = 0; p < parts; ++p) {
        Part& part = owned[p];
        std::vector<uint32_t>& next = part.next[static_cast<size_t>(t)];
        for (const Item& item : buckets[static_cast<size_t>(t) * parts + p].items) {
          if (item.word < 0) continue;
          const size_t w = static_cast<size_t>(item.word);
          part.postings[w].entries[next[w]++] = item.record;
        }
      }
    });
  }
  // Growth by doubling leaves up to half of a posting unused; a base that
  // was loaded is mostly searched, not grown, so give the slack back.
  RunParallel(threads, [&](int p) {
    for (Posting& posting : owned[static_cast<size_t>(p)].postings) {
      if (posting.entries.capacity() > posting.entries.size() + posting.entries.size() / 8) {
        posting.entries.shrink_to_fit();
      }
      Summarise(posting, lengths_);
      if (WantsBits(posting.entries.size(), n)) BuildBits(posting, n);
    }
  });
  size_t total = 0;
  for (const Part& part : owned) total += part.postings.size();
  postings_.reserve(total);
  for (Part& part : owned) {
    for (const Slot& slot : part.slots) {
      if (slot.word < 0) continue;
      const std::string_view text(part.words.data() + slot.offset, slot.size);
      const int word = FindOrAddWord(slots_, words_, postings_, text, slot.hash);
      postings_[static_cast<size_t>(word)] = std::move(part.postings[static_cast<size_t>(slot.word)]);
    }
    part = Part();
  }
}

std::string_view AnswerIndex::WordText(const Slot& slot) const {
  return std::string_view(words_).substr(slot.offset, slot.size);
}

int AnswerIndex::FindWordId(std::string_view word) const {
  if (slots_.empty()) return -1;
  const uint64_t hash = HashText(word);
  const size_t mask = slots_.size() - 1;
  for (size_t at = static_cast<size_t>(hash >> 20) & mask;; at = (at + 1) & mask) {
    const Slot& slot = slots_[at];
    if (slot.word < 0) return -1;
    if (slot.hash == hash && WordText(slot) == word) return slot.word;
  }
}

int AnswerIndex::WordId(std::string_view word, uint64_t hash, bool create) {
  if (!create) return FindWordId(word);
  return FindOrAddWord(slots_, words_, postings_, word, hash);
}

int AnswerIndex::FindOrAddWord(std::vector<Slot>& slots, std::string& texts,
                               std::vector<Posting>& postings, std::string_view word,
                               uint64_t hash) {
  if (2 * (postings.size() + 1) > slots.size()) {
    // Grow to keep the table at most half full; the words keep their ids.
    std::vector<Slot> old = std::move(slots);
    slots.assign(std::max<size_t>(64, old.size() * 2), Slot());
    const size_t mask = slots.size() - 1;
    for (const Slot& slot : old) {
      if (slot.word < 0) continue;
      size_t at = static_cast<size_t>(slot.hash >> 20) & mask;
      while (slots[at].word >= 0) at = (at + 1) & mask;
      slots[at] = slot;
    }
  }
  const size_t mask = slots.size() - 1;
  size_t at = static_cast<size_t>(hash >> 20) & mask;
  for (;; at = (at + 1) & mask) {
    const Slot& slot = slots[at];
    if (slot.word < 0) break;
    if (slot.hash == hash && std::string_view(texts).substr(slot.offset, slot.size) == word) {
      return slot.word;
    }
  }
  const int id = static_cast<int>(postings.size());
  slots[at] = {hash, static_cast<uint32_t>(texts.size()), static_cast<uint32_t>(word.size()), id};
  texts.append(word);
  postings.emplace_back();
  return id;
}

void AnswerIndex::PostedWords(const CPhraseRecord& record, bool create,
                              std::vector<int>& words) {
  words.clear();
  thread_local std::vector<std::string_view> excluded;
  excluded.clear();
  ForEachItem(record.exclude, [&](std::string_view item) { excluded.push_back(item); });
  ForEachItem(record.phrase, [&](std::string_view item) {
    if (std::find(excluded.begin(), excluded.end(), item) != excluded.end()) return;
    const int id = WordId(item, HashText(item), create);
    if (id >= 0) words.push_back(id);
  });
  std::sort(words.begin(), words.end());
  words.erase(std::unique(words.begin(), words.end()), words.end());
}

void AnswerIndex::Append(int word, int record, uint32_t length) {
  Posting& p = postings_[static_cast<size_t>(word)];
  AppendTo(p, record, length);
  // A word that became common while records were taught gets its bits too.
  if (p.bits.empty() && p.entries.size() % kMarkStep == 0 && WantsBits(p.entries.size(), lengths_.size())) {
    BuildBits(p, lengths_.size());
  }
}

void AnswerIndex::BuildBits(Posting& p, size_t records) {
  p.bits.assign((records + 63) / 64, 0);
  for (const int record : p.entries) SetBit(p, record);
}

size_t AnswerIndex::Seek(const Posting& p, size_t from, int target) {
  const std::vector<int>& entries = p.entries;
  const size_t size = entries.size();
  if (from >= size || entries[from] >= target) return from;
  // Near targets are common (two words of one phrase): the next few entries.
  for (size_t at = from + 1; at < std::min(size, from + 4); ++at) {
    if (entries[at] >= target) return at;
  }
  // Else gallop over the marks, which lie in a row the cache holds, and
  // search the one block between two marks.
  const std::vector<int>& marks = p.marks;
  size_t low = from / kMarkStep + 1;  // marks [.., low) are at or before from
  size_t step = 1;
  size_t high = low;
  while (high < marks.size() && marks[high] < target) {
    low = high + 1;
    high += step;
    step *= 2;
  }
  high = std::min(high, marks.size());
  const size_t mark = static_cast<size_t>(
      std::partition_point(marks.begin() + static_cast<std::ptrdiff_t>(low),
                           marks.begin() + static_cast<std::ptrdiff_t>(high),
                           [&](int record) { return record < target; }) -
      marks.begin());
  // Entry mark * kMarkStep is the first at or after target (or the end);
  // the block before it holds the rest.
  const size_t first = std::max(from + 1, mark == 0 ? 0 : (mark - 1) * kMarkStep);
  const size_t last = std::min(size, mark * kMarkStep);
  return static_cast<size_t>(
      std::partition_point(entries.begin() + static_cast<std::ptrdiff_t>(first),
                           entries.begin() + static_cast<std::ptrdiff_t>(last),
                           [&](int record) { return record < target; }) -
      entries.begin());
}

bool AnswerIndex::HoldsBySeek(const Posting& p, size_t& at, int record) {
  at = Seek(p, at, record);
  return at < p.entries.size() && p.entries[at] == record;
}

bool AnswerIndex::Holds(const Posting& p, size_t& at, int record) {
  if (p.bits.empty()) return HoldsBySeek(p, at, record);
  const size_t word = static_cast<size_t>(record) >> 6;
  return word < p.bits.size() && (p.bits[word] >> (record & 63) & 1) != 0;
}

void AnswerIndex::SetBit(Posting& p, int record) {
  const size_t word = static_cast<size_t>(record) >> 6;
  if (p.bits.size() <= word) p.bits.resize(std::max(word + 1, 2 * p.bits.size()), 0);
  p.bits[word] |= uint64_t{1} << (record & 63);
}

bool AnswerIndex::WantsBits(size_t entries, size_t records) {
  return entries >= kBitsLeast && entries * kBitsShare >= records;
}

void AnswerIndex::Summarise(Posting& p, const std::vector<uint32_t>& lengths) {
  p.minima.clear();
  p.drops.clear();
  p.marks.clear();
  for (size_t i = 0; i < p.entries.size(); ++i) {
    const int record = p.entries[i];
    const uint32_t length = lengths[static_cast<size_t>(record)];
    if (i % kMarkStep == 0) p.marks.push_back(record);
    if (p.drops.empty() || length <= p.drops.back().second) p.minima.push_back({record, length});
    if (p.drops.empty() || length < p.drops.back().second) p.drops.emplace_back(record, length);
  }
}

void AnswerIndex::AppendTo(Posting& p, int record, uint32_t length) {
  if (p.entries.size() % kMarkStep == 0) p.marks.push_back(record);
  if (!p.bits.empty()) SetBit(p, record);
  if (p.drops.empty() || length <= p.drops.back().second) p.minima.push_back({record, length});
  if (p.drops.empty() || length < p.drops.back().second) p.drops.emplace_back(record, length);
  p.entries.push_back(record);
}

void AnswerIndex::SetContext(int record, const FineSignature& fine) {
  const size_t word = static_cast<size_t>(record) / 64;
  const uint64_t bit = uint64_t{1} << (record % 64);
  for (size_t b = 0; b < 128; ++b) {
    uint64_t& row = contextBits_[b][word];
    row = (fine[b / 64] >> (b % 64) & 1) != 0 ? row | bit : row & ~bit;
  }
}

AnswerIndex::FineSignature AnswerIndex::ContextOf(int record) const {
  FineSignature fine{};
  const size_t word = static_cast<size_t>(record) / 64;
  for (size_t b = 0; b < 128; ++b) {
    fine[b / 64] |= (contextBits_[b][word] >> (record % 64) & 1) << (b % 64);
  }
  return fine;
}

void AnswerIndex::Add(const CPhraseRecord& record) {
  const int index = Size();
  // The length the weight rule compares: the searched list, phrase + "|".
  const uint32_t length = static_cast<uint32_t>(record.phrase.size() + 1);
  lengths_.push_back(length);
  if (index % 64 == 0) {
    for (std::vector<uint64_t>& row : contextBits_) row.push_back(0);
  }
  std::vector<int> words;
  PostedWords(record, true, words);
  if (words.empty()) return;
  uint64_t coarse = 0;
  FineSignature fine;
  Signatures(record.context, coarse, fine);
  SetContext(index, fine);
  for (int word : words) Append(word, index, length);
}

void AnswerIndex::UpdateContext(int index, const CPhraseRecord& record) {
  std::vector<int> words;
  PostedWords(record, false, words);
  if (words.empty()) return;
  uint64_t coarse = 0;
  FineSignature fine;
  Signatures(record.context, coarse, fine);
  SetContext(index, fine);
}

// Built three times: with the 256-bit vector instructions the runs of blocks
// are added up with, with the population count instruction the context
// bound leans on, and for the baseline processor, which lacks both; the
// loader picks.
// Only GCC clones a member function soundly (clang 14 leaves the call to an
// undefined symbol), so other compilers build the baseline alone.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#define VAZ_POPCOUNT_CLONES __attribute__((target_clones("avx2", "popcnt", "default")))
#else
#define VAZ_POPCOUNT_CLONES
#endif
namespace {

// Four words of 64 bits, operated on at once.
typedef uint64_t Lanes __attribute__((vector_size(32)));
// A run of blocks looked at together, a bit per record.
constexpr size_t kRun = 64;
constexpr size_t kRunVectors = kRun / 4;
using RunRow = std::array<Lanes, kRunVectors>;

// Bit-sliced counts of 64 records: bit r of slice k is bit k of record r's
// count.
template <size_t N>
struct Slices {
  std::array<uint64_t, N> slice{};
  int used = 0;  // slices in use: enough for the largest count

  // Adds times to the count of every record in records.
  void Add(uint64_t records, int times) {
    for (int j = 0; times != 0; times >>= 1, ++j) {
      if ((times & 1) == 0) continue;
      uint64_t carry = records;
      for (int k = j; k < used; ++k) {
        const uint64_t next = slice[static_cast<size_t>(k)] & carry;
        slice[static_cast<size_t>(k)] ^= carry;
        carry = next;
      }
    }
  }
  // The records whose count is at least least.
  uint64_t AtLeast(int least) const {
    if (least <= 0) return ~uint64_t{0};
    if (least >= (1 << used)) return 0;
    uint64_t above = 0;
    uint64_t equal = ~uint64_t{0};
    for (int k = used - 1; k >= 0; --k) {
      const uint64_t s = slice[static_cast<size_t>(k)];
      if ((least >> k & 1) != 0) {
        equal &= s;
      } else {
        above |= equal & s;
        equal &= ~s;
      }
    }
    return above | equal;
  }
  // The records whose count is value.
  uint64_t Equal(int value) const {
    if (value < 0 || value >= (1 << used)) return 0;
    uint64_t equal = ~uint64_t{0};
    for (int k = 0; k < used; ++k) {
      const uint64_t s = slice[static_cast<size_t>(k)];
      equal &= (value >> k & 1) != 0 ? s : ~s;
    }
    return equal;
  }
  int Of(int record) const {
    int count = 0;
    for (int k = 0; k < used; ++k) count |= static_cast<int>(slice[static_cast<size_t>(k)] >> record & 1) << k;
    return count;
  }
};

}  // namespace

VAZ_POPCOUNT_CLONES
int AnswerIndex::FindBest(const Query& query, const ExactScore& exact) const {
  struct List {
    const Posting* posting;
    int count;      // how often the word occurs in the input
    size_t at = 0;  // next entry not yet passed
  };
  std::vector<List> lists;
  int total = 0;  // the most words a record can match, counted as the input counts them
  for (const Word& word : query.words) {
    const int id = FindWordId(word.text);
    if (id < 0) continue;
    lists.push_back({&postings_[static_cast<size_t>(id)], word.count});
    total += word.count;
  }
  if (lists.empty()) return -1;

  // The context points a record can earn at most: the points of the
  // query's context words whose bits its signature has. Words sharing a bit
  // share a row.
  struct ContextRow {
    const std::vector<uint64_t>* row;
    int points;
  };
  std::vector<ContextRow> contextRows;
  {
    std::array<int, 128> points{};
    for (const Word& word : query.contextWords) {
      const size_t bar = word.text.find('|');
      points[BitsOf(word.text.substr(0, bar)).fine] += word.count;
    }
    for (size_t b = 0; b < 128; ++b) {
      if (points[b] > 0) contextRows.push_back({&contextBits_[b], points[b]});
    }
  }
  auto contextBound = [&](int record) {
    const size_t word = static_cast<size_t>(record) / 64;
    int points = 0;
    for (const ContextRow& r : contextRows) {
      if (((*r.row)[word] >> (record % 64) & 1) != 0) points += r.points;
    }
    return std::min(points, query.contextSlots);
  };

  // The phrase weight state before each record is the least phrase length
  // of the matched records before it, so it only changes where that least
  // length drops. Merging the drops of every word gives those places.
  // Scratch kept from call to call: a common word's lists run to hundreds
  // of kilobytes, which the allocator would map and unmap every call.
  thread_local std::vector<std::pair<int, uint32_t>> drops;
  drops.clear();
  for (const List& l : lists) {
    drops.insert(drops.end(), l.posting->drops.begin(), l.posting->drops.end());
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
  thread_local std::vector<int> full;
  full.clear();
  for (const List& l : lists) {
    // A full-weight entry is as short as the least length of every word
    // before it, so as short as every entry of its own word before it.
    const size_t first = full.size();
    size_t d = 0;
    for (const Minimum& e : l.posting->minima) {
      while (d + 1 < drops.size() && drops[d + 1].first <= e.record) ++d;
      if (e.length == drops[d].second) full.push_back(e.record);
    }
    std::inplace_merge(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(first), full.end());
  }
  full.erase(std::unique(full.begin(), full.end()), full.end());

  // The leader so far. Candidates are scored in batches, most promising
  // first, so the leader climbs fast and most of a batch is never read;
  // the order does not matter for the result, since a record's score does
  // not depend on which others were scored: ties compare record indices.
  int best = -1;
  int bestScore = 0;
  auto cannotWin = [&](int bound, int record) {
    return bound < bestScore || (bound == bestScore && record < best);
  };

  // The words sorted for the scan below: those with bits first, then the
  // others, longest first.
  std::sort(lists.begin(), lists.end(), [](const List& a, const List& b) {
    const bool aBits = !a.posting->bits.empty();
    const bool bBits = !b.posting->bits.empty();
    if (aBits != bBits) return aBits;
    return a.posting->entries.size() > b.posting->entries.size();
  });
  const size_t count = lists.size();
  size_t withBits = 0;
  while (withBits < count && !lists[withBits].posting->bits.empty()) ++withBits;
  std::vector<int> countsBefore(count + 1, 0);  // sum of counts of lists [0, i)
  for (size_t i = 0; i < count; ++i) countsBefore[i + 1] = countsBefore[i] + lists[i].count;

  // What the leader asks of a record at each weight, worked out afresh
  // whenever the leader changes.
  struct Need {
    int least = 1;  // matched words, with every context point
    int sure = 1;   // matched words, with no context point
    size_t lists = 0;  // the first lists, which together fall short of least
  };
  Need reduced;
  Need fullNeed;
  bool done = false;
  auto renew = [&] {
    auto need = [&](int weight) {
      Need n;
      const int missing = bestScore - query.contextSlots;
      n.least = missing <= weight ? 1 : (missing + weight - 1) / weight;
      n.sure = bestScore <= weight ? 1 : (bestScore + weight - 1) / weight;
      while (n.lists < count && countsBefore[n.lists + 1] < n.least) ++n.lists;
      return n;
    };
    reduced = need(kReducedWeight);
    fullNeed = need(kFullWeight);
    done = fullNeed.least > total;
  };
  renew();

  struct Candidate {
    int bound;
    int record;
    int weightBefore;
    int phrase;  // the phrase points of bound; -1 when bound is already the tightest
  };
  thread_local std::vector<Candidate> pending;
  pending.clear();
  // The first batches are small: before there is a leader every record is
  // a candidate, and scoring a full batch of them exactly costs more than
  // the scan that a first leader would have pruned.
  constexpr size_t kBatch = 512;
  size_t batch = 16;
  auto flush = [&] {
    std::sort(pending.begin(), pending.end(), [](const Candidate& a, const Candidate& b) {
      return a.bound != b.bound ? a.bound > b.bound : a.record > b.record;
    });
    for (const Candidate& c : pending) {
      if (cannotWin(c.bound, c.record)) break;  // nor can any after it
      // The context rows are read for the few records that come this far.
      if (c.phrase >= 0 && cannotWin(c.phrase + contextBound(c.record), c.record)) continue;
      const int score = exact(c.record, c.weightBefore);
      if (score > 0 && !cannotWin(score, c.record)) {
        best = c.record;
        bestScore = score;
      }
    }
    pending.clear();
    renew();
  };

  // The phrase weight state the full scan hands to record: the least length
  // at the last drop before it. Asked for ascending records only.
  auto weightBefore = [&](size_t& nextDrop, int record) {
    while (nextDrop < drops.size() && drops[nextDrop].first < record) ++nextDrop;
    return nextDrop == 0 ? -1 : static_cast<int>(drops[nextDrop - 1].second);
  };

  // The records of the rarest word first, when it is rare: they most
  // likely hold the winner (a question asked again, say), and a high leader
  // soon leaves few records worth a look. The scan meets them again; the
  // leader's own score is then all they can tie.
  constexpr size_t kRarest = 512;
  constexpr size_t kRarestShare = 64;
  {
    const List& rarest = lists[count - 1];  // the shortest without bits, or with
    const size_t size = rarest.posting->entries.size();
    if (count > 1 && (size <= kRarest || size * kRarestShare <= lists[0].posting->entries.size())) {
      std::vector<size_t> at(count, 0);
      size_t fullAt = 0;
      size_t nextDrop = 0;
      for (const int record : rarest.posting->entries) {
        int matched = rarest.count;
        for (size_t i = 0; i + 1 < count; ++i) {
          if (Holds(*lists[i].posting, at[i], record)) matched += lists[i].count;
        }
        while (fullAt < full.size() && full[fullAt] < record) ++fullAt;
        const bool isFull = fullAt < full.size() && full[fullAt] == record;
        const int phrase = (isFull ? kFullWeight : kReducedWeight) * matched;
        if (cannotWin(phrase + query.contextSlots, record)) continue;
        pending.push_back({phrase + query.contextSlots, record, weightBefore(nextDrop, record), phrase});
      }
      flush();
    }
  }

  // The scan goes by blocks of 64 records, one word of bits each: a bit
  // per record for every word of the input (a common word keeps them; a
  // rarer one's entries in the block set them), added up bit-sliced, so
  // that the records matching enough words to reach the leader come out of
  // a few operations on the whole block; their context points are added up
  // the same way from the rows of the context words' bits. When the words
  // with bits and the longest of the others together cannot lift a record
  // to the leader, only the blocks holding an entry of the rest need a
  // look, and those are found from the rest's entries.
  constexpr size_t kNone = SIZE_MAX;
  const size_t blocks = (static_cast<size_t>(Size()) + 63) / 64;
  size_t fullAt = 0;  // the first full-weight record at or after the block
  // The block of the next entry of list at or after block from, kNone when
  // there is none; the list's place moves on to that entry.
  auto nextBlockOf = [&](List& l, size_t from) {
    l.at = Seek(*l.posting, l.at, static_cast<int>(std::min<size_t>(from * 64, INT_MAX)));
    return l.at < l.posting->entries.size()
               ? static_cast<size_t>(l.posting->entries[l.at]) / 64
               : kNone;
  };
  auto nextFullBlock = [&](size_t from) {
    while (fullAt < full.size() && static_cast<size_t>(full[fullAt]) < from * 64) ++fullAt;
    return fullAt < full.size() ? static_cast<size_t>(full[fullAt]) / 64 : kNone;
  };
  // The first block at or after from that can hold a record able to reach
  // the leader, kNone when none can.
  auto nextBlock = [&](size_t from) -> size_t {
    if (from >= blocks || done) return kNone;
    size_t next = kNone;
    if (reduced.least <= total) {
      if (reduced.lists < withBits) return from;
      for (size_t i = reduced.lists; i < count; ++i) next = std::min(next, nextBlockOf(lists[i], from));
    }
    // A full-weight record is looked at where one lies in a block with an
    // entry of the lists it needs: leapfrog between the two.
    size_t at = from;
    while (at < std::min(next, blocks)) {
      const size_t fullBlock = nextFullBlock(at);
      if (fullBlock == kNone || fullBlock >= next) break;
      if (fullNeed.lists < withBits) return fullBlock;
      size_t listBlock = kNone;
      for (size_t i = fullNeed.lists; i < count; ++i) {
        listBlock = std::min(listBlock, nextBlockOf(lists[i], fullBlock));
      }
      if (listBlock == fullBlock) return fullBlock;
      at = listBlock;
    }
    return next;
  };

  const int phraseSlices = std::bit_width(static_cast<unsigned>(total));
  const int contextSlices = std::bit_width(static_cast<unsigned>(query.contextSlots));
  size_t nextDrop = 0;  // drops [0, nextDrop) lie before the current record

  // The open records of block, given how many words each holds and which
  // earn the full weight: those whose words and context points together
  // can reach the leader go to the pending candidates.
  auto look = [&](size_t block, const Slices<8>& matched, uint64_t fullBits, uint64_t open,
                  const Slices<16>* given) {
    const int first = static_cast<int>(block * 64);
    const uint64_t reducedOpen = open & ~fullBits;
    const uint64_t fullOpen = open & fullBits;
    // The records that reach the leader on their words alone, and those
    // that would need context points to.
    uint64_t reach = (reducedOpen & matched.AtLeast(reduced.sure)) |
                     (fullOpen & matched.AtLeast(fullNeed.sure));
    Slices<16> context;  // an upper bound of each record's context points
    const bool counted = (open & ~reach) != 0 || given != nullptr;
    if (counted) {
      if (given != nullptr) {
        context = *given;
      } else {
        context.used = contextSlices;
        for (const ContextRow& r : contextRows) context.Add((*r.row)[block], r.points);
      }
      // For each number of words short of the leader without context, the
      // records with that many and enough context points.
      auto add = [&](const Need& need, int weight, uint64_t weighted) {
        for (int words = need.least; words < need.sure; ++words) {
          reach |= weighted & matched.Equal(words) & context.AtLeast(bestScore - weight * words);
        }
      };
      add(reduced, kReducedWeight, reducedOpen);
      add(fullNeed, kFullWeight, fullOpen);
    }
    while (reach != 0) {
      const int bit = std::countr_zero(reach);
      reach &= reach - 1;
      const int record = first + bit;
      const int weight = (fullBits >> bit & 1) != 0 ? kFullWeight : kReducedWeight;
      const int phrase = weight * matched.Of(bit);
      if (counted) {
        const int bound = phrase + std::min(context.Of(bit), query.contextSlots);
        if (cannotWin(bound, record)) continue;
        pending.push_back({bound, record, weightBefore(nextDrop, record), -1});
      } else {
        pending.push_back({phrase + query.contextSlots, record, weightBefore(nextDrop, record), phrase});
      }
    }
  };
  auto flushIfFull = [&] {
    if (pending.size() >= batch) {
      flush();
      batch = std::min(batch * 2, kBatch);
    }
  };

  // Where every block must be looked at, a run of kRun blocks at once: each
  // word's bits for the run in a row (a rarer word's set from its
  // entries), added up bit-sliced a slice at a time over the whole run, in
  // loops of fixed length that the compiler turns into vector operations.
  thread_local std::vector<RunRow> runRows;
  runRows.resize(count + 1);
  // A run also where only the blocks with an entry of the rarer words
  // need a look, when those are most blocks anyway: a run costs about as
  // much as a few blocks looked at one by one.
  constexpr size_t kRunWorth = 8;
  auto dense = [&](size_t block) {
    if (reduced.least > total) return false;
    if (reduced.lists < withBits) return true;
    size_t left = 0;
    for (size_t i = reduced.lists; i < count; ++i) left += lists[i].posting->entries.size() - lists[i].at;
    return left * kRunWorth >= blocks - block;
  };
  for (size_t block = nextBlock(0); block != kNone;) {
    if (!dense(block)) {
      const int first = static_cast<int>(block * 64);
      Slices<8> matched;  // how many words of the input each record holds
      matched.used = phraseSlices;
      for (size_t i = 0; i < count; ++i) {
        List& l = lists[i];
        uint64_t bits = 0;
        if (i < withBits) {
          if (block < l.posting->bits.size()) bits = l.posting->bits[block];
        } else {
          const std::vector<int>& entries = l.posting->entries;
          size_t at = Seek(*l.posting, l.at, first);
          for (; at < entries.size() && entries[at] < first + 64; ++at) {
            bits |= uint64_t{1} << (entries[at] - first);
          }
          l.at = at;
        }
        matched.Add(bits, l.count);
      }
      uint64_t fullBits = 0;
      nextFullBlock(block);
      for (size_t f = fullAt; f < full.size() && full[f] < first + 64; ++f) {
        fullBits |= uint64_t{1} << (full[f] - first);
      }
      const uint64_t open = (matched.AtLeast(reduced.least) & ~fullBits) |
                            (matched.AtLeast(fullNeed.least) & fullBits);
      if (open != 0) look(block, matched, fullBits, open, nullptr);
      flushIfFull();
      block = nextBlock(block + 1);
      continue;
    }

    const size_t end = std::min(blocks, block + kRun);
    const int first = static_cast<int>(block * 64);
    const int last = static_cast<int>(end * 64);
    for (size_t i = 0; i < count; ++i) {
      List& l = lists[i];
      RunRow& bits = runRows[i];
      if (i < withBits) {
        const std::vector<uint64_t>& source = l.posting->bits;
        const size_t have = source.size() > block ? std::min(kRun, source.size() - block) : 0;
        bits = RunRow{};
        if (have > 0) std::memcpy(&bits, source.data() + block, have * sizeof(uint64_t));
      } else {
        bits = RunRow{};
        const std::vector<int>& entries = l.posting->entries;
        size_t at = Seek(*l.posting, l.at, first);
        for (; at < entries.size() && entries[at] < last; ++at) {
          const int r = entries[at] - first;
          bits[static_cast<size_t>(r) / 256][static_cast<size_t>(r) / 64 % 4] |= uint64_t{1} << (r % 64);
        }
        l.at = at;
      }
    }
    RunRow& fullRun = runRows[count];
    fullRun = RunRow{};
    nextFullBlock(block);
    for (size_t f = fullAt; f < full.size() && full[f] < last; ++f) {
      const int r = full[f] - first;
      fullRun[static_cast<size_t>(r) / 256][static_cast<size_t>(r) / 64 % 4] |= uint64_t{1} << (r % 64);
    }
    // sums[k]: slice k of the counts of the run's records.
    std::array<RunRow, 8> sums{};
    for (size_t i = 0; i < count; ++i) {
      for (int times = lists[i].count, j = 0; times != 0; times >>= 1, ++j) {
        if ((times & 1) == 0) continue;
        RunRow carry = runRows[i];
        for (int k = j; k < phraseSlices; ++k) {
          RunRow& sum = sums[static_cast<size_t>(k)];
          for (size_t v = 0; v < kRunVectors; ++v) {
            const Lanes next = sum[v] & carry[v];
            sum[v] ^= carry[v];
            carry[v] = next;
          }
        }
      }
    }
    // The records with at least least words, a slice at a time.
    auto atLeast = [&](int least, RunRow& out) {
      out = RunRow{};
      if (least >= (1 << phraseSlices)) return;
      RunRow above{};
      for (Lanes& v : out) v = ~v;  // equal so far
      for (int k = phraseSlices - 1; k >= 0; --k) {
        const RunRow& sum = sums[static_cast<size_t>(k)];
        if ((least >> k & 1) != 0) {
          for (size_t v = 0; v < kRunVectors; ++v) out[v] &= sum[v];
        } else {
          for (size_t v = 0; v < kRunVectors; ++v) {
            above[v] |= out[v] & sum[v];
            out[v] &= ~sum[v];
          }
        }
      }
      for (size_t v = 0; v < kRunVectors; ++v) out[v] |= above[v];
    };
    RunRow open;
    RunRow openFull;
    atLeast(reduced.least, open);
    atLeast(fullNeed.least, openFull);
    for (size_t v = 0; v < kRunVectors; ++v) open[v] = (open[v] & ~fullRun[v]) | (openFull[v] & fullRun[v]);
    size_t opened = 0;
    for (size_t b = 0; block + b < end; ++b) opened += open[b / 4][b % 4] != 0 ? 1 : 0;
    if (opened == 0) {
      flushIfFull();
      block = nextBlock(end);
      continue;
    }
    // Many open blocks: their context points too, for the whole run at once.
    constexpr size_t kRunContext = 4;
    std::array<RunRow, 16> contextSums{};
    const bool runContext = opened >= kRunContext;
    if (runContext) {
      RunRow row;
      for (const ContextRow& r : contextRows) {
        const size_t have = std::min(kRun, r.row->size() - block);
        row = RunRow{};
        std::memcpy(&row, r.row->data() + block, have * sizeof(uint64_t));
        for (int times = r.points, j = 0; times != 0; times >>= 1, ++j) {
          if ((times & 1) == 0) continue;
          RunRow carry = row;
          for (int k = j; k < contextSlices; ++k) {
            RunRow& sum = contextSums[static_cast<size_t>(k)];
            for (size_t v = 0; v < kRunVectors; ++v) {
              const Lanes next = sum[v] & carry[v];
              sum[v] ^= carry[v];
              carry[v] = next;
            }
          }
        }
      }
    }
    for (size_t b = 0; block + b < end; ++b) {
      const uint64_t openHere = open[b / 4][b % 4];
      if (openHere == 0) continue;
      Slices<8> matched;
      matched.used = phraseSlices;
      for (int k = 0; k < phraseSlices; ++k) matched.slice[static_cast<size_t>(k)] = sums[static_cast<size_t>(k)][b / 4][b % 4];
      Slices<16> context;
      if (runContext) {
        context.used = contextSlices;
        for (int k = 0; k < contextSlices; ++k) {
          context.slice[static_cast<size_t>(k)] = contextSums[static_cast<size_t>(k)][b / 4][b % 4];
        }
      }
      look(block + b, matched, fullRun[b / 4][b % 4], openHere, runContext ? &context : nullptr);
    }
    flushIfFull();
    block = nextBlock(end);
  }
  flush();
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
  for (int i = 0; i < count; ++i) {
    if (ContextOf(i) != fresh.ContextOf(i)) {
      return fail("context signature of record " + std::to_string(i) + " differs");
    }
  }
  if (fresh.postings_.size() != postings_.size()) return fail("vocabularies differ");
  for (const Slot& slot : fresh.slots_) {
    if (slot.word < 0) continue;
    const std::string word(fresh.WordText(slot));
    const int mine = FindWordId(word);
    if (mine < 0) return fail("word '" + word + "' is not indexed");
    const Posting& a = postings_[static_cast<size_t>(mine)];
    const Posting& b = fresh.postings_[static_cast<size_t>(slot.word)];
    if (a.entries != b.entries || a.minima != b.minima || a.drops != b.drops || a.marks != b.marks) {
      return fail("postings of '" + word + "' differ");
    }
    if (!a.bits.empty()) {
      size_t set = 0;
      for (const uint64_t bits : a.bits) set += static_cast<size_t>(std::popcount(bits));
      for (const int record : a.entries) {
        const size_t at = static_cast<size_t>(record);
        if (at / 64 >= a.bits.size() || (a.bits[at / 64] >> (at % 64) & 1) == 0) set = SIZE_MAX;
      }
      if (set != a.entries.size()) return fail("record bits of '" + word + "' differ");
    }
  }
  return true;
}

size_t AnswerIndex::MemoryBytes() const {
  size_t bytes = lengths_.capacity() * sizeof(uint32_t) + postings_.capacity() * sizeof(Posting) +
                 slots_.capacity() * sizeof(Slot) + words_.capacity();
  for (const std::vector<uint64_t>& row : contextBits_) bytes += row.capacity() * sizeof(uint64_t);
  for (const Posting& p : postings_) {
    bytes += p.entries.capacity() * sizeof(int) + p.minima.capacity() * sizeof(Minimum) +
             p.drops.capacity() * sizeof(std::pair<int, uint32_t>) +
             p.marks.capacity() * sizeof(int) + p.bits.capacity() * sizeof(uint64_t);
  }
  return bytes;
}
