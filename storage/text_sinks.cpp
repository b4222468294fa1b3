// SPDX-License-Identifier: GPL-3.0-or-later
#include "storage/text_sinks.h"

namespace base_format {

// Turns a field number into a reference to the record's own member, so callers can assign through
// it; unlisted numbers give answers.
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

}  // namespace base_format
