#ifndef VAZ_ENGINE_PHRASE_RECORD_H_
#define VAZ_ENGINE_PHRASE_RECORD_H_

#include "base/cstring.h"

// One learned stimulus/answer pair. The field order is also the order of the
// fields in the knowledge base file.
struct CPhraseRecord {
  CString phrase;   // word list: the question
  CString exclude;  // word list or empty: words that cancel a match
  CString context;  // word list or empty: the conversation around the record
  CString picture;  // 609 characters '0'/'1', or empty for a clear pad
  CString author;   // " " + user name for a record taught on this machine
  CString answers;  // the variants, each preceded by "|"

  bool operator==(const CPhraseRecord&) const = default;
};

#endif  // VAZ_ENGINE_PHRASE_RECORD_H_
