#include "storage/base_format.h"

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>

#include "base/parallel.h"


namespace base_format {
namespace {

constexpr std::array<unsigned char, 6> kMarkOfField = {
    kPhraseMark, kExcludeMark, kContextMark,
    kPictureMark, kAuthorMark, kAnswersMark};

FieldText& FieldRef(CPhraseRecord& record, int field) {
  switch (field) {
    case kPhrase: return record.phrase;
    case kExclude: return record.exclude;
    case kContext: return record.context;
    case kPicture: return record.picture;
    case kAuthor: return record.author;
    default: return record.answers;
  }
}

// Below this many bytes (or records) per thread one thread does the whole
// job.
constexpr size_t kMinBytesPerThread = size_t{1} << 20;
constexpr size_t kMinRecordsPerThread = 8192;
// The most threads that encode a save: a few keep ahead of the disk.
constexpr unsigned kMaxEncoders = 4;
// Pieces of a save encoded and waiting beyond one per encoder, so that the
// writer always finds the next one ready.
constexpr size_t kSlotsAhead = 2;
// The most threads a decode that signs contexts runs on: as many as the
// answer index builds on.
constexpr unsigned kMaxSigningThreads = kMaxThreads;
// The smallest page there is.
constexpr size_t kTouchStep = 4096;

// Asks the system to back [data, data + bytes) with huge pages where it
// can: a large base fills hundreds of megabytes in one go, and each small
// page of it would cost a fault of its own, taken on a lock all the
// threads share. Only whole huge pages inside the range are marked; memory
// not yet touched stays unused either way.
void PreferHugePages(void* data, size_t bytes) {
  constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
  const auto begin = reinterpret_cast<uintptr_t>(data);
  const uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
  const uintptr_t last = (begin + bytes) & ~(kHugePage - 1);
  if (last > first) {
    ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
  }
}

// ---------------------------------------------------------------- reading

// The content as the decoder sees it: stored bytes that read as plain once
// offset is added (kScrambleOffset for a file, 0 for a plain stream).
class Scanner {
 public:
  Scanner(std::string_view bytes, unsigned char offset)
      : data_(reinterpret_cast<const unsigned char*>(bytes.data())),
        size_(bytes.size()),
        offset_(offset) {}

  size_t size() const { return size_; }
  unsigned char Plain(size_t i) const {
    return static_cast<unsigned char>(data_[i] + offset_);
  }
  int FieldAt(size_t i) const { return kFieldOfByte[Plain(i)]; }

  // Bit k set when byte at + k is a mark, for the count bytes from at
  // (count <= 64).
  uint64_t MarkBits(size_t at, size_t count) const {
    uint64_t bits = 0;
    if (count == 64) {
      return MarkBits64(reinterpret_cast<const unsigned char*>(data_ + at), offset_);
    }
    for (size_t k = 0; k < count; ++k) {
      if (FieldAt(at + k) != kNoField) bits |= uint64_t{1} << k;
    }
    return bits;
  }

  // Writes bytes [from, to) as plain text of a word-list field at dest:
  // mark (the only mark the range holds) becomes '|'. Returns the bytes
  // written, to - from.
  size_t CopyList(char* dest, size_t from, size_t to, unsigned char mark) const {
    auto* out = reinterpret_cast<unsigned char*>(dest);
    size_t i = from;
#if defined(__SSE2__)
    const __m128i offset = _mm_set1_epi8(static_cast<char>(offset_));
    const __m128i markBytes = _mm_set1_epi8(static_cast<char>(mark));
    const __m128i bars = _mm_set1_epi8('|');
    for (; i + 16 <= to; i += 16, out += 16) {
      const __m128i plain = _mm_add_epi8(
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(data_ + i)),
          offset);
      const __m128i isMark = _mm_cmpeq_epi8(plain, markBytes);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                       _mm_or_si128(_mm_andnot_si128(isMark, plain),
                                    _mm_and_si128(isMark, bars)));
    }
#endif
    for (; i < to; ++i, ++out) {
      const unsigned char c = Plain(i);
      *out = c == mark ? '|' : c;
    }
    return to - from;
  }

