// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/index_image.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "base/content_hash.h"
#include "base/parallel.h"
#include "engine/context_signature.h"
#include "engine/index_builder.h"
#include "engine/search_tuning.h"
#include "engine/text_hash.h"

namespace index_image {
namespace {

using search_tuning::GrowthRoom;
using search_tuning::kMarkStep;

// The image: a head of eight-byte counts, then each row, every row padded
// to eight bytes:
//   fine signatures     records x 16
//   long lengths        longs x 8 (record, length)
//   vocabulary texts    textBytes
//   vocabulary starts   words x 4
//   vocabulary hashes   words x 8
//   vocabulary table    slots x 8
//   list sizes          words x 3 x 4 (entries, minima, drops)
//   entries             entries x 12, list after list by word id
struct Head {
  uint64_t fingerprint;
  uint64_t records;
  uint64_t words;
  uint64_t textBytes;
  uint64_t slots;
  uint64_t longs;
  uint64_t entries;
};
constexpr size_t kHeadFields = sizeof(Head) / sizeof(uint64_t);
using LongRow = std::pair<int, uint32_t>;
static_assert(sizeof(ContextSignature) == 16 && sizeof(LongRow) == 8 &&
              sizeof(VocabularySlot) == 8 && sizeof(PostingEntry) == 12);
constexpr size_t kSizesPerList = 3;
// Bytes of entries a core restores between two calls that give them back.
constexpr size_t kConsumedStep = size_t{1} << 20;

constexpr size_t Padded(size_t bytes) { return (bytes + 7) / 8 * 8; }
constexpr size_t Room(size_t size) { return size + GrowthRoom(size); }

template <typename T>
std::string_view BytesOf(const T* data, size_t count) {
  return {reinterpret_cast<const char*>(data), count * sizeof(T)};
}

// Writes a row and the zeros that pad it.
void PutRow(const std::function<void(std::string_view)>& put, std::string_view row) {
  static constexpr char kZeros[8] = {};
  if (!row.empty()) put(row);
  if (row.size() % 8 != 0) put(std::string_view(kZeros, 8 - row.size() % 8));
}

void WriteRows(const IndexContents& contents, uint64_t fingerprint,
               const std::function<void(std::string_view)>& put) {
  const auto& vocabulary = contents.vocabulary;
  const auto& postings = contents.postings;
  const auto& longs = contents.longLengths.Rows();
  Head head{fingerprint,
            contents.fine.size(),
            vocabulary.size(),
            vocabulary.texts.size(),
            vocabulary.table.size(),
            longs.size(),
            0};
  std::vector<uint32_t> sizes;
  sizes.reserve(postings.size() * kSizesPerList);
  for (const PostingList& list : postings) {
    head.entries += list.entries.size();
    sizes.push_back(static_cast<uint32_t>(list.entries.size()));
    sizes.push_back(static_cast<uint32_t>(list.minima.size()));
    sizes.push_back(static_cast<uint32_t>(list.drops.size()));
  }
  put(BytesOf(&head, 1));
  PutRow(put, BytesOf(contents.fine.data(), contents.fine.size()));
  PutRow(put, BytesOf(longs.data(), longs.size()));
  PutRow(put, vocabulary.texts);
  PutRow(put, BytesOf(vocabulary.starts.data(), vocabulary.starts.size()));
  PutRow(put, BytesOf(vocabulary.hashes.data(), vocabulary.hashes.size()));
  PutRow(put, BytesOf(vocabulary.table.data(), vocabulary.table.size()));
  PutRow(put, BytesOf(sizes.data(), sizes.size()));
  for (const PostingList& list : postings) {
    if (!list.entries.empty()) put(BytesOf(list.entries.data(), list.entries.size()));
  }
  if (head.entries * sizeof(PostingEntry) % 8 != 0) {
    static constexpr char kZeros[8] = {};
    put(std::string_view(kZeros, 8 - head.entries * sizeof(PostingEntry) % 8));
  }
}

// The rules an index is made by, as the image of a few records' index that
// meet them all (a repeated item, an excluded one, a long phrase, a record
// posted under nothing) gives them: a change to any of them changes it.
uint64_t Fingerprint() {
  static const uint64_t fingerprint = [] {
    // Texts of every length up to well past the widest step the hashes
    // take at a time, in the upper half of the code page as Russian words
    // are: a change in how a word of any length is hashed or a context item
    // given its bit shows in the fingerprint.
    std::vector<std::string> texts;
    for (size_t length = 1; length <= 40; ++length) {
      std::string text;
      for (size_t i = 0; i < length; ++i) {
        text.push_back(static_cast<char>(0xC0 + (length + i) % 32));
      }
      texts.push_back(text);
    }
    std::vector<CPhraseRecord> records(5);
    for (const std::string& text : texts) {
      records[4].phrase += "|" + text;
      records[4].context += "|" + text;
    }
    records[0].phrase = "|how|are|you|you";
    records[0].exclude = "|are";
    records[0].context = "|weather|fine|you";
    std::string longPhrase;
    for (int i = 0; i < 80; ++i) longPhrase += "|w" + std::to_string(i % 17);
    records[1].phrase = longPhrase;
    records[1].context = "|how|is|it|going|on";
    records[2].exclude = "|how";
    records[3].phrase = "|how|fine";
    IndexContents contents;
    IndexBuilder(records, static_cast<int>(records.size()), contents).Build({});
    ContentHasher hasher;
    WriteRows(contents, 0, [&](std::string_view piece) { hasher.Add(piece); });
    for (const std::string& text : texts) {
      const std::array<uint64_t, 2> hashes{HashText(text), FineBitOf(text)};
      hasher.Add(BytesOf(hashes.data(), hashes.size()));
    }
    const std::array<uint64_t, 3> packing{kCoarseBits, kLongLength, kMarkStep};
    hasher.Add(BytesOf(packing.data(), packing.size()));
    return hasher.Finish();
  }();
  return fingerprint;
}

// Reads rows off the front of an image, each only when the image holds it
// whole.
class Rows {
 public:
  explicit Rows(std::string_view image) : image_(image) {}

