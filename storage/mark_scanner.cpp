// SPDX-License-Identifier: GPL-3.0-or-later
#include "storage/mark_scanner.h"

namespace base_format {

size_t CountRange(const Scanner& in, size_t begin, size_t end) {
  size_t count = 1;
  int previous = kNoField;
  MarkCursor marks(in, begin, end);
  for (size_t i = marks.Next(); i < end; i = marks.Next()) {
    const int field = in.FieldAt(i);
    if (OpensRecord(previous, field)) ++count;
    previous = field;
  }
  return count;
}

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
    if (OpensRecord(previous, field)) return i;
    previous = field;
  }
  return size;
}

std::vector<size_t> CutAtRecords(const Scanner& in, size_t begin, size_t end, unsigned parts) {
  std::vector<size_t> cuts = {begin};
  for (unsigned k = 1; k < parts; ++k) {
    const size_t target = std::max(begin + (end - begin) / parts * k, cuts.back() + 1);
    if (target >= end) break;
    const size_t cut = NextRecordStart(in, target);
    if (cut >= end) break;
    cuts.push_back(cut);
  }
  cuts.push_back(end);
  return cuts;
}

}  // namespace base_format