  // Writes bytes [from, to) as plain text of picture or author, which keep
  // neither the mark nor any '|', at dest. Returns the bytes written.
  size_t CopyMarked(char* dest, size_t from, size_t to, unsigned char mark) const {
    auto* const start = reinterpret_cast<unsigned char*>(dest);
    unsigned char* out = start;
    size_t i = from;
#if defined(__SSE2__)
    const __m128i offset = _mm_set1_epi8(static_cast<char>(offset_));
    const __m128i markBytes = _mm_set1_epi8(static_cast<char>(mark));
    const __m128i bars = _mm_set1_epi8('|');
    while (i + 16 <= to) {
      const __m128i plain = _mm_add_epi8(
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(data_ + i)),
          offset);
      const __m128i dropped = _mm_or_si128(_mm_cmpeq_epi8(plain, markBytes),
                                           _mm_cmpeq_epi8(plain, bars));
      if (_mm_movemask_epi8(dropped) != 0) break;  // the slow loop sorts it
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), plain);
      out += 16;
      i += 16;
    }
#endif
    for (; i < to; ++i) {
      const unsigned char c = Plain(i);
      *out = c;
      out += (c != mark && c != '|') ? 1 : 0;
    }
    return static_cast<size_t>(out - start);
  }

 private:
  const unsigned char* data_;
  size_t size_;
  unsigned char offset_;
};

// Walks the marks of [from, end) in order, 64 bytes at a time.
class MarkCursor {
 public:
  MarkCursor(const Scanner& in, size_t from, size_t end)
      : in_(in), block_(from), end_(end) {
    Load();
  }

  // Position of the next mark, or end once there is none.
  size_t Next() {
    while (bits_ == 0) {
      block_ += 64;
      if (block_ >= end_) return end_;
      Load();
    }
    const size_t at = block_ + static_cast<size_t>(__builtin_ctzll(bits_));
    bits_ &= bits_ - 1;
    return at;
  }

 private:
  void Load() {
    bits_ = block_ < end_ ? in_.MarkBits(block_, std::min<size_t>(64, end_ - block_))
                          : 0;
  }

  const Scanner& in_;
  size_t block_;
  size_t end_;
  uint64_t bits_ = 0;
};

// Where DecodeRange puts its records.
//   CPhraseRecord& Open(size_t at): the record to fill next, whose bytes
//     start at at.
//   char* Room(size_t bytes): where to write the next text of at most bytes
//     bytes.
//   void Put(CPhraseRecord& record, int field, char* text, size_t size): the
//     size bytes at text, written where Room said, go to the end of field
//     of record.
//   void Close(): the record last opened is complete.
//   void Consumed(size_t to): bytes before to will not be read again.
//   static constexpr bool PhraseOnly(): only phrases are wanted; the other
//     fields are left as they are.

// Decodes bytes [begin, end) as a content of its own: no field is current
// at begin and the record pending at end is stored.
//
// The scan goes from mark to mark. The bytes from a mark up to the next mark
// of another kind all go to the mark's field: marks of the same kind inside
// stand for '|' (or for nothing in picture and author), so the stretch is
// converted in one go into a field that is made once.
template <class Sink>
void DecodeRange(const Scanner& in, size_t begin, size_t end, Sink& sink) {
  int current = kNoField;
  CPhraseRecord* record = &sink.Open(begin);
  MarkCursor marks(in, begin, end);
  size_t i = marks.Next();
  while (i < end) {
    const int field = in.FieldAt(i);
    if (field == kPhrase && current == kAnswers) {
      sink.Close();
      record = &sink.Open(i);
    }
    current = field;
    size_t stop = marks.Next();
    while (stop < end && in.FieldAt(stop) == field) stop = marks.Next();
    if (Sink::PhraseOnly() && field != kPhrase) {
      i = stop;
      continue;
    }
    const unsigned char mark = kMarkOfField[static_cast<size_t>(field)];
    char* const text = sink.Room(stop - i);
    const size_t size = field == kPicture || field == kAuthor
                            ? in.CopyMarked(text, i, stop, mark)
                            : in.CopyList(text, i, stop, mark);
    sink.Put(*record, field, text, size);
    i = stop;
    sink.Consumed(i);
  }
  sink.Close();
}

// The texts of the open record that come in more than one stretch (a mark
// of another field came between), gathered in strings that grow by
// doubling, so that a damaged base of one record in many stretches is read
// in linear time; each field gets its whole text when the record closes.
class Stretches {
 public:
  // Adds text to field, which has text already.
  void Add(CPhraseRecord& record, int field, std::string_view text) {
    const auto f = static_cast<size_t>(field);
    if ((open_ & (1u << f)) == 0) {
      texts_[f].assign(FieldRef(record, field).view());
      open_ |= 1u << f;
    }
    texts_[f].append(text);
  }
  void Finish(CPhraseRecord& record) {
    for (size_t f = 0; open_ != 0; ++f, open_ >>= 1) {
      if ((open_ & 1u) != 0) FieldRef(record, static_cast<int>(f)) = texts_[f];
    }
  }

