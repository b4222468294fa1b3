#ifndef VAZ_STORAGE_BASE_FORMAT_H_
#define VAZ_STORAGE_BASE_FORMAT_H_

// The knowledge base file: what the reader and the writer share.
//
// A file is the records of a CBrain in array order, as one plain byte stream
// that is scrambled as a whole. There is no header, magic number, count,
// terminator or checksum; the file's length is the stream's length.
//
// Scrambling: each stored byte is (plain byte - kScrambleOffset) mod 256;
// reading adds the offset back. Every byte is treated alike, marks included.
// The offset is the same for every base, export and update file, so files
// written by other copies of the program read correctly.
//
// The plain stream is a sequence of fields. A field opens with a one-byte
// mark; the bytes up to the next mark are its Windows-1251 text. A record is
// written as, in this order:
//   phrase   its bytes, each '|' written as kPhraseMark (0x01)
//   exclude  its bytes, each '|' written as kExcludeMark (0x02)
//   context  its bytes, each '|' written as kContextMark (0x03)
//   picture  when not empty: kPictureMark (0x04), then the picture unchanged
//   author   when not empty: kAuthorMark (0x05), then the author unchanged
//   answers  its bytes, each '|' written as kAnswersMark (0x0A)
// An empty field writes nothing, not even its mark. Records follow each other
// with nothing between them: the 0x01 that opens a phrase right after an
// answers field starts the next record.
//
// Reading keeps a current field (none at first). 0x01 completes the pending
// record when the current field is answers, and in any case makes phrase
// current; the other marks make their field current and never complete a
// record. A mark counts as '|', any other byte as itself, and the counted
// byte is appended to the current field, except that '|' is never appended
// to picture or author, and bytes before the first mark are dropped. At the
// end the pending record is stored whatever its state, so every content,
// even an empty one, reads as at least one record.
//
// A record therefore survives a round trip when its word lists are empty or
// start with '|', its picture and author hold no '|', no text holds a mark
// byte, its phrase is not empty (unless it is the first record) and its
// answers are not empty (unless it is the last).

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/answer_index.h"
#include "engine/phrase_record.h"
#include "engine/text_arena.h"

namespace base_format {

inline constexpr unsigned char kPhraseMark = 0x01;
inline constexpr unsigned char kExcludeMark = 0x02;
inline constexpr unsigned char kContextMark = 0x03;
inline constexpr unsigned char kPictureMark = 0x04;
inline constexpr unsigned char kAuthorMark = 0x05;
inline constexpr unsigned char kAnswersMark = 0x0A;

inline constexpr unsigned char kScrambleOffset = 0x2A;

// The six fields of a record, in file order.
enum FieldIndex : int {
  kNoField = -1,
  kPhrase = 0,
  kExclude,
  kContext,
  kPicture,
  kAuthor,
  kAnswers,
};

// Field that each plain byte opens, or kNoField for a text byte.
inline constexpr std::array<signed char, 256> kFieldOfByte = [] {
  std::array<signed char, 256> table{};
  table.fill(kNoField);
  table[kPhraseMark] = kPhrase;
  table[kExcludeMark] = kExclude;
  table[kContextMark] = kContext;
  table[kPictureMark] = kPicture;
  table[kAuthorMark] = kAuthor;
  table[kAnswersMark] = kAnswers;
  return table;
}();

// Bit k set when byte at + k, unscrambled with offset, is a mark, for the
// 64 bytes from at.
inline uint64_t MarkBits64(const unsigned char* at, unsigned char offset) {
  uint64_t bits = 0;
#if defined(__SSE2__)
  const __m128i add = _mm_set1_epi8(static_cast<char>(offset));
  const __m128i one = _mm_set1_epi8(1);
  const __m128i four = _mm_set1_epi8(4);
  const __m128i ten = _mm_set1_epi8(static_cast<char>(kAnswersMark));
  for (size_t part = 0; part < 4; ++part) {
    const __m128i plain =
        _mm_add_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at + part * 16)), add);
    // 0x01..0x05, or 0x0A.
    const __m128i low = _mm_sub_epi8(plain, one);
    const __m128i marks = _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(low, four), low),
                                       _mm_cmpeq_epi8(plain, ten));
    bits |= static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(marks)))
            << (part * 16);
  }
#else
  for (size_t k = 0; k < 64; ++k) {
    if (kFieldOfByte[static_cast<unsigned char>(at[k] + offset)] != kNoField) {
      bits |= uint64_t{1} << k;
    }
  }
#endif
  return bits;
}

// Appends the plain (unscrambled) form of record to out.
void AppendPlainRecord(const CPhraseRecord& record, std::string& out);

// In place: plain -> stored, and stored -> plain.
void Scramble(std::string& bytes);
void Unscramble(std::string& bytes);

