// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_STORAGE_BRAIN_FILE_H_
#define VAZ_STORAGE_BRAIN_FILE_H_

#include <cstdint>
#include <optional>

#include "base/cstring.h"
#include "base/file_io.h"

class CBrain;

// What a load of a base found.
enum class LoadStatus {
  kLoaded,      // the records were replaced by the file's
  kMissing,     // no file of that name (ReadStatus::kMissing)
  kCannotRead,  // the file is there but could not be opened or read
  kTooLarge,    // the file would need more memory than the limit allows
};

struct LoadResult {
  LoadStatus status;
  int error;  // errno of kCannotRead (EINVAL: not a regular file), else 0
  // The file that was read, as it was opened (kLoaded, and kTooLarge when
  // the file was opened).
  std::optional<FileIdentity> identity;
  bool loaded() const { return status == LoadStatus::kLoaded; }
};

// Reads the knowledge base fileName into brain, replacing its records, when
// the file, read, decoded and indexed, fits in memoryLimit bytes beside what
// brain holds until it is replaced. On every other outcome, memory running
// out on the way included (kTooLarge then), the brain stays as it was and
// nothing is half-loaded; a load sets chosenIndex to -1 in any case. The
// temporaries that a save killed part-way left beside the file, and that no
// run holds, are removed first.
LoadResult LoadBase(CBrain& brain, const CString& fileName,
                    uint64_t memoryLimit);

// LoadBase within what the machine can give (MachineMemoryBytes()); true
// when the records were replaced.
bool LoadFromFile(CBrain& brain, const CString& fileName);

// Writes brain's records 0..recordCount-1 to fileName (nothing at all when
// there are none). Throws FileError when the file cannot be written, and
// when it exists but this user may not write to it in place (a read-only
// base stays as it is, though the folder would allow replacing it); the old
// file is then left intact.
void SaveToFile(CBrain& brain, const CString& fileName);

// The same (SaveFile's way: the file keeps its owner, group and mode, and is
// written in place where a rename cannot keep them), keeping the old file as
// backup 1 of up to backups first (0: none). False when there were no
// records and nothing was written. report tells how the save went as far as
// it got, also when it throws: a backup it made is kept though the write
// failed.
bool SaveBase(CBrain& brain, const CString& fileName, int backups,
              SaveReport& report);

#endif  // VAZ_STORAGE_BRAIN_FILE_H_