 private:
  std::array<CString, 6> texts_;
  unsigned open_ = 0;
};

// Gives each text a block of its own field, written first in a buffer that
// is reused.
class OwnedTexts {
 public:
  char* Room(size_t bytes) {
    if (buffer_.size() < bytes) buffer_.resize(std::max(bytes, 2 * buffer_.size()));
    return buffer_.data();
  }
  bool Put(CPhraseRecord& record, int field, char* text, size_t size, uint64_t*) {
    if (size == 0) return false;
    FieldText& to = FieldRef(record, field);
    if (to.empty()) {
      to = std::string_view(text, size);
    } else {
      stretches_.Add(record, field, std::string_view(text, size));
    }
    return false;
  }
  // The record put last is complete.
  void Finish(CPhraseRecord& record) { stretches_.Finish(record); }

 private:
  CString buffer_;
  Stretches stretches_;
};

// Writes the texts one after the other into an arena, which the fields
// borrow them from. Equal pictures, and equal authors, are kept once: a base
// holds a few of each many times over.
class ArenaTexts {
 public:
  explicit ArenaTexts(TextArena& arena) : arena_(arena) {}

  char* Room(size_t bytes) {
    room_ = FieldText::HeaderRoom(bytes);
    return arena_.Reserve(room_ + bytes) + room_;
  }
  // True when hash got std::hash<std::string_view> of the picture, which
  // the picture it put into an empty field is.
  bool Put(CPhraseRecord& record, int field, char* text, size_t size,
           uint64_t* hash) {
    FieldText& to = FieldRef(record, field);
    if (size == 0) return false;
    if (!to.empty()) {
      stretches_.Add(record, field, std::string_view(text, size));
      return false;
    }
    bool hashed = false;
    if (field == kPicture || field == kAuthor) {
      const std::string_view whole(text, size);
      const uint64_t h = std::hash<std::string_view>()(whole);
      if (hash != nullptr) {
        *hash = h;
        hashed = true;
      }
      RepeatTable& seen = field == kPicture ? pictures_ : authors_;
      if (const char* earlier = seen.Find(whole, h)) {
        to = FieldText::Borrow(earlier);
        return hashed;  // the room is used again by the next text
      }
      FieldText::PutHeader(text, size, room_);
      seen.Add(text, h);
    } else {
      FieldText::PutHeader(text, size, room_);
    }
    to = FieldText::Borrow(text);
    arena_.Commit(text + size);
    return hashed;
  }
  // The record put last is complete.
  void Finish(CPhraseRecord& record) { stretches_.Finish(record); }

 private:
  // Texts already kept, by hash: an open table of at most kMost.
  class RepeatTable {
   public:
    const char* Find(std::string_view whole, uint64_t hash) const {
      if (slots_.empty()) return nullptr;
      for (size_t at = hash & kMask;; at = (at + 1) & kMask) {
        const Slot& slot = slots_[at];
        if (slot.text == nullptr) return nullptr;
        if (slot.hash == hash && FieldText::Borrow(slot.text).view() == whole) {
          return slot.text;
        }
      }
    }
    void Add(const char* text, uint64_t hash) {
      if (count_ == kMost) return;
      if (slots_.empty()) slots_.resize(kMask + 1);
      size_t at = hash & kMask;
      while (slots_[at].text != nullptr) at = (at + 1) & kMask;
      slots_[at] = {hash, text};
      ++count_;
    }

   private:
    // Enough for the pictures or authors a base repeats; a base of texts
    // all different soon fills it and costs a few lookups.
    static constexpr size_t kMost = 512;
    static constexpr size_t kMask = 2 * kMost - 1;
    struct Slot {
      uint64_t hash = 0;
      const char* text = nullptr;
    };
    std::vector<Slot> slots_;
    size_t count_ = 0;
  };

  TextArena& arena_;
  size_t room_ = 0;
  RepeatTable pictures_;
  RepeatTable authors_;
  Stretches stretches_;
};
// Records in [begin, end) decoded as DecodeRange decodes them.
size_t CountRange(const Scanner& in, size_t begin, size_t end) {
  size_t count = 1;
  int previous = kNoField;
  MarkCursor marks(in, begin, end);
  for (size_t i = marks.Next(); i < end; i = marks.Next()) {
    const int field = in.FieldAt(i);
    if (field == kPhrase && previous == kAnswers) ++count;
    previous = field;
  }
  return count;
}

