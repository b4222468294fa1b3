// Loading and saving a CBrain as a knowledge base file.

#include "storage/brain_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <system_error>
#include <utility>

#include "base/codepage.h"
#include "base/file_error.h"
#include "base/file_io.h"
#include "engine/brain.h"
#include "storage/base_format.h"
#include "storage/file_bytes.h"

namespace {

// The array a load starts from; a larger base gets its count of records.
constexpr size_t kInitialRecords = 300;

// Permission bits for a new base: what a plain create would give under the
// current umask. umask can only be read by setting it, so it is set back at
// once (no other thread runs while a base is saved).
mode_t NewFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return static_cast<mode_t>(0666 & ~mask);
}

}  // namespace

bool LoadFromFile(CBrain& brain, const CString& fileName) {
  FileBytes content;
  // Reading comes before the records are replaced, so a read that fails
  // half-way leaves the memory as it was, like a file that cannot be opened.
  if (!content.Read(ToFsPath(fileName))) {
    brain.chosenIndex = -1;
    return false;
  }
  brain.baseFileSize = static_cast<int>(content.view().size());
  // The records are replaced from here on; should memory run out on the
  // way, the brain is left empty rather than with a count that does not fit.
  brain.chosenIndex = -1;
  brain.recordCount = 0;
  // The file's bytes are given back as they are decoded.
  const size_t count = base_format::DecodeInto(
      content.view(), brain.records, kInitialRecords, &FileBytes::ReleaseRange,
      &content);
  brain.recordCount = static_cast<int>(count);
  brain.RebuildPictureIndex();
  return true;
}

void SaveToFile(CBrain& brain, const CString& fileName) {
  const std::span<const CPhraseRecord> inUse = brain.RecordsInUse();
  if (inUse.empty()) return;
  // The stream is sized exactly, so it is allocated once and never filled
  // with anything but its bytes.
  const size_t size = base_format::EncodedSize(inUse);
  const auto content = std::make_unique_for_overwrite<char[]>(size);
  base_format::EncodeInto(inUse, content.get());

  // The new base is written beside the old one and renamed over it, so a
  // crash or a full disk part-way leaves the previous base whole. A base
  // reached through a symbolic link is replaced where the link points, so
  // the link stays a link.
  std::error_code resolveError;
  std::string path =
      std::filesystem::weakly_canonical(ToFsPath(fileName), resolveError).string();
  if (resolveError) path = ToFsPath(fileName).string();
  // A replaced base keeps its own permissions, a new one gets the usual ones.
  struct stat old {};
  const mode_t mode = ::stat(path.c_str(), &old) == 0
                          ? static_cast<mode_t>(old.st_mode & 07777)
                          : NewFileMode();
  if (const auto failure = WriteFileAtomically(
          path, std::string_view(content.get(), size), mode)) {
    throw FileError::FromErrno(failure->operation, fileName, failure->error);
  }

  brain.baseFileSize = static_cast<int>(size);
}
