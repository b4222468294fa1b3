// SPDX-License-Identifier: GPL-3.0-or-later
#include "storage/refused_phrases.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "base/codepage.h"
#include "base/file_error.h"
#include "base/file_io.h"

// Holds the phrases twice, in a vector for their order and in a set for quick lookup; Load, Add
// and Remove change both together. Load passes each line to Add, so a repeated line keeps its
// first place only. Save writes from the vector, and Load reads the same order back.
CString RefusedPhrases::FileOf(const CString& baseFile) {
  return baseFile + ".refused";
}

bool RefusedPhrases::Load(const CString& fileName) {
  phrases_.clear();
  set_.clear();
  std::string content;
  loadError_ = 0;
  const ReadStatus read =
      ReadRegularFile(ToFsPath(fileName), content, UINT64_MAX, loadError_);
  if (read == ReadStatus::kMissing) return true;
  if (read != ReadStatus::kRead) return false;
  size_t start = 0;
  // For "a\r\n" start ends at 3, the size, so the last line break adds no empty phrase.
  while (start < content.size()) {
    size_t end = content.find('\n', start);
    if (end == std::string::npos) end = content.size();
    size_t cut = end;
    // On a bare LF cut equals start, and the byte before it is not this line's.
    if (cut > start && content[cut - 1] == '\r') --cut;
    Add(content.substr(start, cut - start));
    start = end + 1;
  }
  return true;
}

void RefusedPhrases::Save(const CString& fileName) const {
  const std::filesystem::path path = ToFsPath(fileName);
  if (phrases_.empty()) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
      throw FileError::FromErrno("remove", fileName);
    }
    return;
  }
  std::string content;
  for (const CString& phrase : phrases_) content += phrase + "\r\n";
  // Readable by its owner only, as the base it belongs to is made.
  if (const auto failure = WriteFileAtomically(path, content, std::nullopt)) {
    throw FileError::FromErrno(failure->operation, fileName, failure->error);
  }
}

bool RefusedPhrases::Contains(std::string_view phrase) const {
  return set_.find(std::string(phrase)) != set_.end();
}

bool RefusedPhrases::Add(const CString& phrase) {
  if (phrase.find_first_of("\r\n") != CString::npos) return false;
  if (!set_.insert(phrase).second) return false;
  phrases_.push_back(phrase);
  return true;
}

bool RefusedPhrases::Remove(const CString& phrase) {
  if (set_.erase(phrase) == 0) return false;
  // The set held phrase, so find cannot return end(), which erase must not be given.
  phrases_.erase(std::find(phrases_.begin(), phrases_.end(), phrase));
  return true;
}
