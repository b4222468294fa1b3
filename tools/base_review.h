// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_TOOLS_BASE_REVIEW_H_
#define VAZ_TOOLS_BASE_REVIEW_H_

#include <iosfwd>
#include <span>
#include <vector>

#include "base/cstring.h"

struct CPhraseRecord;

// The review of an update's new records in a terminal, on out: grouped by
// author in the order their first records come, each author numbered with
// its count and its first phrases with their first answer. Then one line
// from in: empty for all, author numbers separated by blanks for theirs, 0
// for none. A line that is none of these is asked again; the end of input
// accepts nothing.
std::vector<bool> ReviewInTerminal(const CString& fileName,
                                   std::span<const CPhraseRecord> fresh,
                                   std::istream& in, std::ostream& out);

#endif  // VAZ_TOOLS_BASE_REVIEW_H_
