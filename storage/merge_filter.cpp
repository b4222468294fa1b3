// SPDX-License-Identifier: GPL-3.0-or-later
#include "storage/merge_filter.h"

#include "engine/phrase_record.h"
#include "engine/text_utils.h"

namespace {

// The constructor and HoldsWord both cut at these characters, so a stored word and a word of a
// record have the same bounds; cutting differently in one of them would make entries that never
// match.
bool IsWordEnd(char c) { return c == '|' || IsDelimiter(c); }

}  // namespace

MergeFilter::MergeFilter(const CString& authors, const CString& words) {
  for (const CString& author : SplitList(authors)) {
    const std::string key = AuthorKey(author);
    // An empty key in the set would refuse every record without an author, since AuthorKey gives
    // an empty key for those too.
    if (!key.empty()) authors_.insert(key);
  }
  // An entry of several words refuses each of them.
  for (CString entry : SplitList(words)) {
    LowerText(entry);
    size_t start = 0;
    while (start < entry.size()) {
      size_t end = start;
      while (end < entry.size() && !IsWordEnd(entry[end])) ++end;
      if (end > start) words_.insert(entry.substr(start, end - start));
      start = end + 1;
    }
  }
}

std::vector<CString> MergeFilter::SplitList(const CString& list) {
  std::vector<CString> entries;
  size_t start = 0;
  // With "a| b |" the passes start at 0, 2 and 6 and give "a", "b" and an empty entry that is
  // dropped; start then becomes 7, past the size of 6, and the loop ends.
  while (start <= list.size()) {
    size_t end = list.find_first_of("|\r\n", start);
    if (end == CString::npos) end = list.size();
    size_t first = start;
    size_t last = end;
    while (first < last && (list[first] == ' ' || list[first] == '\t')) ++first;
    while (last > first && (list[last - 1] == ' ' || list[last - 1] == '\t')) {
      --last;
    }
    if (last > first) entries.push_back(list.substr(first, last - first));
    start = end + 1;
  }
  return entries;
}

CString MergeFilter::JoinList(const std::vector<CString>& entries) {
  CString list;
  for (const CString& entry : entries) {
    if (!list.empty()) list += '|';
    list += entry;
  }
  return list;
}

// Both the stored names and the one looked up pass through here, so they compare equal whatever
// their outer spaces or case. Only spaces are taken off, not tabs.
std::string MergeFilter::AuthorKey(std::string_view author) {
  size_t first = 0;
  while (first < author.size() && author[first] == ' ') ++first;
  size_t last = author.size();
  while (last > first && author[last - 1] == ' ') --last;
  CString key(author.substr(first, last - first));
  LowerText(key);
  return key;
}

bool MergeFilter::RefusesAuthor(std::string_view author) const {
  return !authors_.empty() && authors_.count(AuthorKey(author)) != 0;
}

bool MergeFilter::HoldsWord(std::string_view text) const {
  if (words_.empty()) return false;
  // Word by word, each lowered on its own: most fit a short string's own
  // room, so a long answer costs no copy of itself.
  CString word;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = start;
    while (end < text.size() && !IsWordEnd(text[end])) ++end;
    if (end > start) {
      word.assign(text.substr(start, end - start));
      LowerText(word);
      // The set is asked for the whole word, so a refused "cat" does not refuse "catalog".
      if (words_.count(word) != 0) return true;
    }
    start = end + 1;
  }
  return false;
}

bool MergeFilter::Accepts(const CPhraseRecord& record) const {
  // The author costs one lookup, so it is tried before the texts are gone through word by word.
  if (RefusesAuthor(record.author)) return false;
  return !HoldsWord(record.phrase) && !HoldsWord(record.answers);
}