  // The next row of count T-sized elements, padded; nullptr when the image
  // is shorter.
  template <typename T>
  const char* Take(uint64_t count) {
    const size_t left = image_.size() - at_;
    if (count > left / sizeof(T) || Padded(count * sizeof(T)) > left) return nullptr;
    const char* row = image_.data() + at_;
    at_ += Padded(count * sizeof(T));
    return row;
  }
  bool AtEnd() const { return at_ == image_.size(); }

 private:
  std::string_view image_;
  size_t at_ = 0;
};

// The rows of an image whose counts agree with its size.
struct Layout {
  const char* image = nullptr;
  Head head{};
  const char* fine = nullptr;
  const char* longs = nullptr;
  const char* texts = nullptr;
  const char* starts = nullptr;
  const char* hashes = nullptr;
  const char* table = nullptr;
  const char* sizes = nullptr;
  const char* entries = nullptr;
};

std::optional<Layout> LayoutOf(std::string_view image) {
  Layout layout;
  layout.image = image.data();
  Rows rows(image);
  const char* head = rows.Take<uint64_t>(kHeadFields);
  if (head == nullptr) return std::nullopt;
  std::memcpy(&layout.head, head, sizeof(Head));
  const Head& h = layout.head;
  if (h.fingerprint != Fingerprint() || h.records > INT32_MAX || h.words > INT32_MAX ||
      h.textBytes > UINT32_MAX) {
    return std::nullopt;
  }
  layout.fine = rows.Take<ContextSignature>(h.records);
  layout.longs = rows.Take<LongRow>(h.longs);
  layout.texts = rows.Take<char>(h.textBytes);
  layout.starts = rows.Take<uint32_t>(h.words);
  layout.hashes = rows.Take<uint64_t>(h.words);
  layout.table = rows.Take<VocabularySlot>(h.slots);
  layout.sizes = h.words <= UINT64_MAX / kSizesPerList
                     ? rows.Take<uint32_t>(h.words * kSizesPerList)
                     : nullptr;
  layout.entries = rows.Take<PostingEntry>(h.entries);
  for (const char* row : {layout.fine, layout.longs, layout.texts, layout.starts, layout.hashes,
                          layout.table, layout.sizes, layout.entries}) {
    if (row == nullptr) return std::nullopt;
  }
  if (!rows.AtEnd()) return std::nullopt;
  return layout;
}

uint32_t SizeAt(const Layout& layout, size_t word, size_t which) {
  uint32_t size = 0;
  std::memcpy(&size, layout.sizes + (word * kSizesPerList + which) * sizeof(uint32_t),
              sizeof(size));
  return size;
}

// What the lists of a restored index hold on the heap, with the room the
// build leaves; the lists' sizes must add up to the entries.
std::optional<uint64_t> ListBytes(const Layout& layout) {
  const uint64_t records = layout.head.records;
  uint64_t entries = 0;
  uint64_t bytes = 0;
  for (size_t w = 0; w < layout.head.words; ++w) {
    const size_t e = SizeAt(layout, w, 0);
    const size_t m = SizeAt(layout, w, 1);
    const size_t d = SizeAt(layout, w, 2);
    if (m > e || d > m || (e > 0 && d == 0)) return std::nullopt;
    entries += e;
    bytes += Room(e) * sizeof(PostingEntry) + Room(m) * sizeof(PostingEntry) +
             Room(d) * sizeof(PostingList::Drop) +
             (Room(e) + kMarkStep - 1) / kMarkStep * sizeof(int);
    if (PostingList::WantsBits(e, records)) bytes += Room((records + 63) / 64) * sizeof(uint64_t);
  }
  if (entries != layout.head.entries) return std::nullopt;
  return bytes;
}

// What the vocabulary's texts take once reserved as RestoreVocabulary
// reserves them: a short string's growth has rules of its own.
size_t TextsCapacity(size_t bytes) {
  if (Room(bytes) > 1024) return Room(bytes);
  std::string texts;
  texts.reserve(Room(bytes));
  return texts.capacity();
}

template <typename T, typename Row>
void CopyRow(Row& to, const char* from, size_t count) {
  static_assert(std::is_trivially_copyable_v<T>);
  to.resize(count);
  if (count > 0) std::memcpy(static_cast<void*>(to.data()), from, count * sizeof(T));
}

// The vocabulary, when its starts lie in its texts in order and its table
// is a power of two at most half full of its own ids. Whether each word can
// be found from its hash is left to the hash of the file the image came in:
// a wrong one could only miss a word, never read out of bounds.
bool RestoreVocabulary(const Layout& layout, Vocabulary<std::allocator>& vocabulary) {
  const Head& h = layout.head;
  vocabulary.texts.reserve(Room(h.textBytes));
  vocabulary.texts.assign(layout.texts, h.textBytes);
  vocabulary.starts.reserve(Room(h.words));
  CopyRow<uint32_t>(vocabulary.starts, layout.starts, h.words);
  vocabulary.hashes.reserve(Room(h.words));
  CopyRow<uint64_t>(vocabulary.hashes, layout.hashes, h.words);
  vocabulary.table.reserve(h.slots);
  CopyRow<VocabularySlot>(vocabulary.table, layout.table, h.slots);
  uint32_t last = 0;
  for (size_t w = 0; w < h.words; ++w) {
    const uint32_t start = vocabulary.starts[w];
    if ((w == 0 && start != 0) || start < last || start > h.textBytes) return false;
    last = start;
  }
  if (h.words == 0) return h.slots == 0;
  if (h.slots < 64 || (h.slots & (h.slots - 1)) != 0 || 2 * h.words > h.slots) return false;
  // Every id in one slot, under its own hash's tag.
  std::vector<bool> placed(h.words, false);
  for (const VocabularySlot& slot : vocabulary.table) {
    if (slot.word < -1 || slot.word >= static_cast<int64_t>(h.words)) return false;
    if (slot.word < 0) continue;
    const auto id = static_cast<size_t>(slot.word);
    if (placed[id] || slot.tag != static_cast<uint32_t>(vocabulary.hashes[id])) return false;
    placed[id] = true;
  }
  return std::find(placed.begin(), placed.end(), false) == placed.end();
}

// The long lengths, when they ascend by record, each record one of the
// index's, each length one that is kept there.
bool RestoreLongs(const Layout& layout, LongLengths& longLengths) {
  // A pair is not for copying as bytes: each row is read as two numbers.
  std::vector<LongRow> rows(layout.head.longs);
  for (size_t i = 0; i < rows.size(); ++i) {
    std::memcpy(&rows[i].first, layout.longs + i * sizeof(LongRow), sizeof(int));
    std::memcpy(&rows[i].second, layout.longs + i * sizeof(LongRow) + sizeof(int),
                sizeof(uint32_t));
  }
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].first < 0 || static_cast<uint64_t>(rows[i].first) >= layout.head.records ||
        (i > 0 && rows[i].first <= rows[i - 1].first) || rows[i].second < kLongLength) {
      return false;
    }
  }
  longLengths.Append(rows);
  return true;
}