// The first position at or after from where a record starts: a phrase mark
// whose previous mark is an answers mark; the content's size when there is
// none. The current field depends on the last mark alone, so the decoding of
// the content from such a position on does not depend on what lies before:
// decoding both sides of it apart and putting the records together gives
// the records of the whole.
size_t NextRecordStart(const Scanner& in, size_t from) {
  int previous = kNoField;
  for (size_t i = from; i > 0; --i) {
    const int field = in.FieldAt(i - 1);
    if (field != kNoField) {
      previous = field;
      break;
    }
  }
  const size_t size = in.size();
  MarkCursor marks(in, from, size);
  for (size_t i = marks.Next(); i < size; i = marks.Next()) {
    const int field = in.FieldAt(i);
    if (field == kPhrase && previous == kAnswers) return i;
    previous = field;
  }
  return size;
}

// Cuts [cuts[k], cuts[k + 1]) covering the content, each starting a record.
std::vector<size_t> CutAtRecords(const Scanner& in, unsigned parts) {
  std::vector<size_t> cuts = {0};
  const size_t size = in.size();
  for (unsigned k = 1; k < parts; ++k) {
    const size_t target = std::max(size / parts * k, cuts.back() + 1);
    if (target >= size) break;
    const size_t cut = NextRecordStart(in, target);
    if (cut >= size) break;
    cuts.push_back(cut);
  }
  cuts.push_back(size);
  return cuts;
}

// Gives the bytes read back every megabyte. Texts is OwnedTexts or
// ArenaTexts.
template <class Texts>
class ReleasingSink {
 public:
  ReleasingSink(Texts& texts, CPhraseRecord* records, size_t first,
                size_t begin, ConsumedFn consumed, void* context,
                std::vector<PictureNote>* pictures,
                AnswerIndex::ContextSignature* signatures)
      : texts_(texts), records_(records), next_(records + first),
        released_(begin), consumed_(consumed), context_(context),
        pictures_(pictures), signatures_(signatures) {}

  static constexpr bool PhraseOnly() { return false; }
  CPhraseRecord& Open(size_t) {
    hashed_ = false;
    return *next_++;
  }
  char* Room(size_t bytes) { return texts_.Room(bytes); }
  void Put(CPhraseRecord& record, int field, char* text, size_t size) {
    if (field == kPicture) {
      hashed_ = texts_.Put(record, field, text, size, &hash_);
    } else {
      texts_.Put(record, field, text, size, nullptr);
    }
  }
  void Close() {
    CPhraseRecord& record = next_[-1];
    texts_.Finish(record);
    const auto index = static_cast<size_t>(&record - records_);
    if (pictures_ != nullptr && !record.picture.empty()) {
      pictures_->push_back(
          {hashed_ ? hash_ : std::hash<std::string_view>()(record.picture), index});
    }
    if (signatures_ != nullptr) {
      signatures_[index] = AnswerIndex::SignatureOf(record.context);
    }
  }
  void Consumed(size_t to) {
    if (consumed_ != nullptr && to - released_ >= kReleaseStep) {
      consumed_(context_, released_, to);
      released_ = to;
    }
  }
  void Finish(size_t end) {
    if (consumed_ != nullptr && end > released_) {
      consumed_(context_, released_, end);
    }
  }

 private:
  static constexpr size_t kReleaseStep = size_t{1} << 20;
  Texts& texts_;
  CPhraseRecord* records_;
  CPhraseRecord* next_;
  size_t released_;
  ConsumedFn consumed_;
  void* context_;
  std::vector<PictureNote>* pictures_;
  AnswerIndex::ContextSignature* signatures_;  // by record index
  // The hash of the open record's picture, when the arena worked it out.
  uint64_t hash_ = 0;
  bool hashed_ = false;
};

