#ifndef VAZ_STORAGE_BRAIN_FILE_H_
#define VAZ_STORAGE_BRAIN_FILE_H_

#include <cstdint>

#include "base/cstring.h"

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
  bool loaded() const { return status == LoadStatus::kLoaded; }
};

// Reads the knowledge base fileName into brain, replacing its records, when
// the file, read, decoded and indexed, fits in memoryLimit bytes beside what
// brain holds until it is replaced. On every other outcome, memory running
// out on the way included (kTooLarge then), the brain stays as it was and
// nothing is half-loaded; a load sets chosenIndex to -1 in any case.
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

#endif  // VAZ_STORAGE_BRAIN_FILE_H_
