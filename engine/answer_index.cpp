#include "engine/answer_index.h"

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <numeric>
#include <type_traits>
#include <utility>
#include <string>

#include "base/parallel.h"
#include "engine/text_utils.h"

namespace {

// Points one matched word earns: the full weight, or the reduced one for a
// phrase list longer than the shortest that earned the full weight so far.
constexpr int kFullWeight = 12;
constexpr int kReducedWeight = 9;

// Calls visit(item) for every item of a word list: the text after each "|",
// up to the next "|" or the end. Text before the first "|" is no item.
// Items are a few bytes long: a loop over them costs less than a call to
// find each bar.
template <typename Visit>
void ForEachItem(std::string_view list, Visit visit) {
  const char* p = list.data();
  const char* const end = p + list.size();
  while (p < end && *p != '|') ++p;
  while (p < end) {
    const char* const start = ++p;
    while (p < end && *p != '|') ++p;
    visit(std::string_view(start, static_cast<size_t>(p - start)));
  }
}

// Calls visit(item) for every item of record's phrase list that its exclude
// list does not hold: those are the words it is posted under (a repeated
// item is visited each time).
template <typename Visit>
void ForEachPostedItem(const CPhraseRecord& record, Visit visit) {
  thread_local std::vector<std::string_view> excluded;
  excluded.clear();
  ForEachItem(record.exclude, [&](std::string_view item) { excluded.push_back(item); });
  ForEachItem(record.phrase, [&](std::string_view item) {
    if (std::find(excluded.begin(), excluded.end(), item) != excluded.end()) return;
    visit(item);
  });
}

// A text's hash, mixed eight bytes at a time: loading a large base hashes
// every context item of every record, in the same pass that finds where the
// items end. HashText and the context signatures must feed it the same
// words: the text's bytes eight at a time, the first in the lowest byte, a
// last shorter piece with zeros above it.
class TextHash {
 public:
  void MixWord(uint64_t word) {
    hash_ = (hash_ ^ word) * 0xff51afd7ed558ccdull;
    hash_ ^= hash_ >> 32;
  }
  // For a text of size bytes.
  uint64_t Finish(uint64_t size) const {
    uint64_t h = hash_ ^ (size * 0x9E3779B97F4A7C15ull);
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ull;
    h ^= h >> 29;
    return h;
  }

 private:
  uint64_t hash_ = 0x2545F4914F6CDD1Dull;
};

uint64_t HashText(std::string_view text) {
  TextHash hash;
  const char* p = text.data();
  size_t left = text.size();
  for (; left >= 8; left -= 8, p += 8) {
    uint64_t word;
    std::memcpy(&word, p, 8);
    hash.MixWord(word);
  }
  // The last one to seven bytes in two overlapping loads, not a copy of
  // a length known only now, which costs a call: most words are shorter
  // than eight bytes.
  if (left >= 4) {
    uint32_t low;
    uint32_t high;
    std::memcpy(&low, p, 4);
    std::memcpy(&high, p + left - 4, 4);
    hash.MixWord(low | uint64_t{high} << (8 * (left - 4)));
  } else if (left > 0) {
    const auto byte = [&](size_t at) { return uint64_t{static_cast<unsigned char>(p[at])}; };
    hash.MixWord(byte(0) | byte(left / 2) << (8 * (left / 2)) | byte(left - 1) << (8 * (left - 1)));
  }
  return hash.Finish(text.size());
}

// Asks the memory for the texts the build reads of a record a few ahead:
// the records' texts lie all over memory, and the build is otherwise one
// wait for them after another.
void PrefetchWords(const CPhraseRecord& record) {
  __builtin_prefetch(record.phrase.data() - 1);
  if (!record.exclude.empty()) __builtin_prefetch(record.exclude.data() - 1);
}
constexpr size_t kRecordsAhead = 8;

// Threads for indexing a base of this many records: one for a small base,
// where starting threads would cost more than they save; all the policy
// allows for a large one, which is indexed while the user waits for the
// load.
unsigned ThreadCount(int records) {
  constexpr int kMinRecordsToShare = 50000;
  if (records < kMinRecordsToShare) return 1;
  return ThreadsFor(static_cast<size_t>(records), 1, kMaxThreads);
}

// Memory straight from the system for the scratch of the index build, in
// a few large chunks handed out in turn and given back all at once. The
// threads the build runs on would otherwise get heaps of their own from the
// C library, whose free tops no trim ever gives back, and a loaded base
// would keep a megabyte or two of each resident; and a map and unmap for
// every block that grows would cost more than the build itself, since each
// unmap stops every core that runs the process to drop its mappings.
class ScratchArena {
 public:
  ScratchArena() = default;
  ScratchArena(const ScratchArena&) = delete;
  ScratchArena& operator=(const ScratchArena&) = delete;
  ~ScratchArena() { Release(); }

  void* Take(size_t bytes) {
    bytes = (bytes + 63) & ~size_t{63};
    if (bytes > static_cast<size_t>(end_ - at_)) {
      if (used_ == kChunks) throw std::bad_alloc();
      constexpr size_t kFirst = size_t{1} << 20;
      constexpr size_t kPage = 4096;
      size_t size = std::max({bytes, kFirst, used_ == 0 ? 0 : 2 * chunks_[used_ - 1].second});
      size = (size + kPage - 1) & ~(kPage - 1);
      void* pages =
          ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (pages == MAP_FAILED) throw std::bad_alloc();
      chunks_[used_++] = {pages, size};
      at_ = static_cast<char*>(pages);
      end_ = at_ + size;
    }
    void* taken = at_;
    at_ += bytes;
    return taken;
  }
  // Gives every chunk back; nothing taken may be used after.
  void Release() {
    for (size_t c = 0; c < used_; ++c) ::munmap(chunks_[c].first, chunks_[c].second);
    used_ = 0;
    at_ = end_ = nullptr;
  }

 private:
  // Each chunk twice the last: a few dozen cover any address space.
  static constexpr size_t kChunks = 40;
  std::array<std::pair<void*, size_t>, kChunks> chunks_{};
  size_t used_ = 0;
  char* at_ = nullptr;
  char* end_ = nullptr;
};

// An allocator on a ScratchArena: a block freed stays taken until the arena
// is released.
template <typename T>
struct ArenaPages {
  using value_type = T;
  using propagate_on_container_move_assignment = std::true_type;
  explicit ArenaPages(ScratchArena& pages) : arena(&pages) {}
  template <typename U>
  ArenaPages(const ArenaPages<U>& other) : arena(other.arena) {}  // NOLINT: converting, as allocators are
  T* allocate(size_t n) { return static_cast<T*>(arena->Take(n * sizeof(T))); }
  void deallocate(T*, size_t) {}
  friend bool operator==(const ArenaPages& a, const ArenaPages& b) { return a.arena == b.arena; }
  ScratchArena* arena;
};
template <typename T>
using Scratch = std::vector<T, ArenaPages<T>>;

// The words of a run of records, in the order the build's first pass meets
// them, for the second pass to read back instead of finding each text in
// the vocabulary again: a record's count of words, then, when it has any,
// its phrase list length as its entries hold it and its words. A value
// takes two bytes, an escape and two more for one that does not fit (a
// run's vocabulary has mostly far fewer than 65535 words). Kept in large
// blocks straight from the system, each given back as soon as it has been
// read: the build's memory peaks while the second pass fills the lists,
// and by its end the words it read are gone.
class WordStream {
 public:
  explicit WordStream(ScratchArena& arena) : blocks_(ArenaPages<uint16_t*>(arena)) {}
  WordStream(WordStream&& other) noexcept
      : blocks_(std::move(other.blocks_)),
        at_(std::exchange(other.at_, nullptr)),
        end_(std::exchange(other.end_, nullptr)) {
    other.blocks_.clear();
  }
  WordStream& operator=(WordStream&&) = delete;
  ~WordStream() {
    for (uint16_t* block : blocks_) Unmap(block);
  }

