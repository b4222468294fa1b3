// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/index_image.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "base/content_hash.h"
#include "base/parallel.h"
#include "engine/context_signature.h"
#include "engine/index_builder.h"
#include "engine/scratch_arena.h"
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
// Blocks of an image a core reads at the least.
constexpr uint64_t kBlocksPerThread = 8;

constexpr uint64_t Padded(uint64_t bytes) { return (bytes + 7) / 8 * 8; }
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

// Where each row of an image lies, from its head's counts, each row only
// when the image holds it whole.
class Rows {
 public:
  explicit Rows(uint64_t imageBytes) : size_(imageBytes) {}

  // The offset of the next row of count T-sized elements, padded; nullopt
  // when the image is shorter.
  template <typename T>
  std::optional<uint64_t> Take(uint64_t count) {
    const uint64_t left = size_ - at_;
    if (count > left / sizeof(T) || Padded(count * sizeof(T)) > left) return std::nullopt;
    const uint64_t row = at_;
    at_ += Padded(count * sizeof(T));
    return row;
  }
  bool AtEnd() const { return at_ == size_; }

 private:
  uint64_t size_;
  uint64_t at_ = 0;
};

// The rows of an image whose counts agree with its size, as offsets.
struct Layout {
  Head head{};
  uint64_t fine = 0;
  uint64_t longs = 0;
  uint64_t texts = 0;
  uint64_t starts = 0;
  uint64_t hashes = 0;
  uint64_t table = 0;
  uint64_t sizes = 0;
  uint64_t entries = 0;
  // Entries, minima and drops of every list, as the image gives them.
  std::vector<uint32_t> listSizes;
};

// An image's bytes, read through its reader, checked to be there.
class Image {
 public:
  Image(uint64_t bytes, const ReadFn& read) : bytes_(bytes), read_(read) {}
  uint64_t bytes() const { return bytes_; }
  bool Read(uint64_t from, std::span<char> to) const {
    return from <= bytes_ && to.size() <= bytes_ - from && (to.empty() || read_(from, to));
  }

 private:
  uint64_t bytes_;
  const ReadFn& read_;
};

// The layout of an image, with its head and the lists' sizes read.
std::optional<Layout> LayoutOf(const Image& image) {
  Layout layout;
  Rows rows(image.bytes());
  Head& h = layout.head;
  const std::optional<uint64_t> head = rows.Take<uint64_t>(kHeadFields);
  if (!head || !image.Read(*head, {reinterpret_cast<char*>(&h), sizeof(Head)})) {
    return std::nullopt;
  }
  if (h.fingerprint != Fingerprint() || h.records > INT32_MAX || h.words > INT32_MAX ||
      h.textBytes > UINT32_MAX) {
    return std::nullopt;
  }
  const std::optional<uint64_t> offsets[] = {
      rows.Take<ContextSignature>(h.records), rows.Take<LongRow>(h.longs),
      rows.Take<char>(h.textBytes),           rows.Take<uint32_t>(h.words),
      rows.Take<uint64_t>(h.words),           rows.Take<VocabularySlot>(h.slots),
      rows.Take<uint32_t>(h.words * kSizesPerList), rows.Take<PostingEntry>(h.entries)};
  for (const std::optional<uint64_t>& offset : offsets) {
    if (!offset) return std::nullopt;
  }
  if (!rows.AtEnd()) return std::nullopt;
  layout.fine = *offsets[0];
  layout.longs = *offsets[1];
  layout.texts = *offsets[2];
  layout.starts = *offsets[3];
  layout.hashes = *offsets[4];
  layout.table = *offsets[5];
  layout.sizes = *offsets[6];
  layout.entries = *offsets[7];
  layout.listSizes.resize(h.words * kSizesPerList);
  if (!image.Read(layout.sizes, {reinterpret_cast<char*>(layout.listSizes.data()),
                                 layout.listSizes.size() * sizeof(uint32_t)})) {
    return std::nullopt;
  }
  return layout;
}

