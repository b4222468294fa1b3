// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_STORAGE_MERGE_FILTER_H_
#define VAZ_STORAGE_MERGE_FILTER_H_

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/cstring.h"

struct CPhraseRecord;

// What the user never accepts from an update: records of some authors, and
// records whose phrase or any answer holds some word. Authors are compared
// without the leading blank of a record taught on its sender's machine and
// without regard to letter case; words as the word lists compare them, in
// lower case and whole, a word being what lies between delimiters and "|".
class MergeFilter {
 public:
  MergeFilter() = default;
  // From the lists as the profile keeps them (see SplitList).
  MergeFilter(const CString& authors, const CString& words);

  // The entries of a list kept as one text: separated by "|" (or line
  // breaks), blanks around each taken off, empty ones dropped.
  static std::vector<CString> SplitList(const CString& list);
  // The entries as one text, "|" between them.
  static CString JoinList(const std::vector<CString>& entries);

  bool empty() const { return authors_.empty() && words_.empty(); }
  bool RefusesAuthor(std::string_view author) const;
  // True when neither the author nor a word of the record is refused.
  bool Accepts(const CPhraseRecord& record) const;

 private:
  static std::string AuthorKey(std::string_view author);
  // Whether text holds a refused word.
  bool HoldsWord(std::string_view text) const;

  std::unordered_set<std::string> authors_;
  std::unordered_set<std::string> words_;
};

#endif  // VAZ_STORAGE_MERGE_FILTER_H_