  void Put(uint32_t value) {
    if (end_ - at_ < 3) NextBlock();
    if (value < kEscape) {
      *at_++ = static_cast<uint16_t>(value);
    } else {
      at_[0] = kEscape;
      at_[1] = static_cast<uint16_t>(value);
      at_[2] = static_cast<uint16_t>(value >> 16);
      at_ += 3;
    }
  }

  // Reads the values back in the order they were put, giving each block
  // back once past it; the stream can be read once.
  class Reader {
   public:
    explicit Reader(WordStream& stream) : stream_(&stream) {}
    uint32_t Get() {
      // A block's last one or two places are left unused when a value
      // might not have fitted, as Put decides.
      if (end_ - at_ < 3) {
        if (block_ > 0) stream_->Release(block_ - 1);
        at_ = stream_->blocks_[block_++];
        end_ = at_ + kBlock;
      }
      if (*at_ != kEscape) return *at_++;
      const uint32_t value = at_[1] | uint32_t{at_[2]} << 16;
      at_ += 3;
      return value;
    }

   private:
    WordStream* stream_;
    size_t block_ = 0;
    const uint16_t* at_ = nullptr;
    const uint16_t* end_ = nullptr;
  };

 private:
  static constexpr uint16_t kEscape = 0xFFFF;
  // A quarter of a megabyte: small enough that the blocks not yet read
  // when the lists are full hold little, few enough that their unmaps,
  // each of which stops every core of the process, cost little.
  static constexpr size_t kBlock = size_t{1} << 17;
  void NextBlock() {
    void* const pages = ::mmap(nullptr, kBlock * sizeof(uint16_t), PROT_READ | PROT_WRITE,
                               MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED) throw std::bad_alloc();
    at_ = static_cast<uint16_t*>(pages);
    end_ = at_ + kBlock;
    blocks_.push_back(at_);
  }
  void Release(size_t block) {
    Unmap(blocks_[block]);
    blocks_[block] = nullptr;
  }
  static void Unmap(uint16_t* block) {
    if (block != nullptr) ::munmap(block, kBlock * sizeof(uint16_t));
  }
  std::vector<uint16_t*, ArenaPages<uint16_t*>> blocks_;
  uint16_t* at_ = nullptr;
  uint16_t* end_ = nullptr;
};

template <typename Entry>
size_t LowerBound(const std::vector<Entry>& entries, int target) {
  return static_cast<size_t>(
      std::partition_point(entries.begin(), entries.end(),
                           [&](const Entry& e) { return e.record < target; }) -
      entries.begin());
}

}  // namespace

namespace {

// A context item's bit: one of 128 in the fine signature kept per record;
// the coarse one in every posting entry has the bit this one folds to.
size_t FineBitOfHash(uint64_t hash) { return static_cast<size_t>((hash >> 51) & 127); }

size_t FineBitOf(std::string_view item) { return FineBitOfHash(HashText(item)); }

}  // namespace

uint64_t AnswerIndex::Fold(const ContextSignature& signature) {
  uint64_t coarse = 0;
  for (size_t half = 0; half < 2; ++half) {
    for (uint64_t bits = signature.fine[half]; bits != 0; bits &= bits - 1) {
      coarse |= uint64_t{1} << CoarseBit(64 * half + static_cast<size_t>(__builtin_ctzll(bits)));
    }
  }
  return coarse;
}

uint32_t AnswerIndex::LongLength(int record) const {
  const auto at = std::partition_point(longLengths_.begin(), longLengths_.end(),
                                       [&](const auto& r) { return r.first < record; });
  return at != longLengths_.end() && at->first == record ? at->second : kLongLength;
}

AnswerIndex::ContextSignature AnswerIndex::SignatureOf(std::string_view list) {
  ContextSignature signature;
  FineSignature& fine = signature.fine;
  const size_t first = list.find('|');
  if (first == std::string_view::npos) return signature;  // text before the first "|" is no item
  auto add = [&](uint64_t hash) {
    const size_t bit = FineBitOfHash(hash);
    fine[bit >> 6] |= uint64_t{1} << (bit & 63);
  };
  // Eight bytes at a time, as TextHash mixes them: the first "|" among them
  // ends the item, found without a loop over the bytes.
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
      const uint64_t bars = BarBytes(word);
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
        return signature;
      }
      hash.MixWord(word);
      p += 8;
    }
  }
}

void AnswerIndex::Rebuild(const std::vector<CPhraseRecord>& records, int count) {
  Rebuild(records, count, {});
}