// Length in bytes of the file content of records.
size_t EncodedSize(std::span<const CPhraseRecord> records);

// Writes the file content of records (scrambled) to out, which has room for
// exactly EncodedSize(records) bytes. Large arrays are encoded on several
// threads, each writing its own part of out.
void EncodeInto(std::span<const CPhraseRecord> records, char* out);

// Receives one piece of an encoded content; false to stop the encoding.
using PieceFn = std::function<bool(std::string_view piece)>;

// Hands the file content of records (scrambled) to put in order, in pieces
// cut at record boundaries of about pieceBytes each (a larger record is a
// piece of its own): put in turn together they are EncodeRecords(records).
// put runs on the calling thread; large arrays are encoded on other threads
// meanwhile, the next pieces while put takes one, so only a few pieces are
// in memory at once. Once put returns false no more pieces come. Returns
// the bytes put took. An exception of put or of the encoding (memory
// running out) ends the encoding and is thrown on here.
size_t EncodeInPieces(std::span<const CPhraseRecord> records,
                      size_t pieceBytes, const PieceFn& put);

// The complete file content of records, in order. reserve is a capacity
// hint for the stream.
std::string EncodeRecords(std::span<const CPhraseRecord> records,
                          size_t reserve = 0);

// Parses a plain stream; reads exactly plain.size() bytes. Always returns at
// least one record. The records own their texts, here and in DecodeRecords.
std::vector<CPhraseRecord> DecodePlain(std::string_view plain);

// The records of a complete (scrambled) file content.
std::vector<CPhraseRecord> DecodeRecords(std::string_view content);

// Called with byte ranges [from, to) of the content that the decoder has
// read for the last time, so that their memory can be given back while the
// rest is decoded. Ranges do not overlap; calls may come from several
// threads at once.
using ConsumedFn = void (*)(void* context, size_t from, size_t to);

// A decoded record's non-empty picture: the record's index and
// std::hash<std::string_view> of the picture.
struct PictureNote {
  uint64_t hash;
  size_t index;
};
// One list for each part of a content the decoder cut it into, the parts
// and the notes in record order.
using PictureNotes = std::vector<std::vector<PictureNote>>;

// Replaces records with the records of a complete (scrambled) file content,
// followed by empty records up to minSize elements, and returns the number
// decoded. Their texts are written into texts, which is replaced too (after
// the old records are gone) and which they borrow from: it must outlive
// them. Equal pictures share one text. Large contents are cut at record boundaries and decoded on several
// threads; the result is the same as DecodeRecords'. The array keeps room
// to grow to twice its size without moving. With pictures, every decoded
// record with a picture is noted there, by the thread that decoded it while
// the picture is still at hand.
// With signatures, it is replaced by one AnswerIndex::SignatureOf the
// context of each decoded record, in record order, each worked out by the
// thread that decoded the record, while its context is still in the cache.
size_t DecodeInto(std::string_view content, std::vector<CPhraseRecord>& records,
                  TextArena& texts, size_t minSize, ConsumedFn consumed = nullptr,
                  void* context = nullptr, PictureNotes* pictures = nullptr,
                  std::vector<AnswerIndex::ContextSignature>* signatures = nullptr);

// Number of records DecodeRecords would give for content.
size_t CountRecords(std::string_view content);

// Where the next record of a complete (scrambled) content starts at or after
// from: the content's size when none does. Records start at 0 and there.
size_t NextRecordAt(std::string_view content, size_t from);

// The phrases of consecutive records of a content, and where each record's
// bytes start, without decoding anything else.
struct PhraseTable {
  std::string text;             // the phrases, one after the other
  std::vector<size_t> ends;     // phrase k ends at ends[k] in text
  std::vector<size_t> starts;   // record k is bytes [starts[k], starts[k + 1])
  size_t size() const { return ends.size(); }
  std::string_view Phrase(size_t k) const {
    const size_t from = k == 0 ? 0 : ends[k - 1];
    return std::string_view(text).substr(from, ends[k] - from);
  }
};

// The phrases of the records in bytes [begin, end) of a complete content,
// where both begin and end are record starts (NextRecordAt), read on several
// threads: one table a part, the parts in order. Together the tables hold
// the phrases DecodeRecords gives for that stretch, in order.
std::vector<PhraseTable> ReadPhrases(std::string_view content, size_t begin,
                                     size_t end);

// Replaces out with the record whose bytes in a complete content are
// [begin, end), as a PhraseTable gives them: the record DecodeRecords gives
// there.
void DecodeRecordAt(std::string_view content, size_t begin, size_t end,
                    CPhraseRecord& out);

}  // namespace base_format

#endif  // VAZ_STORAGE_BASE_FORMAT_H_
