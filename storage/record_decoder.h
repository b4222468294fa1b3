// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_STORAGE_RECORD_DECODER_H_
#define VAZ_STORAGE_RECORD_DECODER_H_

#include <cstddef>

#include "engine/phrase_record.h"
#include "storage/base_layout.h"
#include "storage/mark_scanner.h"

namespace base_format {

// Where DecodeRange puts its records.
//   CPhraseRecord& Open(size_t at): the record to fill next, whose bytes
//     start at at.
//   char* Room(int field, size_t bytes): where to write the next text of
//     field, of at most bytes bytes.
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
// The scan goes from stretch to stretch. The bytes from a mark up to the
// next mark of another kind all go to the mark's field: marks of the same
// kind inside stand for '|' (or for nothing in picture and author), so the
// end of the stretch is looked for 64 bytes at a time, and the stretch is
// converted in one go into a field that is made once.
template <class Sink>
void DecodeRange(const Scanner& in, size_t begin, size_t end, Sink& sink) {
  int current = kNoField;
  CPhraseRecord* record = &sink.Open(begin);
  size_t i = in.NextMarkOtherThan(begin, end, 0);
  while (i < end) {
    const int field = in.FieldAt(i);
    if (OpensRecord(current, field)) {
      sink.Close();
      record = &sink.Open(i);
    }
    current = field;
    const unsigned char mark = kMarkOfField[static_cast<size_t>(field)];
    const size_t stop = in.NextMarkOtherThan(i + 1, end, mark);
    if (Sink::PhraseOnly() && field != kPhrase) {
      i = stop;
      continue;
    }
    char* const text = sink.Room(field, stop - i);
    const size_t size = field == kPicture || field == kAuthor
                            ? in.CopyMarked(text, i, stop, mark)
                            : in.CopyList(text, i, stop, mark);
    sink.Put(*record, field, text, size);
    i = stop;
    sink.Consumed(i);
  }
  sink.Close();
}

}  // namespace base_format

#endif  // VAZ_STORAGE_RECORD_DECODER_H_
