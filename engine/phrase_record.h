// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_ENGINE_PHRASE_RECORD_H_
#define VAZ_ENGINE_PHRASE_RECORD_H_

#include "engine/field_text.h"

// One learned stimulus/answer pair. The field order is also the order of the
// fields in the knowledge base file. A record copied is a record of its own;
// one moved may still borrow its texts from the arena of the brain it came
// from (see FieldText).
struct CPhraseRecord {
  FieldText phrase;   // word list: the question
  FieldText exclude;  // word list or empty: words that cancel a match
  FieldText context;  // word list or empty: the conversation around the record
  FieldText picture;  // 609 characters '0'/'1', or empty for a clear pad
  FieldText author;   // " " + user name for a record taught on this machine
  FieldText answers;  // the variants, each preceded by "|"

  bool operator==(const CPhraseRecord&) const = default;
};

#endif  // VAZ_ENGINE_PHRASE_RECORD_H_