// Lists [from, to), whose entries start at entry first of the image: each
// its entries, when they ascend by record among the index's records with a
// length of at least 1, and what the build keeps beside them, which must
// come out at the sizes the image gives.
bool RestoreLists(const Layout& layout, size_t from, size_t to, uint64_t first,
                  IndexContents& contents, const ConsumedFn& consumed) {
  const int records = static_cast<int>(layout.head.records);
  const char* at = layout.entries + first * sizeof(PostingEntry);
  const char* read = at;  // where the bytes not yet given back start
  for (size_t w = from; w < to; ++w) {
    if (consumed && static_cast<size_t>(at - read) >= kConsumedStep) {
      consumed(static_cast<size_t>(read - layout.image), static_cast<size_t>(at - layout.image));
      read = at;
    }
    PostingList& list = contents.postings[w];
    const size_t size = SizeAt(layout, w, 0);
    list.entries.reserve(Room(size));
    CopyRow<PostingEntry>(list.entries, at, size);
    at += size * sizeof(PostingEntry);
    int previous = -1;
    for (const PostingEntry& e : list.entries) {
      if (e.record <= previous || e.record >= records || ShortLengthOf(e) == 0) return false;
      previous = e.record;
    }
    list.Summarise(contents.longLengths);
    if (list.minima.size() != SizeAt(layout, w, 1) || list.drops.size() != SizeAt(layout, w, 2)) {
      return false;
    }
    if (PostingList::WantsBits(size, layout.head.records)) list.BuildBits(layout.head.records);
  }
  if (consumed) {
    consumed(static_cast<size_t>(read - layout.image), static_cast<size_t>(at - layout.image));
  }
  return true;
}

