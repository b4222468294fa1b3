#ifndef VAZ_ENGINE_ANSWER_INDEX_H_
#define VAZ_ENGINE_ANSWER_INDEX_H_

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/cstring.h"
#include "engine/phrase_record.h"

// The inverted index behind CBrain::Answer. A record can only score, and can
// only move the phrase weight state that runs across the records of one
// search, when a word of the input is an item of its phrase list (an input
// word without "|" occurs in phrase + "|" exactly when it equals one item).
// So the index keeps, for every phrase item, the ascending indices of the
// records that carry it, and the search visits only those records.
//
// A word that a record also lists in its exclude list never counts for that
// record (the exclude test comes first), so such a record is not posted
// under that word: every posting is a real match.
//
// Beside each posting sit the record's phrase list length (the weight rule
// compares it) and a 56-bit signature of its context items, an upper bound
// for its context points; a finer 128-bit signature per record, from which
// the coarse one is folded, tightens the bound for the records that pass the
// first. They let the search skip records that cannot beat the leader
// without reading them. A posting is twelve bytes: the length is kept in
// one byte, and the few longer lists are looked up in a table of their own.
class AnswerIndex {
 public:
  // One word of a searched text and how often it occurs there.
  struct Word {
    std::string_view text;
    int count = 0;
  };

  // What the search needs to know about one call of Answer.
  struct Query {
    // The distinct words of the input (none may hold "|").
    std::vector<Word> words;
    // The context words that can still earn a point: those after the last
    // "asdfghjkl" of the context passes. A word with "|" stands for its part
    // before the first "|", which must then be an item of the context.
    std::vector<Word> contextWords;
    int contextSlots = 0;  // how many context points a record can earn at most
  };

  // The exact score of record index given the phrase weight state the full
  // scan would hand to it (-1 for unset).
  using ExactScore = std::function<int(int index, int weightBefore)>;
  // Asks the memory for what exact(index, ...) will read, so that records
  // about to be scored arrive while the ones before them are: stage 0 asks
  // for the record itself, stage 1, a record later, for what it points to.
  using PrefetchRecord = std::function<void(int index, int stage)>;

  // What the index keeps of a record's context list, per record; the
  // coarse signature in its postings is folded from it.
  struct ContextSignature {
    std::array<uint64_t, 2> fine{};
    bool operator==(const ContextSignature&) const = default;
  };
  // The signature of a context list, for Rebuild to take ready made: the
  // code that has just made a record can work it out while the record's
  // bytes are still in the cache, where the rebuild would fetch them again.
  static ContextSignature SignatureOf(std::string_view context);

  // Empties the index and indexes records 0..count-1.
  void Rebuild(const std::vector<CPhraseRecord>& records, int count);
  // The same, with signatures[i] == SignatureOf(records[i].context) for
  // every i < count given instead of worked out; the contexts are then
  // never read, and the index keeps the vector's memory as its own (one
  // that holds fewer is ignored).
  void Rebuild(const std::vector<CPhraseRecord>& records, int count,
               std::vector<ContextSignature> signatures);
  // Indexes record as number Size(); its phrase and exclude never change
  // afterwards.
  void Add(const CPhraseRecord& record);
  // Brings the context signature of record index (already indexed) up to
  // date with its new context.
  void UpdateContext(int index, const CPhraseRecord& record);

  // Number of records indexed.
  int Size() const { return static_cast<int>(fine_.size()); }

  // The record the full scan would choose: the highest score above 0, the
  // later record on a tie; -1 when none scores. exact is called only for
  // records that might still win.
  int FindBest(const Query& query, const ExactScore& exact,
               const PrefetchRecord& prefetch = {}) const;

  // True when the index holds exactly what records 0..count-1 give; why says
  // what differs otherwise.
  bool Matches(const std::vector<CPhraseRecord>& records, int count,
               std::string* why) const;