uint32_t SizeAt(const Layout& layout, size_t word, size_t which) {
  return layout.listSizes[word * kSizesPerList + which];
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
    if (PostingList::WantsBits(e, records)) {
      bytes += Room(PostingList::BitRowWords(records)) * sizeof(uint64_t);
    }
  }
  if (entries != layout.head.entries) return std::nullopt;
  return bytes;
}

// What the vocabulary's texts take once reserved as Restore reserves them:
// a short string's growth has rules of its own.
size_t TextsCapacity(size_t bytes) {
  if (Room(bytes) > 1024) return Room(bytes);
  std::string texts;
  texts.reserve(Room(bytes));
  return texts.capacity();
}

// The outline of an image whose lists' sizes agree with its entries.
std::optional<Outline> OutlineOf(const Layout& layout) {
  const std::optional<uint64_t> lists = ListBytes(layout);
  if (!lists) return std::nullopt;
  const Head& h = layout.head;
  Outline outline;
  outline.records = h.records;
  outline.memoryBytes = *lists + Room(h.records) * sizeof(ContextSignature) +
                        h.longs * sizeof(LongRow) + Room(h.words) * sizeof(PostingList) +
                        h.slots * sizeof(VocabularySlot) + TextsCapacity(h.textBytes) +
                        Room(h.words) * (sizeof(uint32_t) + sizeof(uint64_t));
  return outline;
}

// A stretch of an image and the memory it is read into.
struct Piece {
  uint64_t from;
  char* to;
  size_t bytes;
};

template <typename T>
char* BytesAt(T* data) {
  static_assert(std::is_trivially_copyable_v<T>);
  return reinterpret_cast<char*>(data);
}

// The rows as they are read, before they are checked: each is made at its
// size (the lists' entries with the room a build leaves) and the image's
// bytes are read straight into them. The head and the lists' sizes are
// read again into rows of their own, to be found unchanged.
struct Landing {
  Head head{};
  std::vector<uint32_t> listSizes;
  std::vector<char> longs;
  std::vector<Piece> pieces;  // by image offset, none empty
};

void Prepare(const Layout& layout, IndexContents& contents, Landing& landing) {
  const Head& h = layout.head;
  auto& pieces = landing.pieces;
  const auto add = [&pieces](uint64_t from, char* to, size_t bytes) {
    if (bytes > 0) pieces.push_back({from, to, bytes});
  };
  add(0, BytesAt(&landing.head), sizeof(Head));
  contents.fine.reserve(Room(h.records));
  contents.fine.resize(h.records);
  add(layout.fine, BytesAt(contents.fine.data()), h.records * sizeof(ContextSignature));
  landing.longs.resize(h.longs * sizeof(LongRow));
  add(layout.longs, landing.longs.data(), landing.longs.size());
  Vocabulary<std::allocator>& vocabulary = contents.vocabulary;
  vocabulary.texts.reserve(Room(h.textBytes));
  vocabulary.texts.resize(h.textBytes);
  add(layout.texts, vocabulary.texts.data(), h.textBytes);
  vocabulary.starts.reserve(Room(h.words));
  vocabulary.starts.resize(h.words);
  add(layout.starts, BytesAt(vocabulary.starts.data()), h.words * sizeof(uint32_t));
  vocabulary.hashes.reserve(Room(h.words));
  vocabulary.hashes.resize(h.words);
  add(layout.hashes, BytesAt(vocabulary.hashes.data()), h.words * sizeof(uint64_t));
  vocabulary.table.resize(h.slots);
  add(layout.table, BytesAt(vocabulary.table.data()), h.slots * sizeof(VocabularySlot));
  landing.listSizes.resize(layout.listSizes.size());
  add(layout.sizes, BytesAt(landing.listSizes.data()),
      landing.listSizes.size() * sizeof(uint32_t));
  contents.postings.reserve(Room(h.words));
  contents.postings.resize(h.words);
  uint64_t at = layout.entries;
  for (size_t w = 0; w < h.words; ++w) {
    const size_t size = SizeAt(layout, w, 0);
    std::vector<PostingEntry>& entries = contents.postings[w].entries;
    entries.reserve(Room(size));
    entries.resize(size);
    add(at, BytesAt(entries.data()), size * sizeof(PostingEntry));
    at += size * sizeof(PostingEntry);
  }
}