// Every list, on several cores for a large index, each core a run of
// lists of about the same number of entries.
bool RestorePostings(const Layout& layout, IndexContents& contents, const ConsumedFn& consumed) {
  const size_t words = layout.head.words;
  contents.postings.reserve(Room(words));
  contents.postings.resize(words);
  const unsigned threads = ThreadsFor(layout.head.entries, size_t{1} << 20, kMaxThreads);
  std::vector<size_t> firstWord(threads + 1, words);
  std::vector<uint64_t> firstEntry(threads + 1, layout.head.entries);
  firstWord[0] = 0;
  firstEntry[0] = 0;
  uint64_t entries = 0;
  unsigned run = 1;
  for (size_t w = 0; w < words && run < threads; ++w) {
    if (entries >= layout.head.entries * run / threads) {
      firstWord[run] = w;
      firstEntry[run] = entries;
      ++run;
    }
    entries += SizeAt(layout, w, 0);
  }
  std::atomic<bool> sound = true;
  RunParallel(threads, [&](unsigned t) {
    if (!RestoreLists(layout, firstWord[t], firstWord[t + 1], firstEntry[t], contents, consumed)) {
      sound = false;
    }
  });
  return sound;
}

}  // namespace

void Write(const IndexContents& contents, const std::function<void(std::string_view)>& put) {
  WriteRows(contents, Fingerprint(), put);
}

std::optional<Outline> Inspect(std::string_view image) {
  const std::optional<Layout> layout = LayoutOf(image);
  if (!layout) return std::nullopt;
  const std::optional<uint64_t> lists = ListBytes(*layout);
  if (!lists) return std::nullopt;
  const Head& h = layout->head;
  Outline outline;
  outline.records = h.records;
  outline.memoryBytes = *lists + Room(h.records) * sizeof(ContextSignature) +
                        h.longs * sizeof(LongRow) + Room(h.words) * sizeof(PostingList) +
                        h.slots * sizeof(VocabularySlot) +
                        TextsCapacity(h.textBytes) +
                        Room(h.words) * (sizeof(uint32_t) + sizeof(uint64_t));
  return outline;
}

bool Restore(std::string_view image, size_t records, IndexContents& contents,
             const ConsumedFn& consumed) {
  contents.Clear();
  const std::optional<Layout> layout = LayoutOf(image);
  if (!layout || layout->head.records != records || !ListBytes(*layout)) return false;
  contents.fine.reserve(Room(records));
  CopyRow<ContextSignature>(contents.fine, layout->fine, records);
  if (consumed) {
    const auto begin = static_cast<size_t>(layout->fine - image.data());
    consumed(begin, begin + records * sizeof(ContextSignature));
  }
  if (!RestoreLongs(*layout, contents.longLengths) ||
      !RestoreVocabulary(*layout, contents.vocabulary)) {
    contents.Clear();
    return false;
  }
  if (consumed) {
    // The rows from the long lengths to the vocabulary's table, in a row.
    consumed(static_cast<size_t>(layout->longs - image.data()),
             static_cast<size_t>(layout->sizes - image.data()));
  }
  if (!RestorePostings(*layout, contents, consumed)) {
    contents.Clear();
    return false;
  }
  return true;
}

}  // namespace index_image