// Decodes into records, whose texts borrow from texts when it is given and
// own their blocks when not.
size_t DecodeScanner(const Scanner& in, std::vector<CPhraseRecord>& records,
                     TextArena* texts, size_t minSize, ConsumedFn consumed,
                     void* context, PictureNotes* pictures,
                     std::vector<AnswerIndex::ContextSignature>* signatures) {
  // Signing the contexts is work for the processor, not for memory, so a
  // decode that signs them takes as many cores as the index build would
  // have spent on it.
  const unsigned threads =
      ThreadsFor(in.size(), kMinBytesPerThread,
                 signatures == nullptr ? kMaxMemoryThreads : kMaxSigningThreads);
  const std::vector<size_t> cuts = CutAtRecords(in, threads);
  const auto parts = static_cast<unsigned>(cuts.size() - 1);
  std::vector<size_t> first(parts + 1, 0);
  RunParallel(parts, [&](unsigned k) {
    first[k + 1] = CountRange(in, cuts[k], cuts[k + 1]);
  });
  for (unsigned k = 0; k < parts; ++k) first[k + 1] += first[k];
  const size_t count = first[parts];

  // The old records go first, so that they and the new ones never take
  // memory at the same time; then the arena they may borrow from.
  records = std::vector<CPhraseRecord>();
  if (texts != nullptr) *texts = TextArena();
  // Room for as many records again, so that merges and learning append
  // without moving the array; room never written takes no memory.
  records.reserve(2 * std::max(count, minSize));
  PreferHugePages(records.data(),
                  records.capacity() * sizeof(CPhraseRecord));
  // The system clears every page it hands out, on the thread that first
  // touches it, which for a large array is most of the cost of making its
  // records; the pages are touched on all the threads before the records
  // are made in them on this one.
  const size_t bytes = std::max(count, minSize) * sizeof(CPhraseRecord);
  auto* const raw = reinterpret_cast<unsigned char*>(records.data());
  const unsigned touching = ThreadsFor(bytes, kMinBytesPerThread, kMaxMemoryThreads);
  RunParallel(touching, [&](unsigned k) {
    const size_t end = bytes / touching * (k + 1);
    for (size_t at = bytes / touching * k; at < end; at += kTouchStep) {
      raw[at] = 0;
    }
  });
  records.resize(std::max(count, minSize));
  if (pictures != nullptr) pictures->assign(parts, {});
  if (signatures != nullptr) {
    // Every element is written by the thread of its record.
    *signatures = std::vector<AnswerIndex::ContextSignature>();
    signatures->resize(count);
  }
  // One arena a thread, put together at the end.
  std::vector<TextArena> arenas(texts != nullptr ? parts : 0);
  try {
    RunParallel(parts, [&](unsigned k) {
      auto decode = [&](auto& fieldTexts) {
        ReleasingSink sink(fieldTexts, records.data(), first[k], cuts[k],
                           consumed, context,
                           pictures != nullptr ? &(*pictures)[k] : nullptr,
                           signatures != nullptr ? signatures->data() : nullptr);
        DecodeRange(in, cuts[k], cuts[k + 1], sink);
        sink.Finish(cuts[k + 1]);
      };
      if (texts != nullptr) {
        ArenaTexts arena(arenas[k]);
        decode(arena);
      } else {
        OwnedTexts owned;
        decode(owned);
      }
    });
  } catch (...) {
    // No record may outlive the arenas it borrows from.
    records = std::vector<CPhraseRecord>();
    throw;
  }
  for (TextArena& arena : arenas) texts->Adopt(std::move(arena));
  return count;
}

std::vector<CPhraseRecord> DecodeAll(const Scanner& in) {
  std::vector<CPhraseRecord> records;
  DecodeScanner(in, records, nullptr, 0, nullptr, nullptr, nullptr, nullptr);
  return records;
}

// ---------------------------------------------------------------- writing

size_t RecordSize(const CPhraseRecord& r) {
  return r.phrase.size() + r.exclude.size() + r.context.size() +
         (r.picture.empty() ? 0 : 1 + r.picture.size()) +
         (r.author.empty() ? 0 : 1 + r.author.size()) + r.answers.size();
}

// Writes list with each '|' as mark, scrambled; returns the end.
unsigned char* PutList(std::string_view list, unsigned char mark,
                       unsigned char* out) {
  const auto* in = reinterpret_cast<const unsigned char*>(list.data());
  const size_t size = list.size();
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i offset = _mm_set1_epi8(static_cast<char>(kScrambleOffset));
  const __m128i markBytes = _mm_set1_epi8(static_cast<char>(mark));
  const __m128i bars = _mm_set1_epi8('|');
  for (; i + 16 <= size; i += 16) {
    const __m128i text =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    const __m128i isBar = _mm_cmpeq_epi8(text, bars);
    const __m128i plain = _mm_or_si128(_mm_andnot_si128(isBar, text),
                                       _mm_and_si128(isBar, markBytes));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                     _mm_sub_epi8(plain, offset));
  }
#endif
  for (; i < size; ++i) {
    const unsigned char c = in[i] == '|' ? mark : in[i];
    out[i] = static_cast<unsigned char>(c - kScrambleOffset);
  }
  return out + size;
}