void AnswerIndex::Rebuild(const std::vector<CPhraseRecord>& records, int count,
                          std::vector<ContextSignature> signatures) {
  vocabulary_.Clear();
  postings_.clear();
  longLengths_.clear();
  count = std::max(count, 0);
  const size_t n = static_cast<size_t>(count);
  // The signatures the load worked out become the index's own: no second
  // copy of them is ever made.
  const bool given = signatures.size() >= n;
  fine_.clear();
  if (given) {
    signatures.resize(n);
    fine_ = std::move(signatures);
  } else {
    signatures = {};
    fine_.assign(n, ContextSignature{});
  }
  // A large base is indexed on several cores, each reading one run of the
  // records twice. The first time it gives their words ids in a
  // vocabulary of its own and counts their postings; the vocabularies are
  // then joined into the index's, which places every posting list at its
  // final size, and each run's share of every list; the second time each
  // core writes its share, reading back the words the first pass found
  // instead of finding them again. So the build holds nothing beyond the
  // finished index but one small vocabulary a core and two bytes a
  // posting, and no list ever grows.
  const unsigned threads = ThreadCount(count);
  const size_t parts = static_cast<size_t>(threads);
  const size_t per = (n + parts - 1) / parts;
  // Each core's scratch: one arena for the first pass, given back before
  // the lists are made, and one for what the second pass reads and needs.
  const std::unique_ptr<ScratchArena[]> firstArenas(new ScratchArena[parts]);
  const std::unique_ptr<ScratchArena[]> secondArenas(new ScratchArena[parts]);
  // A cache line or more each: a core writes its own at every word.
  struct alignas(64) Part {
    Part(ScratchArena& arena, ScratchArena& kept)
        : vocabulary(ArenaPages<char>(arena)),
          last(ArenaPages<int>(arena)),
          counts(ArenaPages<uint32_t>(arena)),
          longLengths(ArenaPages<std::pair<int, uint32_t>>(arena)),
          posted(ArenaPages<uint32_t>(arena)),
          words(kept),
          global(ArenaPages<int>(kept)) {}
    Vocabulary<ArenaPages> vocabulary;  // its own
    Scratch<int> last;         // by word: the record posted last
    Scratch<uint32_t> counts;  // by word: postings
    Scratch<std::pair<int, uint32_t>> longLengths;
    Scratch<uint32_t> posted;  // the words of the record at hand
    // Kept for the second pass:
    WordStream words;     // by record, its words as the part's ids
    Scratch<int> global;  // by word: the index's id for it
  };
  std::vector<Part> owned;
  owned.reserve(parts);
  for (size_t t = 0; t < parts; ++t) owned.emplace_back(firstArenas[t], secondArenas[t]);
  // Calls visit(word) with the part's id of every word record i is posted
  // under, once each.
  auto forEachPosted = [](Part& part, const CPhraseRecord& record, int i, auto visit) {
    ForEachPostedItem(record, [&](std::string_view item) {
      const size_t w = static_cast<size_t>(part.vocabulary.FindOrAdd(item, HashText(item)));
      if (part.last.size() <= w) part.last.resize(part.vocabulary.size(), -1);
      // A word listed twice in one phrase is posted once.
      if (part.last[w] == i) return;
      part.last[w] = i;
      visit(w);
    });
  };
  RunParallel(threads, [&](unsigned t) {
    Part& part = owned[static_cast<size_t>(t)];
    const size_t from = std::min(n, static_cast<size_t>(t) * per);
    const size_t to = std::min(n, from + per);
    Scratch<uint32_t>& posted = part.posted;
    for (size_t at = from; at < to; ++at) {
      if (at + kRecordsAhead < to) PrefetchWords(records[at + kRecordsAhead]);
      const CPhraseRecord& record = records[at];
      const int i = static_cast<int>(at);
      posted.clear();
      forEachPosted(part, record, i, [&](size_t w) {
        if (part.counts.size() <= w) part.counts.resize(part.vocabulary.size(), 0);
        ++part.counts[w];
        posted.push_back(static_cast<uint32_t>(w));
      });
      part.words.Put(static_cast<uint32_t>(posted.size()));
      if (posted.empty()) {
        // Its signature is never read; the index holds none, whoever made it.
        if (given) fine_[at] = ContextSignature{};
        continue;
      }
      const uint32_t length = static_cast<uint32_t>(record.phrase.size() + 1);
      // The length as its entries hold it: the second pass would otherwise
      // wait for the record's text again, once a record.
      part.words.Put(std::min(length, kLongLength));
      for (const uint32_t w : posted) part.words.Put(w);
      if (length >= kLongLength) part.longLengths.emplace_back(i, length);
      if (!given) fine_[at] = SignatureOf(record.context);
    }
  });
  // The vocabularies joined: the first run's words are the index's first,
  // then each other run looks its words up, on a core of its own, and only
  // the few it does not find are added, one run after another.
  for (Part& part : owned) {
    part.global.assign(part.vocabulary.size(), -1);
    part.counts.resize(part.vocabulary.size(), 0);
  }
  {
    // Taken as it is, table and all, and its words keep their ids: adding
    // them one by one took longer than either look-up pass of the join.
    const Vocabulary<ArenaPages>& first = owned[0].vocabulary;
    vocabulary_.table.assign(first.table.begin(), first.table.end());
    vocabulary_.texts.assign(first.texts.data(), first.texts.size());
    vocabulary_.starts.assign(first.starts.begin(), first.starts.end());
    vocabulary_.hashes.assign(first.hashes.begin(), first.hashes.end());
    std::iota(owned[0].global.begin(), owned[0].global.end(), 0);
  }
  RunParallel(threads, [&](unsigned t) {
    if (t == 0) return;
    Part& part = owned[static_cast<size_t>(t)];
    const Vocabulary<ArenaPages>& own = part.vocabulary;
    for (size_t w = 0; w < own.size(); ++w) {
      part.global[w] = vocabulary_.Find(own.Text(w), own.hashes[w]);
    }
  });
  for (Part& part : owned) {
    const Vocabulary<ArenaPages>& own = part.vocabulary;
    for (size_t w = 0; w < own.size(); ++w) {
      if (part.global[w] < 0) part.global[w] = vocabulary_.FindOrAdd(own.Text(w), own.hashes[w]);
    }
    longLengths_.insert(longLengths_.end(), part.longLengths.begin(), part.longLengths.end());
  }
  // Made once the vocabulary is whole: grown word by word they were moved
  // again and again.
  postings_.resize(vocabulary_.size());
  // By run, by word of the index: where the run's share of its list starts.
  std::vector<Scratch<uint32_t>> nexts;
  nexts.reserve(parts);
  // By run: its words and what they are in the index, from the first pass.
  std::vector<WordStream> streams;
  std::vector<Scratch<int>> globals;
  {
    // The second pass reads each run's words back as the index's ids, so
    // the run's vocabulary is given back before the lists are made: all a
    // run keeps is its words and where its share of each list starts.
    std::vector<uint32_t> placed(postings_.size(), 0);
    for (size_t t = 0; t < parts; ++t) {
      const Part& part = owned[t];
      Scratch<uint32_t>& next =
          nexts.emplace_back(postings_.size(), 0, ArenaPages<uint32_t>(secondArenas[t]));
      for (size_t w = 0; w < part.vocabulary.size(); ++w) {
        const auto word = static_cast<size_t>(part.global[w]);
        next[word] = placed[word];
        placed[word] += part.counts[w];
      }
    }
    for (Part& part : owned) {
      streams.push_back(std::move(part.words));
      globals.push_back(std::move(part.global));
    }
    owned.clear();
    for (size_t t = 0; t < parts; ++t) firstArenas[t].Release();
    // Striped over the cores: allocating a list writes into its first page,
    // and on one core those first writes, each a page fault, took longer
    // than either pass.
    RunParallel(threads, [&](unsigned t) {
      for (size_t w = static_cast<size_t>(t); w < postings_.size(); w += parts) {
        postings_[w].entries.resize(placed[w]);
      }
    });
  }
  // Entries written straight where they go would each be a miss, among as
  // many lists as there are words; a batch of records' entries is first
  // sorted by ranges of word ids, so that a few thousand lists at a time
  // take them, in the cache.
  constexpr size_t kBatchRecords = 2048;
  constexpr int kRangeBits = 4;
  const int rangeShift =
      std::max(0, static_cast<int>(std::bit_width(postings_.size())) - kRangeBits);
  RunParallel(threads, [&](unsigned t) {
    ScratchArena& arena = secondArenas[static_cast<size_t>(t)];
    const Scratch<uint32_t>& next = nexts[static_cast<size_t>(t)];
    const Scratch<int>& global = globals[static_cast<size_t>(t)];
    WordStream::Reader words(streams[static_cast<size_t>(t)]);
    Scratch<Entry*> cursors(postings_.size(), nullptr, ArenaPages<Entry*>(arena));
    for (size_t w = 0; w < postings_.size(); ++w) cursors[w] = postings_[w].entries.data() + next[w];
    Scratch<std::pair<uint32_t, Entry>> batch{ArenaPages<std::pair<uint32_t, Entry>>(arena)};
    Scratch<std::pair<uint32_t, Entry>> sorted{ArenaPages<std::pair<uint32_t, Entry>>(arena)};
    const size_t from = std::min(n, static_cast<size_t>(t) * per);
    const size_t to = std::min(n, from + per);
    for (size_t start = from; start < to; start += kBatchRecords) {
      batch.clear();
      for (size_t at = start; at < std::min(to, start + kBatchRecords); ++at) {
        const uint32_t size = words.Get();
        if (size == 0) continue;
        const int i = static_cast<int>(at);
        const uint32_t length = words.Get();
        const Entry entry = MakeEntry(i, length, Fold(fine_[at]));
        for (uint32_t k = 0; k < size; ++k) {
          batch.emplace_back(static_cast<uint32_t>(global[words.Get()]), entry);
        }
      }
      // A stable sort by range keeps each list's entries in record order.
      std::array<size_t, (size_t{1} << kRangeBits) + 1> starts{};
      for (const auto& item : batch) ++starts[(item.first >> rangeShift) + 1];
      for (size_t r = 1; r < starts.size(); ++r) starts[r] += starts[r - 1];
      sorted.resize(batch.size());
      for (const auto& item : batch) sorted[starts[item.first >> rangeShift]++] = item;
      for (const auto& [word, entry] : sorted) *cursors[word]++ = entry;
    }
  });
  nexts.clear();
  streams.clear();
  globals.clear();
  for (size_t t = 0; t < parts; ++t) secondArenas[t].Release();
  // The summaries and bits of the lists, striped over the cores.
  RunParallel(threads, [&](unsigned t) {
    for (size_t w = static_cast<size_t>(t); w < postings_.size(); w += parts) {
      Posting& posting = postings_[w];
      Summarise(posting);
      if (WantsBits(posting.entries.size(), n)) BuildBits(posting, n);
    }
  });
}

