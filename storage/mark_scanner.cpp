// SPDX-License-Identifier: GPL-3.0-or-later
#include "storage/mark_scanner.h"

namespace base_format {

namespace {

// The start of the stretch after the one of field that starts at i.
size_t StretchEnd(const Scanner& in, size_t i, size_t end, int field) {
  return in.NextMarkOtherThan(i + 1, end,
                              kMarkOfField[static_cast<size_t>(field)]);
}

}  // namespace

size_t CountRange(const Scanner& in, size_t begin, size_t end) {
  size_t count = 1;
  int previous = kNoField;
  // Marks of the field just seen change nothing: only stretches are looked
  // at.
  for (size_t i = in.NextMarkOtherThan(begin, end, 0); i < end;) {
    const int field = in.FieldAt(i);
    if (OpensRecord(previous, field)) ++count;
    previous = field;
    i = StretchEnd(in, i, end, field);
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
  for (size_t i = in.NextMarkOtherThan(from, size, 0); i < size;) {
    const int field = in.FieldAt(i);
    if (OpensRecord(previous, field)) return i;
    previous = field;
    i = StretchEnd(in, i, size, field);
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