// Reads the image a block at a time into its pieces, on several cores,
// each core a run of blocks through a block of memory of its own; the
// hash of what was read, as ContentHash gives it, or nullopt when the
// image could not be read.
uint64_t BlocksOf(uint64_t imageBytes) {
  return (imageBytes + kContentHashBlock - 1) / kContentHashBlock;
}
unsigned ReadingThreads(uint64_t imageBytes) {
  return ThreadsFor(BlocksOf(imageBytes), kBlocksPerThread, kMaxThreads);
}
// The block a reading core reads through.
size_t BufferBytes(uint64_t imageBytes) {
  return static_cast<size_t>(std::min<uint64_t>(kContentHashBlock, imageBytes));
}

std::optional<uint64_t> ReadPieces(const Image& image, const std::vector<Piece>& pieces) {
  const uint64_t count = BlocksOf(image.bytes());
  std::vector<uint64_t> hashes(count);
  const unsigned threads = ReadingThreads(image.bytes());
  std::atomic<bool> read = true;
  RunParallel(threads, [&](unsigned t) {
    // Straight from the system and back to it: a block from the heap would
    // stay with the process once the index is whole.
    ScratchArena arena;
    const size_t bytes = BufferBytes(image.bytes());
    const std::span<char> buffer(static_cast<char*>(arena.Take(bytes)), bytes);
    const uint64_t last = count * (t + 1) / threads;
    for (uint64_t b = count * t / threads; b < last && read; ++b) {
      const uint64_t from = b * kContentHashBlock;
      const auto size = static_cast<size_t>(std::min<uint64_t>(kContentHashBlock,
                                                               image.bytes() - from));
      if (!image.Read(from, {buffer.data(), size})) {
        read = false;
        return;
      }
      hashes[b] = BlockHash({buffer.data(), size});
      // The first piece that ends after the block's start, then each piece
      // the block reaches into.
      auto piece = std::partition_point(pieces.begin(), pieces.end(), [&](const Piece& p) {
        return p.from + p.bytes <= from;
      });
      for (; piece != pieces.end() && piece->from < from + size; ++piece) {
        const uint64_t begin = std::max(piece->from, from);
        const uint64_t end = std::min(piece->from + piece->bytes, from + size);
        std::memcpy(piece->to + (begin - piece->from), buffer.data() + (begin - from),
                    end - begin);
      }
    }
  });
  if (!read) return std::nullopt;
  return HashOfBlocks(hashes, image.bytes());
}