// Writes mark and text behind it, scrambled, when text is not empty.
unsigned char* PutMarked(std::string_view text, unsigned char mark,
                         unsigned char* out) {
  if (text.empty()) return out;
  *out++ = static_cast<unsigned char>(mark - kScrambleOffset);
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  const size_t size = text.size();
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i offset = _mm_set1_epi8(static_cast<char>(kScrambleOffset));
  for (; i + 16 <= size; i += 16) {
    _mm_storeu_si128(
        reinterpret_cast<__m128i*>(out + i),
        _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)),
                     offset));
  }
#endif
  for (; i < size; ++i) {
    out[i] = static_cast<unsigned char>(in[i] - kScrambleOffset);
  }
  return out + size;
}

unsigned char* PutRecord(const CPhraseRecord& r, unsigned char* out) {
  out = PutList(r.phrase, kPhraseMark, out);
  out = PutList(r.exclude, kExcludeMark, out);
  out = PutList(r.context, kContextMark, out);
  out = PutMarked(r.picture, kPictureMark, out);
  out = PutMarked(r.author, kAuthorMark, out);
  return PutList(r.answers, kAnswersMark, out);
}

size_t SizeOf(std::span<const CPhraseRecord> records) {
  size_t size = 0;
  for (const CPhraseRecord& r : records) size += RecordSize(r);
  return size;
}

}  // namespace

void AppendPlainRecord(const CPhraseRecord& record, std::string& out) {
  const size_t start = out.size();
  out.resize(start + RecordSize(record));
  PutRecord(record, reinterpret_cast<unsigned char*>(out.data() + start));
  for (size_t i = start; i < out.size(); ++i) {
    out[i] = static_cast<char>(static_cast<unsigned char>(out[i]) +
                               kScrambleOffset);
  }
}

void Scramble(std::string& bytes) {
  for (char& c : bytes) {
    c = static_cast<char>(static_cast<unsigned char>(c) - kScrambleOffset);
  }
}

void Unscramble(std::string& bytes) {
  for (char& c : bytes) {
    c = static_cast<char>(static_cast<unsigned char>(c) + kScrambleOffset);
  }
}

size_t EncodedSize(std::span<const CPhraseRecord> records) {
  return SizeOf(records);
}

void EncodeInto(std::span<const CPhraseRecord> records, char* out) {
  const unsigned parts = ThreadsFor(records.size(), kMinRecordsPerThread, kMaxMemoryThreads);
  if (parts <= 1) {
    auto* at = reinterpret_cast<unsigned char*>(out);
    for (const CPhraseRecord& r : records) at = PutRecord(r, at);
    return;
  }
  // Each thread sizes its share of the records, then writes it behind the
  // shares before it.
  std::vector<size_t> start(parts + 1, 0);
  auto share = [&](unsigned k) {
    return records.subspan(records.size() * k / parts,
                           records.size() * (k + 1) / parts -
                               records.size() * k / parts);
  };
  RunParallel(parts, [&](unsigned k) { start[k + 1] = SizeOf(share(k)); });
  for (unsigned k = 0; k < parts; ++k) start[k + 1] += start[k];
  RunParallel(parts, [&](unsigned k) {
    auto* at = reinterpret_cast<unsigned char*>(out + start[k]);
    for (const CPhraseRecord& r : share(k)) at = PutRecord(r, at);
  });
}

namespace {

// Records [begin, end) of an array, bytes long when encoded.
struct Piece {
  size_t begin;
  size_t end;
  size_t bytes;
};

// records cut into consecutive pieces of at most pieceBytes, or of one
// record where that is larger. Each thread cuts its own share, so a piece
// ends at a share's end and may be short there.
std::vector<Piece> CutIntoPieces(std::span<const CPhraseRecord> records,
                                 size_t pieceBytes) {
  const unsigned parts = ThreadsFor(records.size(), kMinRecordsPerThread, kMaxMemoryThreads);
  std::vector<std::vector<Piece>> cuts(parts);
  RunParallel(parts, [&](unsigned k) {
    const size_t from = records.size() * k / parts;
    const size_t to = records.size() * (k + 1) / parts;
    Piece piece{from, from, 0};
    for (size_t i = from; i < to; ++i) {
      const size_t bytes = RecordSize(records[i]);
      if (piece.bytes > 0 && piece.bytes + bytes > pieceBytes) {
        cuts[k].push_back(piece);
        piece = Piece{i, i, 0};
      }
      piece.end = i + 1;
      piece.bytes += bytes;
    }
    if (piece.end > piece.begin) cuts[k].push_back(piece);
  });
  std::vector<Piece> pieces;
  for (const std::vector<Piece>& cut : cuts) {
    pieces.insert(pieces.end(), cut.begin(), cut.end());
  }
  return pieces;
}

// A buffer that keeps its memory from one piece to the next and is never
// filled with anything but a piece's bytes.
class PieceBuffer {
 public:
  char* Room(size_t bytes) {
    if (bytes > capacity_) {
      data_.reset();
      data_ = std::make_unique_for_overwrite<char[]>(bytes);
      capacity_ = bytes;
    }
    return data_.get();
  }

