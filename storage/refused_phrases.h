// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_STORAGE_REFUSED_PHRASES_H_
#define VAZ_STORAGE_REFUSED_PHRASES_H_

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/cstring.h"

// The phrases the user made the bot forget, kept beside the base in
// "<base>.refused" so that no merge brings them back: Windows-1251, one
// phrase (the record's phrase field, a word list) a line, each line ended
// by CR LF. An empty line is the empty phrase. A phrase holding a line
// break cannot be kept in such a file and is not taken.
class RefusedPhrases {
 public:
  // The side file of the base fileName.
  static CString FileOf(const CString& baseFile);

  // Reads fileName, replacing the list. A missing file is an empty list;
  // false when the file is there but cannot be read (the list is then
  // empty too).
  bool Load(const CString& fileName);
  // errno of the last Load that failed.
  int loadError() const { return loadError_; }
  // Writes the list crash-safe (a temporary renamed over the old file);
  // an empty list removes the file. Throws FileError when it fails, the
  // old file being left as it was.
  void Save(const CString& fileName) const;

  bool Contains(std::string_view phrase) const;
  // False when phrase was there already or cannot be kept.
  bool Add(const CString& phrase);
  // False when phrase was not there.
  bool Remove(const CString& phrase);
  bool empty() const { return phrases_.empty(); }
  // In the order they were added.
  const std::vector<CString>& phrases() const { return phrases_; }

 private:
  std::vector<CString> phrases_;
  std::unordered_set<std::string> set_;
  int loadError_ = 0;
};

#endif  // VAZ_STORAGE_REFUSED_PHRASES_H_