template <template <typename> class A>
size_t AnswerIndex::Vocabulary<A>::Probe(std::string_view word, uint64_t hash) const {
  const size_t mask = table.size() - 1;
  const auto tag = static_cast<uint32_t>(hash);
  size_t at = static_cast<size_t>(hash >> 20) & mask;
  for (;; at = (at + 1) & mask) {
    const Slot& slot = table[at];
    if (slot.word < 0) return at;
    if (slot.tag == tag && Text(static_cast<size_t>(slot.word)) == word) return at;
  }
}

template <template <typename> class A>
int AnswerIndex::Vocabulary<A>::Find(std::string_view word, uint64_t hash) const {
  if (table.empty()) return -1;
  return table[Probe(word, hash)].word;
}

template <template <typename> class A>
int AnswerIndex::Vocabulary<A>::FindOrAdd(std::string_view word, uint64_t hash) {
  if (2 * (size() + 1) > table.size()) {
    // Grow to keep the table at most half full; the words keep their ids.
    table.assign(std::max<size_t>(64, table.size() * 2), Slot());
    const size_t mask = table.size() - 1;
    for (size_t id = 0; id < size(); ++id) {
      size_t at = static_cast<size_t>(hashes[id] >> 20) & mask;
      while (table[at].word >= 0) at = (at + 1) & mask;
      table[at] = {static_cast<uint32_t>(hashes[id]), static_cast<int>(id)};
    }
  }
  const size_t at = Probe(word, hash);
  if (table[at].word >= 0) return table[at].word;
  const int id = static_cast<int>(size());
  table[at] = {static_cast<uint32_t>(hash), id};
  starts.push_back(static_cast<uint32_t>(texts.size()));
  hashes.push_back(hash);
  texts.append(word);
  return id;
}

template <template <typename> class A>
void AnswerIndex::Vocabulary<A>::Clear() {
  table.clear();
  texts.clear();
  starts.clear();
  hashes.clear();
}

template <template <typename> class A>
size_t AnswerIndex::Vocabulary<A>::MemoryBytes() const {
  return table.capacity() * sizeof(Slot) + texts.capacity() + starts.capacity() * sizeof(uint32_t) +
         hashes.capacity() * sizeof(uint64_t);
}

int AnswerIndex::FindWordId(std::string_view word) const {
  return vocabulary_.Find(word, HashText(word));
}

int AnswerIndex::WordId(std::string_view word, uint64_t hash, bool create) {
  if (!create) return vocabulary_.Find(word, hash);
  const int id = vocabulary_.FindOrAdd(word, hash);
  if (vocabulary_.size() > postings_.size()) postings_.emplace_back();
  return id;
}

void AnswerIndex::PostedWords(const CPhraseRecord& record, bool create,
                              std::vector<int>& words) {
  words.clear();
  ForEachPostedItem(record, [&](std::string_view item) {
    const int id = WordId(item, HashText(item), create);
    if (id >= 0) words.push_back(id);
  });
  std::sort(words.begin(), words.end());
  words.erase(std::unique(words.begin(), words.end()), words.end());
}

void AnswerIndex::Append(int word, const Entry& entry) {
  Posting& p = postings_[static_cast<size_t>(word)];
  AppendTo(p, entry);
  // A word that became common while records were taught gets its bits too.
  if (p.bits.empty() && p.entries.size() % kMarkStep == 0 && WantsBits(p.entries.size(), fine_.size())) {
    BuildBits(p, fine_.size());
  }
}

void AnswerIndex::BuildBits(Posting& p, size_t records) {
  p.bits.assign((records + 63) / 64, 0);
  for (const Entry& e : p.entries) SetBit(p, e.record);
}