 private:
  std::unique_ptr<char[]> data_;
  size_t capacity_ = 0;
};

std::string_view EncodePiece(std::span<const CPhraseRecord> records,
                             const Piece& piece, PieceBuffer& buffer) {
  char* out = buffer.Room(piece.bytes);
  auto* at = reinterpret_cast<unsigned char*>(out);
  for (size_t i = piece.begin; i < piece.end; ++i) at = PutRecord(records[i], at);
  return std::string_view(out, piece.bytes);
}

}  // namespace

size_t EncodeInPieces(std::span<const CPhraseRecord> records,
                      size_t pieceBytes, const PieceFn& put) {
  const std::vector<Piece> pieces = CutIntoPieces(records, pieceBytes);
  const size_t count = pieces.size();
  const unsigned encoders = static_cast<unsigned>(std::min<size_t>(
      std::min(ThreadsFor(records.size(), kMinRecordsPerThread, kMaxMemoryThreads), kMaxEncoders),
      count > 0 ? count - 1 : 0));
  size_t given = 0;
  if (encoders <= 1) {
    PieceBuffer buffer;
    for (const Piece& piece : pieces) {
      if (piece.bytes == 0) continue;
      if (!put(EncodePiece(records, piece, buffer))) break;
      given += piece.bytes;
    }
    return given;
  }

  // Piece c is encoded into slot c % slots.size() once piece c - slots
  // has been put, and put once it is there; so the encoders run ahead of
  // put by at most the slots, and a slot that put is reading is never
  // written. An encoder takes the lowest piece no one has taken, so the
  // piece put waits for is always in hand or done.
  struct Slot {
    PieceBuffer buffer;
    std::string_view bytes;
    size_t piece = SIZE_MAX;  // the piece the slot holds ready
  };
  std::vector<Slot> slots(encoders + kSlotsAhead);
  std::mutex lock;
  std::condition_variable changed;
  size_t done = 0;    // pieces put
  bool stop = false;  // put said no, or something threw
  std::atomic<size_t> next{0};
  auto halt = [&] {
    {
      const std::lock_guard<std::mutex> hold(lock);
      stop = true;
    }
    changed.notify_all();
  };

  auto encode = [&] {
    for (size_t c = next.fetch_add(1); c < count; c = next.fetch_add(1)) {
      Slot& slot = slots[c % slots.size()];
      {
        std::unique_lock<std::mutex> hold(lock);
        changed.wait(hold, [&] { return stop || done + slots.size() > c; });
        if (stop) return;
      }
      slot.bytes = EncodePiece(records, pieces[c], slot.buffer);
      {
        const std::lock_guard<std::mutex> hold(lock);
        slot.piece = c;
      }
      changed.notify_all();
    }
  };
  auto write = [&] {
    for (size_t c = 0; c < count; ++c) {
      Slot& slot = slots[c % slots.size()];
      // A piece no encoder has taken yet is encoded here: every earlier
      // one is put, so its slot is free. So the save ends even when no
      // encoder thread could be started and the encoders run after it.
      size_t untaken = c;
      if (next.compare_exchange_strong(untaken, c + 1)) {
        slot.bytes = EncodePiece(records, pieces[c], slot.buffer);
        slot.piece = c;
      }
      {
        std::unique_lock<std::mutex> hold(lock);
        changed.wait(hold, [&] { return stop || slot.piece == c; });
        if (stop) return;
      }
      if (!slot.bytes.empty() && !put(slot.bytes)) {
        halt();
        return;
      }
      given += slot.bytes.size();
      {
        const std::lock_guard<std::mutex> hold(lock);
        done = c + 1;
      }
      changed.notify_all();
    }
  };
  RunParallel(encoders + 1, [&](unsigned k) {
    try {
      k == 0 ? write() : encode();
    } catch (...) {
      halt();
      throw;
    }
  });
  return given;
}

std::string EncodeRecords(std::span<const CPhraseRecord> records,
                          size_t reserve) {
  std::string out;
  out.reserve(reserve);
  out.resize(EncodedSize(records));
  EncodeInto(records, out.data());
  return out;
}

