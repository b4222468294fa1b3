// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_ENGINE_RECENT_WORDS_H_
#define VAZ_ENGINE_RECENT_WORDS_H_

#include <span>
#include <vector>

#include "base/cstring.h"

// The word lists made of the recent inputs: each non-empty input lowered
// and appended as AppendWords appends it, a "|" before it unless the list
// ends with one, the list's last character then dropped.
//
// Every turn shifts the recent inputs by one, so all but one of them were
// lowered and split the turn before. The words an input adds depend only on
// its text and on whether a delimiter came last before it, so they are kept
// by those two and appended again; only a new input is worked out.
class RecentWords {
 public:
  // What a chosen record's context takes on: the state of AppendWords runs
  // on from one input into the next. Oldest first; valid until the next
  // call.
  const CString& Of(std::span<const CString> inputs) {
    return Build(inputs, false);
  }
  // The context of a record Learn makes: the list starts as "|", and each
  // input starts after a delimiter.
  const CString& OfLesson(std::span<const CString> inputs) {
    return Build(inputs, true);
  }

 private:
  const CString& Build(std::span<const CString> inputs, bool lesson);

  struct Piece {
    CString input;
    bool afterDelimiter = true;  // before the input
    CString words;               // what the input appends
    bool afterDelimiterAtEnd = true;
  };
  // The piece of input, from the last call's when it has it; hint is where
  // to look first.
  const Piece& PieceOf(const CString& input, bool afterDelimiter, size_t hint);

  std::vector<Piece> pieces_;  // of the last call
  std::vector<Piece> next_;    // of this one
  CString words_;
};

#endif  // VAZ_ENGINE_RECENT_WORDS_H_