size_t AnswerIndex::Seek(const Posting& p, size_t from, int target) {
  const std::vector<Entry>& entries = p.entries;
  const size_t size = entries.size();
  if (from >= size || entries[from].record >= target) return from;
  // Near targets are common (two words of one phrase): the next few entries.
  for (size_t at = from + 1; at < std::min(size, from + 4); ++at) {
    if (entries[at].record >= target) return at;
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
  // A block is eight cache lines, which a large posting rarely has in the
  // cache: read in a row they are fetched together, where halving would
  // wait for one after another.
  size_t at = std::max(from + 1, mark == 0 ? 0 : (mark - 1) * kMarkStep);
  const size_t last = std::min(size, mark * kMarkStep);
  while (at < last && entries[at].record < target) ++at;
  return at;
}

bool AnswerIndex::HoldsBySeek(const Posting& p, size_t& at, int record) {
  at = Seek(p, at, record);
  return at < p.entries.size() && p.entries[at].record == record;
}

void AnswerIndex::SetBit(Posting& p, int record) {
  const size_t word = static_cast<size_t>(record) >> 6;
  if (p.bits.size() <= word) p.bits.resize(std::max(word + 1, 2 * p.bits.size()), 0);
  p.bits[word] |= uint64_t{1} << (record & 63);
}

bool AnswerIndex::WantsBits(size_t entries, size_t records) {
  return entries >= kBitsLeast && entries * kBitsShare >= records;
}

void AnswerIndex::Summarise(Posting& p) const {
  // Counted first, so that each row is allocated once at its size.
  size_t minima = 0;
  size_t drops = 0;
  uint32_t least = UINT32_MAX;
  for (const Entry& entry : p.entries) {
    const uint32_t length = LengthOf(entry);
    minima += length <= least ? 1 : 0;
    drops += length < least ? 1 : 0;
    least = std::min(least, length);
  }
  p.minima.clear();
  p.drops.clear();
  p.marks.clear();
  p.minima.reserve(minima);
  p.drops.reserve(drops);
  p.marks.reserve((p.entries.size() + kMarkStep - 1) / kMarkStep);
  for (size_t i = 0; i < p.entries.size(); ++i) SummariseEntry(p, i, p.entries[i]);
}

void AnswerIndex::SummariseEntry(Posting& p, size_t position, const Entry& entry) const {
  const uint32_t length = LengthOf(entry);
  if (position % kMarkStep == 0) p.marks.push_back(entry.record);
  if (p.drops.empty() || length <= p.drops.back().second) {
    p.minima.push_back(entry);
  }
  if (p.drops.empty() || length < p.drops.back().second) {
    p.drops.emplace_back(entry.record, length);
  }
}

void AnswerIndex::AppendTo(Posting& p, const Entry& entry) const {
  SummariseEntry(p, p.entries.size(), entry);
  if (!p.bits.empty()) SetBit(p, entry.record);
  p.entries.push_back(entry);
}

void AnswerIndex::Add(const CPhraseRecord& record) {
  const int index = Size();
  // The length the weight rule compares: the searched list, phrase + "|".
  const uint32_t length = static_cast<uint32_t>(record.phrase.size() + 1);
  fine_.emplace_back();
  std::vector<int> words;
  PostedWords(record, true, words);
  if (words.empty()) return;
  fine_.back() = SignatureOf(record.context);
  if (length >= kLongLength) longLengths_.emplace_back(index, length);
  const Entry entry = MakeEntry(index, length, Fold(fine_.back()));
  for (int word : words) Append(word, entry);
}

void AnswerIndex::UpdateContext(int index, const CPhraseRecord& record) {
  std::vector<int> words;
  PostedWords(record, false, words);
  if (words.empty()) return;
  ContextSignature& signature = fine_[static_cast<size_t>(index)];
  signature = SignatureOf(record.context);
  const uint64_t coarse = Fold(signature);
  auto update = [&](Entry& e) { SetPacked(e, (PackedOf(e) & ~kCoarseMask) | coarse); };
  for (int word : words) {
    Posting& p = postings_[static_cast<size_t>(word)];
    const size_t at = LowerBound(p.entries, index);
    if (at < p.entries.size() && p.entries[at].record == index) update(p.entries[at]);
    const size_t least = LowerBound(p.minima, index);
    if (least < p.minima.size() && p.minima[least].record == index) update(p.minima[least]);
  }
}

// Built twice, with and without the population count instruction, which the
// context bound leans on and the baseline processor lacks; the loader picks.
// Only GCC clones a member function soundly (clang 14 leaves the call to an
// undefined symbol), so other compilers build the baseline alone.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#define VAZ_POPCOUNT_CLONES __attribute__((target_clones("popcnt", "default")))
#else
#define VAZ_POPCOUNT_CLONES
#endif
VAZ_POPCOUNT_CLONES
int AnswerIndex::FindBest(const Query& query, const ExactScore& exact,
                          const PrefetchRecord& prefetch) const {
  struct Cursor {
    const Posting* posting;
    std::string_view text;
    int count;      // how often the word occurs in the input
    size_t at = 0;  // next posting not yet passed
  };
  std::vector<Cursor> cursors;
  for (const Word& word : query.words) {
    const int id = FindWordId(word.text);
    if (id >= 0) cursors.push_back({&postings_[static_cast<size_t>(id)], word.text, word.count});
  }
  if (cursors.empty()) return -1;

  // Context points a record with a given signature can earn at most: the
  // points of the query's context words whose bits it has. levels[k] holds
  // the bits worth more than k points, so the sum is a few popcounts.
  std::array<int, kCoarseBits> bitPoints{};
  std::array<int, 128> finePoints{};
  for (const Word& word : query.contextWords) {
    const size_t bar = word.text.find('|');
    const size_t fine = FineBitOf(word.text.substr(0, bar));
    bitPoints[CoarseBit(fine)] += word.count;
    finePoints[fine] += word.count;
  }
  // The same for the fine signature, the tighter bound for a record that
  // passed the coarse one; both bound the points, so the lesser does.
  std::vector<FineSignature> fineLevels;
  for (size_t b = 0; b < 128; ++b) {
    for (int k = 0; k < finePoints[b] && k < query.contextSlots; ++k) {
      if (fineLevels.size() <= static_cast<size_t>(k)) fineLevels.push_back(FineSignature{});
      fineLevels[static_cast<size_t>(k)][b >> 6] |= uint64_t{1} << (b & 63);
    }
  }
  auto fineBound = [&](int coarsePoints, int record) {
    const FineSignature& fine = fine_[static_cast<size_t>(record)].fine;
    int points = 0;
    for (const FineSignature& level : fineLevels) {
      points += __builtin_popcountll(fine[0] & level[0]) + __builtin_popcountll(fine[1] & level[1]);
    }
    return std::min(points, coarsePoints);
  };
  std::vector<uint64_t> levels;
  for (size_t b = 0; b < kCoarseBits; ++b) {
    for (int k = 0; k < bitPoints[b]; ++k) {
      if (levels.size() <= static_cast<size_t>(k)) levels.push_back(0);
      levels[static_cast<size_t>(k)] |= uint64_t{1} << b;
    }
  }
  // Beyond the slots no more points can come, so neither can more levels.
  if (levels.size() > static_cast<size_t>(query.contextSlots)) levels.resize(static_cast<size_t>(query.contextSlots));
  auto contextBound = [&](uint64_t signature) {
    int points = 0;
    for (uint64_t level : levels) points += __builtin_popcountll(signature & level);
    return std::min(points, query.contextSlots);
  };

  // The phrase weight state before each record is the least phrase length
  // of the matched records before it, so it only changes where that least
  // length drops. Merging the drops of every word gives those places.
  // Scratch kept from call to call: a common word's lists run to hundreds
  // of kilobytes, which the allocator would map and unmap every call.
  thread_local std::vector<std::pair<int, uint32_t>> drops;
  drops.clear();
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

  // The largest postings first: they become lookups only once even all of
  // them together could not lift a reduced-weight record to the leader.
  std::sort(cursors.begin(), cursors.end(), [](const Cursor& a, const Cursor& b) {
    return a.posting->entries.size() > b.posting->entries.size();
  });
  const size_t words = cursors.size();
  std::vector<int> countsBefore(words + 1, 0);  // sum of counts of cursors [0, i)
  for (size_t i = 0; i < words; ++i) countsBefore[i + 1] = countsBefore[i] + cursors[i].count;

  // The leader so far. Candidates are scored in batches, most promising
  // first, so the leader climbs fast and most of a batch is never read;
  // the order does not matter for the result, since a record's score does
  // not depend on which others were scored: ties compare record indices.
  int best = -1;
  int bestScore = 0;
  auto cannotWin = [&](int bound, int record) {
    return bound < bestScore || (bound == bestScore && record < best);
  };
  size_t lookups = 0;  // cursors [0, lookups) are not walked, only looked up
  size_t walkEnd = words;  // cursors [walkEnd, words) were taken whole before the walk
  struct Candidate {
    int bound;  // by the coarse signature
    int record;
    int weightBefore;
    int phrase;        // the phrase points of bound
    int contextPoints; // the context points of bound
  };
  thread_local std::vector<Candidate> pending;
  pending.clear();
  // The first batches are small: before there is a leader every record is
  // a candidate, and scoring a full batch of them exactly costs more than
  // the walk that a first leader would have pruned.
  constexpr size_t kBatch = 512;
  size_t batch = 16;
  auto flush = [&] {
    std::sort(pending.begin(), pending.end(), [](const Candidate& a, const Candidate& b) {
      return a.bound != b.bound ? a.bound > b.bound : a.record > b.record;
    });
    // On a large base the records scored, and their fine signatures, are
    // rarely in the cache: the next few are asked for while one is scored.
    const size_t n = pending.size();
    auto ask = [&](size_t k, int stage) {
      if (k >= n) return;
      const int record = pending[k].record;
      if (stage == 0) __builtin_prefetch(&fine_[static_cast<size_t>(record)]);
      if (prefetch) prefetch(record, stage);
    };
    constexpr size_t kAskAhead = 3;
    for (size_t k = 0; k < kAskAhead; ++k) ask(k, 0);
    ask(0, 1);
    for (size_t k = 0; k < n; ++k) {
      const Candidate& c = pending[k];
      if (cannotWin(c.bound, c.record)) break;  // nor can any after it
      ask(k + kAskAhead, 0);
      ask(k + 1, 1);
      // The fine signature is one more read of memory per record, so only
      // for records that the coarse one leaves in the running.
      if (cannotWin(c.phrase + fineBound(c.contextPoints, c.record), c.record)) continue;
      const int score = exact(c.record, c.weightBefore);
      if (score > 0 && !cannotWin(score, c.record)) {
        best = c.record;
        bestScore = score;
      }
    }
    pending.clear();
    while (lookups < walkEnd &&
           kReducedWeight * countsBefore[lookups + 1] + query.contextSlots < bestScore) {
      ++lookups;
    }
  };

  // Scores the queue once it holds a batch, and doubles the batch; true
  // when it did, which may have raised the leader and turned walked lists
  // into look-ups.
  auto flushWhenFull = [&] {
    if (pending.size() < batch) return false;
    flush();
    batch = std::min(batch * 2, kBatch);
    return true;
  };
  // Queues a candidate for exact scoring; true when that flushed the queue.
  auto queue = [&](const Candidate& candidate) {
    pending.push_back(candidate);
    return flushWhenFull();
  };

  // The phrase weight state the full scan hands to record: the least length
  // at the last drop before it.
  auto weightBefore = [&](size_t& nextDrop, int record) {
    while (nextDrop < drops.size() && drops[nextDrop].first < record) ++nextDrop;
    return nextDrop == 0 ? -1 : static_cast<int>(drops[nextDrop - 1].second);
  };

  // The most counts of cursors [0, upTo) a phrase list of room bytes can
  // hold: it holds distinct items whose sizes plus one for their bars add
  // up to at most room, so at most the shortest words fit, and they earn at
  // most the highest counts.
  struct Room {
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
  auto roomOf = [&](size_t upTo) {
    Room r;
    for (size_t i = 0; i < upTo; ++i) {
      r.costs.push_back(cursors[i].text.size() + 1);
      r.counts.push_back(cursors[i].count);
    }
    std::sort(r.costs.begin(), r.costs.end());
    std::sort(r.counts.begin(), r.counts.end(), std::greater<>());
    return r;
  };
  // By phrase list length, the most counts a record can hold: own for an
  // item of ownCost bytes it is known to hold, and what cursors [0, upTo)
  // fit in the rest. A list of length bytes is a phrase of length - 1.
  using Held = std::array<int, kLongLength + 1>;
  auto heldBy = [&](Held& held, size_t upTo, int own, size_t ownCost) {
    const Room others = roomOf(upTo);
    for (size_t length = 0; length < kLongLength; ++length) {
      held[length] = own + others.Most(length > ownCost ? length - 1 - ownCost : 0);
    }
    held[kLongLength] = own + countsBefore[upTo];  // every one of them
  };
  // The most phrase points a full-weight record can earn, by drop: every
  // record that earns the full weight between two drops is exactly as long
  // as the least length there.
  thread_local std::vector<int> fullMost;
  fullMost.clear();
  {
    const Room all = roomOf(words);
    for (const auto& drop : drops) fullMost.push_back(kFullWeight * all.Most(drop.second - 1));
  }

  // The records of the rarest words first, while they are rare: they most
  // likely hold the winner (a question asked again, say), and a high leader
  // soon turns the common words into look-ups and rules out most of the
  // full-weight records. Each such word's records are scored whole, the
  // more common words looked up, the rarer ones not: a record that holds a
  // rarer one was scored with it. So the walk then leaves these words out
  // altogether; the records it meets hold none of them.
  // Rare means short beside the longest: its entries cost a few look-ups
  // each, far fewer than walking the long lists until a leader emerges.
  // Now that the look-ups stop early, the leader climbs batch by batch and
  // the lists of a 256th of the records have bits, a quarter of the
  // longest still pays on a large base.
  constexpr size_t kRarest = 512;
  constexpr size_t kRarestShare = 4;
  const size_t longest = cursors[0].posting->entries.size();
  std::vector<size_t> passAt(words, 0);  // where each look-up of a pass stands

  // Candidates whose looked-up words are not known yet. They are looked up
  // a list at a time, the rarest first, over a run of them in record order:
  // one list's bits or entries are then read forward in one tight loop
  // without a branch to mispredict per candidate, where taking one
  // candidate through every list in turn waits on each list's memory one
  // after the other. A candidate is dropped from the run once the lists
  // left could not lift it to the leader. Sixteen bytes, moved as one.
  struct Probe {
    int record;
    int weight;
    int matched;        // counts of the words it holds so far
    int contextPoints;  // the context points of its bound
  };
  thread_local std::vector<Probe> probes;
  // cannotWin(bound, record) as one comparison: (bound, record) below
  // (bestScore, best) in that order.
  auto bar = [&] { return (int64_t{bestScore} << 32) + best; };
  auto key = [](int bound, int record) { return (int64_t{bound} << 32) + record; };
  // Looks probes [0, size) up in cursors [0, upTo), rarest first, posting i
  // from position at(i) on; returns how many are left, kept in order.
  auto lookUpRun = [&](size_t size, size_t upTo, auto&& at) {
    Probe* const run = probes.data();
    const int64_t least = bar();
    for (size_t i = upTo; i-- > 0 && size > 0;) {
      const Posting& posting = *cursors[i].posting;
      const int count = cursors[i].count;
      const int rest = countsBefore[i];
      // A probe that holds the word keeps the bound it passed with.
      size_t kept = 0;
      if (!posting.bits.empty()) {
        const uint64_t* const bits = posting.bits.data();
        const size_t rows = posting.bits.size();
        for (size_t k = 0; k < size; ++k) {
          Probe q = run[k];
          const size_t word = static_cast<size_t>(q.record) >> 6;
          const uint64_t row = word < rows ? bits[word] : 0;
          q.matched += static_cast<int>(row >> (q.record & 63) & 1) * count;
          run[kept] = q;
          kept += key(q.weight * (q.matched + rest) + q.contextPoints, q.record) >= least;
        }
      } else {
        size_t& from = at(i);
        // A long list is mostly not in the cache, and each seek below ends
        // in a block of entries that one read after another would wait
        // for in turn: all the run's blocks are asked for first, so that
        // those waits overlap.
        if (posting.entries.size() >= kPrefetchLeast && size > 1) {
          const std::vector<int>& marks = posting.marks;
          const char* const data = reinterpret_cast<const char*>(posting.entries.data());
          size_t mark = from / kMarkStep;
          size_t asked = SIZE_MAX;
          for (size_t k = 0; k < size; ++k) {
            while (mark < marks.size() && marks[mark] < run[k].record) ++mark;
            const size_t block = mark == 0 ? 0 : mark - 1;
            if (block == asked) continue;
            asked = block;
            // The block's every cache line, its first and last included
            // whatever the entries' size.
            constexpr size_t kBlockBytes = kMarkStep * sizeof(Entry);
            const char* const first = data + block * kBlockBytes;
            for (size_t line = 0; line < kBlockBytes; line += 64) __builtin_prefetch(first + line);
            __builtin_prefetch(first + kBlockBytes - 1);
          }
        }
        for (size_t k = 0; k < size; ++k) {
          Probe q = run[k];
          q.matched += HoldsBySeek(posting, from, q.record) ? count : 0;
          run[kept] = q;
          kept += key(q.weight * (q.matched + rest) + q.contextPoints, q.record) >= least;
        }
      }
      size = kept;
    }
    return size;
  };

  // Once the leader has made every word left a look-up, the walk has
  // nothing to meet and a pass would only repeat it.
  while (walkEnd > 1 && lookups < walkEnd) {
    const size_t j = walkEnd - 1;
    const std::vector<Entry>& entries = cursors[j].posting->entries;
    if (entries.size() > kRarest && entries.size() * kRarestShare > longest) break;
    std::fill(passAt.begin(), passAt.end(), 0);
    const int own = cursors[j].count;
    // The most counts a record of this word can hold, by its phrase list
    // length: its phrase holds this word and each other one it matches as
    // an item of its own, with its bar, so a short phrase has room for only
    // the shortest few of the more common words. Most records of a common
    // word are that short, and are then never looked up.
    Held held;
    heldBy(held, j, own, cursors[j].text.size() + 1);
    size_t nextDrop = 0;
    size_t keptDrop = 0;  // the same for the records kept
    // While there is no leader, a short list is taken whole, as one run,
    // and a longer one in runs as long as the batch, so that a first leader
    // prunes the runs after it. A run's records are queued together and
    // scored highest bound first, so the record that holds the most input
    // words leads at once. Taken in record order, a near copy of it that
    // lacked one word led first, and each later copy whose context bound
    // was loose had to be scored against it: 17 exact scores in the median
    // call on a million fortune pairs, against one. Once there is a leader,
    // most of a run's records fail the bound, and a short run left each
    // look-up below a handful of records to pay for its set-up.
    constexpr size_t kWholeRun = 64;
    constexpr size_t kLedRun = 512;
    const bool whole = entries.size() <= kWholeRun;
    for (size_t k = 0; k < entries.size();) {
      const size_t leaderless = whole ? entries.size() : batch;
      const size_t length = best < 0 ? leaderless : std::max(batch, kLedRun);
      const size_t end = std::min(entries.size(), k + length);
      if (probes.size() < end - k) probes.resize(end - k);
      Probe* const run = probes.data();
      const int64_t least = bar();
      size_t size = 0;
      for (; k < end; ++k) {
        const Entry& e = entries[k];
        const int before = weightBefore(nextDrop, e.record);
        // The weight rule itself: as short as the least length before it.
        const bool fullWeight = before == -1 || static_cast<int>(LengthOf(e)) <= before;
        const int weight = fullWeight ? kFullWeight : kReducedWeight;
        const int contextPoints = contextBound(CoarseOf(e));
        run[size] = {e.record, weight, own, contextPoints};
        size += key(weight * held[ShortLengthOf(e)] + contextPoints, e.record) >= least;
      }
      size = lookUpRun(size, j, [&](size_t i) -> size_t& { return passAt[i]; });
      for (size_t q = 0; q < size; ++q) {
        const Probe& p = run[q];
        pending.push_back({p.weight * p.matched + p.contextPoints, p.record,
                           weightBefore(keptDrop, p.record), p.weight * p.matched, p.contextPoints});
      }
      flushWhenFull();
    }
    walkEnd = j;
    // A flush in the pass may have made this word a look-up too; its
    // records have all been seen, so the walk looks none of them up in it.
    lookups = std::min(lookups, walkEnd);
    flush();
  }
  // The records that earn the full weight: where the least length drops,
  // and between two drops every record as short as the least length. All
  // others earn the reduced weight, which bounds them much more tightly.
  // Only those that could still beat the leader are kept.
  struct Full {
    int record;
    uint64_t context;
  };
  thread_local std::vector<Full> full;
  full.clear();
  // One word alone needs no look-ups: its full-weight records are scored
  // straight from its least-length entries, ahead of the walk, and the walk
  // then meets them as reduced-weight records, which is all they can tie.
  // A common word has thousands of them, which would otherwise be gathered
  // first and then merged into the walk.
  const bool fullFirst = words == 1;
  // Its drops' runs of least-length entries, [from, to) with the drop.
  struct FullRun {
    size_t from;
    size_t to;
    size_t drop;
  };
  std::vector<FullRun> fullRuns;
  for (size_t k = 0; k < walkEnd; ++k) {
    const Cursor& c = cursors[k];
    // A full-weight entry is as short as the least length of every word
    // before it, so as short as every entry of its own word before it.
    const std::vector<Entry>& minima = c.posting->minima;
    const size_t first = full.size();
    size_t d = 0;
    for (size_t m = 0; m < minima.size();) {
      while (d + 1 < drops.size() && drops[d + 1].first <= minima[m].record) ++d;
      const int end = d + 1 < drops.size() ? drops[d + 1].first : INT_MAX;
      // This drop's entries.
      const size_t stop = static_cast<size_t>(
          std::partition_point(minima.begin() + static_cast<std::ptrdiff_t>(m), minima.end(),
                               [&](const Entry& x) { return x.record < end; }) -
          minima.begin());
      // None of them can win: on to the next drop.
      if (cannotWin(fullMost[d] + query.contextSlots, end - 1)) {
        m = stop;
        continue;
      }
      const uint32_t length = drops[d].second;
      const int most = fullMost[d];
      if (fullFirst) {
        fullRuns.push_back({m, stop, d});
        m = stop;
        continue;
      }
      // Gathered in a tight loop without a branch per entry: a common
      // word has thousands of them.
      const size_t kept = full.size();
      full.resize(kept + (stop - m));
      Full* const out = full.data() + kept;
      const int64_t least = bar();
      size_t taken = 0;
      for (; m < stop; ++m) {
        const Entry& e = minima[m];
        const int contextPoints = contextBound(CoarseOf(e));
        out[taken] = {e.record, CoarseOf(e)};
        taken += (LengthOf(e) == length) & (key(most + contextPoints, e.record) >= least);
      }
      full.resize(kept + taken);
    }
    std::inplace_merge(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(first), full.end(),
                       [](const Full& a, const Full& b) { return a.record < b.record; });
  }
  size_t nextDrop = 0;  // drops [0, nextDrop) lie before the current record
  if (fullFirst) {
    // The latest first: its thousands of full-weight records tie on their
    // phrase points, and a tie goes to the later record, so in record order
    // every one whose bound reaches the leader's score must be scored, where
    // from the last one back only a record that beats the leader must.
    const Cursor& c = cursors[0];
    const std::vector<Entry>& minima = c.posting->minima;
    for (size_t r = fullRuns.size(); r-- > 0;) {
      const FullRun& run = fullRuns[r];
      const size_t d = run.drop;
      const uint32_t length = drops[d].second;
      const int most = fullMost[d];
      for (size_t m = run.to; m-- > run.from;) {
        const Entry& e = minima[m];
        if (LengthOf(e) != length) continue;
        const int contextPoints = contextBound(CoarseOf(e));
        if (cannotWin(most + contextPoints, e.record)) continue;
        // The least length of the drops before it.
        const size_t before = static_cast<size_t>(
            std::partition_point(drops.begin(), drops.end(),
                                 [&](const auto& x) { return x.first < e.record; }) -
            drops.begin());
        const int weight = before == 0 ? -1 : static_cast<int>(drops[before - 1].second);
        const int phrase = kFullWeight * c.count;
        queue({phrase + contextPoints, e.record, weight, phrase, contextPoints});
      }
    }
    flush();
  }
  full.erase(std::unique(full.begin(), full.end(),
                         [](const Full& a, const Full& b) { return a.record == b.record; }),
             full.end());

  // Records met by the walk whose looked-up words are not known yet,
  // ascending: a window's are looked up together, so that the reads of one
  // list overlap, where looking them up one at a time waited on every read.
  size_t queued = 0;
  // Looks the queued records up and queues those that might still win for
  // exact scoring; true when that flushed (see queue).
  auto lookUpQueued = [&] {
    const size_t kept = lookUpRun(queued, lookups, [&](size_t i) -> size_t& { return cursors[i].at; });
    queued = 0;
    bool flushed = false;
    for (size_t q = 0; q < kept; ++q) {
      const Probe& p = probes[q];
      const int phrase = p.weight * p.matched;
      flushed |= queue({phrase + p.contextPoints, p.record, weightBefore(nextDrop, p.record),
                        phrase, p.contextPoints});
    }
    return flushed;
  };
  // The walked lists are taken a window of records at a time. Where they
  // interleave, a list's run up to another's next record is a handful of
  // entries, and finding the next run across all the lists cost as much as
  // the entries themselves. Within a window each list is read in one tight
  // loop without a branch per entry, every entry bounded by what its
  // record's phrase length and context signature allow. That bound is the
  // same in every list for one record, so a record passes in every list
  // that holds it or in none: merging the lists' shares, each ascending,
  // and adding up the counts of a record met in more than one gives every
  // record that passed its walked counts exactly, and then its exact bound.
  // A reduced-weight record whose context cannot make up what it lacks
  // fails the first bound, so the leader still rules out most entries as
  // they are read. A full-weight record of the window is looked up in each
  // list's window instead, whose entries have just been read, and takes the
  // place of its entries in the merge.
  struct Met {
    int record;
    int contextPoints;
  };
  struct Share {
    size_t begin;
    size_t end;
  };
  thread_local std::vector<Met> found;
  thread_local std::array<std::vector<Probe>, 2> merging;
  thread_local std::vector<size_t> windowStart;
  thread_local std::vector<Share> shares;
  if (windowStart.size() < words) {
    windowStart.resize(words);
    shares.resize(words);
  }
  const int64_t records = Size();
  // The most counts of the words before walkEnd a record can hold, by its
  // phrase list length, as Room::Most gives them: a bound that depends on
  // the record alone, and in most records far below all of them.
  Held held;
  if (lookups < walkEnd) heldBy(held, walkEnd, 0, 0);
  // How many entries a window holds: as many as gave about a batch of
  // candidates in the window before, and at least four batches, so that a
  // leader high enough to rule most entries out widens the windows.
  size_t target = batch;
  size_t nextFull = 0;
  for (;;) {
    // The window starts at the first record left.
    int64_t r0 = nextFull < full.size() ? full[nextFull].record : INT_MAX;
    size_t left = 0;
    for (size_t i = lookups; i < walkEnd; ++i) {
      const Cursor& c = cursors[i];
      const std::vector<Entry>& entries = c.posting->entries;
      if (c.at >= entries.size()) continue;
      r0 = std::min<int64_t>(r0, entries[c.at].record);
      left += entries.size() - c.at;
    }
    if (r0 == INT_MAX) break;
    // As wide as target entries of the walked lists take, as dense as they
    // are on average in what is left of them; a list far denser there ends
    // the window where it would give four times as many, so that no list
    // gives more.
    const size_t span = static_cast<size_t>(records - r0);
    int64_t r1 = left == 0 ? INT_MAX
                           : r0 + static_cast<int64_t>(std::max<size_t>(1, target * span / left));
    const size_t most = 4 * target;
    for (size_t i = lookups; i < walkEnd; ++i) {
      const Cursor& c = cursors[i];
      const std::vector<Entry>& entries = c.posting->entries;
      if (c.at + most < entries.size()) r1 = std::min<int64_t>(r1, entries[c.at + most].record);
    }
    const size_t walked = walkEnd - lookups;
    if (found.size() < walked * most) found.resize(walked * most);
    Met* const out = found.data();
    const int64_t least = bar();
    const int rest = countsBefore[lookups];

    // Each list's entries against the loosest bound.
    size_t size = 0;
    size_t met = 0;  // entries read
    for (size_t i = lookups; i < walkEnd; ++i) {
      Cursor& c = cursors[i];
      const Entry* const entries = c.posting->entries.data();
      const size_t total = c.posting->entries.size();
      shares[i].begin = size;
      windowStart[i] = c.at;
      size_t at = c.at;
      auto pass = [&](auto&& bound) {
        for (; at < total && entries[at].record < r1; ++at) {
          const Entry& e = entries[at];
          const int contextPoints = bound(CoarseOf(e));
          out[size] = {e.record, contextPoints};
          size += key(kReducedWeight * held[ShortLengthOf(e)] + contextPoints, e.record) >= least;
        }
      };
      // The context bound of most queries is one level or none: without
      // the loop over the levels an entry costs a good part less.
      if (levels.empty()) {
        pass([](uint64_t) { return 0; });
      } else if (levels.size() == 1) {
        const uint64_t level = levels[0];
        const int slots = query.contextSlots;
        pass([&](uint64_t signature) { return std::min(__builtin_popcountll(signature & level), slots); });
      } else {
        pass(contextBound);
      }
      met += at - c.at;
      c.at = at;
      shares[i].end = size;
    }
    size_t fullEnd = nextFull;
    while (fullEnd < full.size() && full[fullEnd].record < r1) ++fullEnd;
    const size_t room = size + (fullEnd - nextFull);
    for (std::vector<Probe>& m : merging) {
      if (m.size() < room) m.resize(room);
    }
    if (probes.size() < queued + room) probes.resize(std::max(queued + room, 2 * probes.size()));

    // The shares merged one into the next, a record met twice once with its
    // counts added up.
    Probe* merged = merging[0].data();
    Probe* spare = merging[1].data();
    size_t mergedSize = 0;
    for (size_t i = lookups; i < walkEnd; ++i) {
      const Met* b = out + shares[i].begin;
      const Met* const bEnd = out + shares[i].end;
      if (b == bEnd) continue;
      const int count = cursors[i].count;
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

    // The full-weight records merged in, each with its walked counts looked
    // up, and every record against its exact bound.
    Probe* const into = probes.data() + queued;
    size_t kept = 0;
    const Probe* a = merged;
    const Probe* const aEnd = merged + mergedSize;
    auto keep = [&](const Probe& p) {
      into[kept] = p;
      kept += key(p.weight * (p.matched + rest) + p.contextPoints, p.record) >= least;
    };
    for (; nextFull < fullEnd; ++nextFull) {
      const int record = full[nextFull].record;
      for (; a < aEnd && a->record < record; ++a) keep(*a);
      if (a < aEnd && a->record == record) ++a;
      // Each list's window is read on from the last one's place: a search
      // that halves mispredicts at every step, and thousands of full-weight
      // records can fall in one window.
      int matched = 0;
      for (size_t i = lookups; i < walkEnd; ++i) {
        const Entry* const entries = cursors[i].posting->entries.data();
        const size_t end = cursors[i].at;
        size_t& at = windowStart[i];
        while (at < end && entries[at].record < record) ++at;
        matched += at < end && entries[at].record == record ? cursors[i].count : 0;
      }
      keep({record, kFullWeight, matched, contextBound(full[nextFull].context)});
    }
    for (; a < aEnd; ++a) keep(*a);
    target = std::clamp<size_t>(batch * met / std::max<size_t>(kept, 1), 4 * batch, 16 * kBatch);
    queued += kept;
    lookUpQueued();
  }
  lookUpQueued();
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
  if (fresh.longLengths_ != longLengths_) return fail("long phrase lengths differ");
  for (size_t i = 0; i < fine_.size(); ++i) {
    if (fine_[i] != fresh.fine_[i]) {
      return fail("fine context signature of record " + std::to_string(i) + " differs");
    }
  }
  if (fresh.postings_.size() != postings_.size()) return fail("vocabularies differ");
  for (size_t id = 0; id < fresh.vocabulary_.size(); ++id) {
    const std::string word(fresh.vocabulary_.Text(id));
    const int mine = FindWordId(word);
    if (mine < 0) return fail("word '" + word + "' is not indexed");
    const Posting& a = postings_[static_cast<size_t>(mine)];
    const Posting& b = fresh.postings_[id];
    if (a.entries.size() != b.entries.size() || a.minima != b.minima ||
        a.drops != b.drops || a.marks != b.marks) {
      return fail("postings of '" + word + "' differ");
    }
    if (!a.bits.empty()) {
      size_t set = 0;
      for (const uint64_t bits : a.bits) set += static_cast<size_t>(std::popcount(bits));
      for (const Entry& e : a.entries) {
        const size_t at = static_cast<size_t>(e.record);
        if (at / 64 >= a.bits.size() || (a.bits[at / 64] >> (at % 64) & 1) == 0) set = SIZE_MAX;
      }
      if (set != a.entries.size()) return fail("record bits of '" + word + "' differ");
    }
    for (size_t i = 0; i < a.entries.size(); ++i) {
      if (a.entries[i].record != b.entries[i].record ||
          LengthOf(a.entries[i]) != fresh.LengthOf(b.entries[i])) {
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

size_t AnswerIndex::MemoryBytes() const {
  size_t bytes = fine_.capacity() * sizeof(ContextSignature) +
                 longLengths_.capacity() * sizeof(longLengths_[0]) +
                 postings_.capacity() * sizeof(Posting) + vocabulary_.MemoryBytes();
  for (const Posting& p : postings_) {
    bytes += p.entries.capacity() * sizeof(Entry) + p.minima.capacity() * sizeof(Entry) +
             p.drops.capacity() * sizeof(std::pair<int, uint32_t>) + p.marks.capacity() * sizeof(int) + p.bits.capacity() * sizeof(uint64_t);
  }
  return bytes;
}