  // Heap bytes the index holds.
  size_t MemoryBytes() const;

 private:
  using FineSignature = std::array<uint64_t, 2>;
  // The coarse signature's bits; the phrase list length takes the byte
  // above them, kLongLength standing for itself and every longer one.
  // Narrower signatures (24 or 32 bits, for an eight-byte entry) let so
  // many more records through the walk that the search took a quarter
  // longer at a million records, half again as long at the 99th percentile.
  static constexpr unsigned kCoarseBits = 56;
  static constexpr uint64_t kCoarseMask = (uint64_t{1} << kCoarseBits) - 1;
  static constexpr uint32_t kLongLength = 255;
  // Twelve bytes, four-aligned: the record, then the length and signature
  // as one 64-bit word in two halves.
  struct Entry {
    // Left unset on purpose: the build sizes every list before it writes
    // each entry once, and zeroing them first cost it more than a tenth.
    Entry() {}  // NOLINT(modernize-use-equals-default): = default would zero them
    Entry(int r, uint32_t l, uint32_t h) : record(r), low(l), high(h) {}
    int record;
    uint32_t low;
    uint32_t high;
    bool operator==(const Entry&) const = default;
  };
  static uint64_t PackedOf(const Entry& e) { return uint64_t{e.high} << 32 | e.low; }
  static void SetPacked(Entry& e, uint64_t packed) {
    e.low = static_cast<uint32_t>(packed);
    e.high = static_cast<uint32_t>(packed >> 32);
  }
  static Entry MakeEntry(int record, uint32_t length, uint64_t coarse) {
    Entry e{record, 0, 0};
    SetPacked(e, uint64_t{std::min(length, kLongLength)} << kCoarseBits | coarse);
    return e;
  }
  // What an entry says of its record, read through these alone, so that
  // the search does not depend on how an entry packs it.
  static uint64_t CoarseOf(const Entry& e) { return PackedOf(e) & kCoarseMask; }
  // The phrase list length, kLongLength standing for itself and longer.
  static uint32_t ShortLengthOf(const Entry& e) {
    return static_cast<uint32_t>(e.high >> (kCoarseBits - 32));
  }
  uint32_t LengthOf(const Entry& e) const {
    const uint32_t length = ShortLengthOf(e);
    return length < kLongLength ? length : LongLength(e.record);
  }
  // The phrase list length of a record posted with kLongLength or more.
  uint32_t LongLength(int record) const;
  // The coarse signature's bit for a fine one's, and the coarse signature
  // of a fine one: every fine bit falls to one coarse bit, two or three to
  // each, so a context item's coarse bit is set whenever its fine bit is.
  static unsigned CoarseBit(size_t fineBit) { return static_cast<unsigned>(fineBit * 7 >> 4); }
  static uint64_t Fold(const ContextSignature& signature);
  struct Posting {
    std::vector<Entry> entries;       // ascending by record
    // The entries as short as every entry before them: the only ones that
    // can earn the full weight in any search. Copies: the search reads them
    // all, and a row of copies is read at memory speed where the entries
    // in place would be one cache miss each.
    std::vector<Entry> minima;
    // Where the least length so far drops: (record, new least length).
    std::vector<std::pair<int, uint32_t>> drops;
    // The record of every kMarkStep-th entry: a search for a record far
    // ahead gallops over these instead of over the entries.
    std::vector<int> marks;
    // For a common word, a bit by record: whether it is posted, known in one
    // read of memory the cache mostly holds instead of a search of a long
    // list. Empty for the others.
    std::vector<uint64_t> bits;
  };
  // A word gets its bits once it is in at least one record of kBitsShare
  // and in kBitsLeast records. A look-up that seeks in a list of a few
  // thousand entries waits on memory three times as long as one bit's, and
  // the rare words' pass looks such lists up by the thousand, so they get
  // bits although they then cost up to three times their entries: at a
  // million records the median call took about a tenth less, and the index
  // grew by a sixth (78 to 90 bytes a record on the generated base). With
  // a cut at a 64th, lists of 2,048 entries had bits at 10^5 records but
  // seeks at 10^6, and the search grew faster than the base.
  static constexpr size_t kBitsShare = 256;
  static constexpr size_t kBitsLeast = 2048;
  static bool WantsBits(size_t entries, size_t records);
  static void BuildBits(Posting& posting, size_t records);
  static void SetBit(Posting& posting, int record);
  // Whether posting holds record, at or after position at, which moves on
  // (so the next look-up must not be earlier).
  static bool HoldsBySeek(const Posting& posting, size_t& at, int record);
  // Lists this long are read ahead of their seeks.
  static constexpr size_t kPrefetchLeast = 8192;
  static constexpr size_t kMarkStep = 32;
  // The first position at or after from whose record is not below target.
  static size_t Seek(const Posting& posting, size_t from, int target);
  // A place of the vocabulary's table, found by open addressing on the
  // word's hash: eight bytes, so that the table of a base's tens of
  // thousands of words stays in a core's own cache while it is built.
  struct Slot {
    uint32_t tag = 0;  // the hash's low bits
    int word = -1;     // -1: empty slot
  };
  // Words and their ids, which count up from 0 as they are added; A is the
  // allocator template of its rows.
  template <template <typename> class A>
  struct Vocabulary {
    Vocabulary() = default;
    template <typename Allocator>
    explicit Vocabulary(const Allocator& allocator)
        : table(allocator), texts(allocator), starts(allocator), hashes(allocator) {}
    std::vector<Slot, A<Slot>> table;  // a power of two, at most half full
    std::basic_string<char, std::char_traits<char>, A<char>> texts;  // back to back, by id
    std::vector<uint32_t, A<uint32_t>> starts;  // by id: where its text starts
    std::vector<uint64_t, A<uint64_t>> hashes;  // by id
    size_t size() const { return hashes.size(); }
    std::string_view Text(size_t id) const {
      const size_t end = id + 1 < starts.size() ? starts[id + 1] : texts.size();
      return std::string_view(texts.data() + starts[id], end - starts[id]);
    }
    // Where word, whose hash is hash, sits in the table, or the empty slot
    // where it would go; the table must not be empty.
    size_t Probe(std::string_view word, uint64_t hash) const;
    // The id of word, whose hash is hash, or -1.
    int Find(std::string_view word, uint64_t hash) const;
    // The same, adding it as id size() when it is new.
    int FindOrAdd(std::string_view word, uint64_t hash);
    void Clear();
    size_t MemoryBytes() const;
  };

  // The id of word, or -1 (create: a new id for a word not seen yet).
  int WordId(std::string_view word, uint64_t hash, bool create);
  int FindWordId(std::string_view word) const;
  void Append(int word, const Entry& entry);
  void AppendTo(Posting& posting, const Entry& entry) const;
  // Fills minima, drops and marks from the entries, as AppendTo keeps them.
  void Summarise(Posting& posting) const;
  // Adds entry, the one at position of the list, to its minima, drops and
  // marks.
  void SummariseEntry(Posting& posting, size_t position, const Entry& entry) const;
  // The words (ids) record is posted under, ascending; new words are added
  // to the vocabulary when create is set, missing ones skipped otherwise.
  void PostedWords(const CPhraseRecord& record, bool create, std::vector<int>& words);

  Vocabulary<std::allocator> vocabulary_;
  std::vector<Posting> postings_;  // by word id
  // By record: its context, more finely; zero for a record with no posting.
  std::vector<ContextSignature> fine_;
  // (record, phrase list length) of the posted records whose length is at
  // least kLongLength, ascending.
  std::vector<std::pair<int, uint32_t>> longLengths_;
};

#endif  // VAZ_ENGINE_ANSWER_INDEX_H_