std::vector<CPhraseRecord> DecodePlain(std::string_view plain) {
  return DecodeAll(Scanner(plain, 0));
}

std::vector<CPhraseRecord> DecodeRecords(std::string_view content) {
  return DecodeAll(Scanner(content, kScrambleOffset));
}

size_t DecodeInto(std::string_view content, std::vector<CPhraseRecord>& records,
                  TextArena& texts, size_t minSize, ConsumedFn consumed,
                  void* context, PictureNotes* pictures,
                  std::vector<AnswerIndex::ContextSignature>* signatures) {
  return DecodeScanner(Scanner(content, kScrambleOffset), records, &texts,
                       minSize, consumed, context, pictures, signatures);
}

size_t CountRecords(std::string_view content) {
  const Scanner in(content, kScrambleOffset);
  const std::vector<size_t> cuts =
      CutAtRecords(in, ThreadsFor(in.size(), kMinBytesPerThread, kMaxMemoryThreads));
  const auto parts = static_cast<unsigned>(cuts.size() - 1);
  std::vector<size_t> counts(parts, 0);
  RunParallel(parts, [&](unsigned k) {
    counts[k] = CountRange(in, cuts[k], cuts[k + 1]);
  });
  size_t count = 0;
  for (const size_t c : counts) count += c;
  return count;
}

size_t NextRecordAt(std::string_view content, size_t from) {
  return NextRecordStart(Scanner(content, kScrambleOffset), from);
}

std::vector<PhraseTable> ReadPhrases(std::string_view content, size_t begin,
                                     size_t end) {
  // Writes each phrase straight into the part's one string; the record
  // it is given is never filled, so no record takes memory of its own.
  class PhraseSink {
   public:
    static constexpr bool PhraseOnly() { return true; }
    explicit PhraseSink(PhraseTable& out) : out_(out) {}
    CPhraseRecord& Open(size_t at) {
      out_.starts.push_back(at);
      return scratch_;
    }
    char* Room(size_t bytes) {
      const size_t at = out_.text.size();
      out_.text.resize(at + bytes);
      return out_.text.data() + at;
    }
    // The phrase's stretches follow each other in the string.
    void Put(CPhraseRecord&, int, char* text, size_t size) {
      out_.text.resize(static_cast<size_t>(text - out_.text.data()) + size);
    }
    void Close() { out_.ends.push_back(out_.text.size()); }
    void Consumed(size_t) {}

   private:
    PhraseTable& out_;
    CPhraseRecord scratch_;
  };

  const Scanner whole(content, kScrambleOffset);
  const unsigned threads = ThreadsFor(end - begin, kMinBytesPerThread, kMaxMemoryThreads);
  std::vector<size_t> cuts = {begin};
  for (unsigned k = 1; k < threads; ++k) {
    const size_t target =
        std::max(begin + (end - begin) / threads * k, cuts.back() + 1);
    if (target >= end) break;
    const size_t cut = NextRecordStart(whole, target);
    if (cut >= end) break;
    cuts.push_back(cut);
  }
  cuts.push_back(end);
  const auto parts = static_cast<unsigned>(cuts.size() - 1);
  std::vector<PhraseTable> tables(parts);
  RunParallel(parts, [&](unsigned k) {
    PhraseTable& table = tables[k];
    table.text.reserve((cuts[k + 1] - cuts[k]) / 4);
    PhraseSink sink(table);
    DecodeRange(whole, cuts[k], cuts[k + 1], sink);
    table.starts.push_back(cuts[k + 1]);
  });
  return tables;
}

void DecodeRecordAt(std::string_view content, size_t begin, size_t end,
                    CPhraseRecord& out) {
  class OneRecordSink {
   public:
    static constexpr bool PhraseOnly() { return false; }
    explicit OneRecordSink(CPhraseRecord& out) : out_(out) {}
    CPhraseRecord& Open(size_t) { return out_; }
    char* Room(size_t bytes) { return texts_.Room(bytes); }
    void Put(CPhraseRecord& record, int field, char* text, size_t size) {
      texts_.Put(record, field, text, size, nullptr);
    }
    void Close() { texts_.Finish(out_); }
    void Consumed(size_t) {}

   private:
    CPhraseRecord& out_;
    OwnedTexts texts_;
  } sink(out);
  out = CPhraseRecord();
  DecodeRange(Scanner(content, kScrambleOffset), begin, end, sink);
}

}  // namespace base_format
