// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_STORAGE_BASE_LAYOUT_H_
#define VAZ_STORAGE_BASE_LAYOUT_H_

// The knowledge base file's bytes: what the reader and the writer share.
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

// The mark that opens each field, by FieldIndex.
inline constexpr std::array<unsigned char, 6> kMarkOfField = {
    kPhraseMark, kExcludeMark, kContextMark, kPictureMark, kAuthorMark, kAnswersMark};

// The one rule of where a record starts: a phrase mark whose previous mark
// (previous, kNoField when none) is an answers mark. The current field
// depends on the last mark alone, so the decoding of a content from such a
// place on does not depend on what lies before: decoding both sides of it
// apart and putting the records together gives the records of the whole.
inline bool OpensRecord(int previous, int field) {
  return field == kPhrase && previous == kAnswers;
}

}  // namespace base_format

#endif  // VAZ_STORAGE_BASE_LAYOUT_H_