// The vocabulary, when its starts lie in its texts in order and its table
// is a power of two at most half full of its own ids. Whether each word can
// be found from its hash is left to the hash of the file the image came in:
// a wrong one could only miss a word, never read out of bounds.
bool VocabularySound(const Head& h, const Vocabulary<std::allocator>& vocabulary) {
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
bool RestoreLongs(const Layout& layout, const std::vector<char>& bytes,
                  LongLengths& longLengths) {
  // A pair is not for copying as bytes: each row is read as two numbers.
  std::vector<LongRow> rows(layout.head.longs);
  for (size_t i = 0; i < rows.size(); ++i) {
    std::memcpy(&rows[i].first, bytes.data() + i * sizeof(LongRow), sizeof(int));
    std::memcpy(&rows[i].second, bytes.data() + i * sizeof(LongRow) + sizeof(int),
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

// Lists [from, to), their entries read: each when its entries ascend by
// record among the index's records with a length of at least 1, and what
// the build keeps beside them comes out at the sizes the image gives.
bool SummariseLists(const Layout& layout, size_t from, size_t to, IndexContents& contents) {
  const int records = static_cast<int>(layout.head.records);
  for (size_t w = from; w < to; ++w) {
    PostingList& list = contents.postings[w];
    int previous = -1;
    for (const PostingEntry& e : list.entries) {
      if (e.record <= previous || e.record >= records || ShortLengthOf(e) == 0) return false;
      previous = e.record;
    }
    list.Summarise(contents.longLengths);
    if (list.minima.size() != SizeAt(layout, w, 1) || list.drops.size() != SizeAt(layout, w, 2)) {
      return false;
    }
    if (PostingList::WantsBits(list.entries.size(), layout.head.records)) {
      list.BuildBits(layout.head.records);
    }
  }
  return true;
}

// Every list, on several cores for a large index, each core a run of
// lists of about the same number of entries.
bool SummarisePostings(const Layout& layout, IndexContents& contents) {
  const size_t words = layout.head.words;
  const unsigned threads = ThreadsFor(layout.head.entries, size_t{1} << 20, kMaxThreads);
  std::vector<size_t> firstWord(threads + 1, words);
  firstWord[0] = 0;
  uint64_t entries = 0;
  unsigned run = 1;
  for (size_t w = 0; w < words && run < threads; ++w) {
    if (entries >= layout.head.entries * run / threads) firstWord[run++] = w;
    entries += SizeAt(layout, w, 0);
  }
  std::atomic<bool> sound = true;
  RunParallel(threads, [&](unsigned t) {
    if (!SummariseLists(layout, firstWord[t], firstWord[t + 1], contents)) sound = false;
  });
  return sound;
}

bool RestoreFrom(const Image& image, std::optional<uint64_t> imageHash, size_t records,
                 IndexContents& contents) {
  const std::optional<Layout> layout = LayoutOf(image);
  if (!layout || layout->head.records != records || !ListBytes(*layout)) return false;
  Landing landing;
  Prepare(*layout, contents, landing);
  const std::optional<uint64_t> hash = ReadPieces(image, landing.pieces);
  // The head and the sizes the rows were made by must be the ones read
  // with them, and hashed with them.
  if (!hash || (imageHash && *hash != *imageHash) ||
      std::memcmp(&landing.head, &layout->head, sizeof(Head)) != 0 ||
      landing.listSizes != layout->listSizes) {
    return false;
  }
  return RestoreLongs(*layout, landing.longs, contents.longLengths) &&
         VocabularySound(layout->head, contents.vocabulary) &&
         SummarisePostings(*layout, contents);
}

// RestoreFrom, contents left empty when it fails.
bool RestoreOrClear(const Image& image, std::optional<uint64_t> imageHash, size_t records,
                    IndexContents& contents) {
  contents.Clear();
  if (RestoreFrom(image, imageHash, records, contents)) return true;
  contents.Clear();
  return false;
}

ReadFn ReaderOf(std::string_view image) {
  return [image](uint64_t from, std::span<char> to) {
    std::memcpy(to.data(), image.data() + from, to.size());
    return true;
  };
}

}  // namespace

void Write(const IndexContents& contents, const std::function<void(std::string_view)>& put) {
  WriteRows(contents, Fingerprint(), put);
}

std::optional<Outline> Inspect(uint64_t imageBytes, const ReadFn& read) {
  const std::optional<Layout> layout = LayoutOf(Image(imageBytes, read));
  if (!layout) return std::nullopt;
  return OutlineOf(*layout);
}

std::optional<Outline> Inspect(std::string_view image) {
  return Inspect(image.size(), ReaderOf(image));
}

uint64_t ReadingBytes(uint64_t imageBytes) {
  return ReadingThreads(imageBytes) * BufferBytes(imageBytes);
}

bool Restore(uint64_t imageBytes, const ReadFn& read, uint64_t imageHash, size_t records,
             IndexContents& contents) {
  return RestoreOrClear(Image(imageBytes, read), imageHash, records, contents);
}

bool Restore(std::string_view image, size_t records, IndexContents& contents) {
  return RestoreOrClear(Image(image.size(), ReaderOf(image)), std::nullopt, records, contents);
}

}  // namespace index_image
