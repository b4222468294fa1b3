// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_STORAGE_BASE_BACKUP_H_
#define VAZ_STORAGE_BASE_BACKUP_H_

#include <cstdint>
#include <ctime>
#include <optional>

#include "base/cstring.h"

// What a numbered backup of a knowledge base holds, for the user to choose
// it by: when it was written and how many records it has.
struct BaseBackupInfo {
  CString fileName;  // "<base>.<n>", beside the file the base's links lead to
  std::time_t modified = 0;
  int records = 0;
};

// Backup n of the base fileName, read within memoryLimit; nullopt when there
// is no such backup or it cannot be read.
std::optional<BaseBackupInfo> DescribeBaseBackup(const CString& fileName, int n,
                                                 uint64_t memoryLimit);

#endif  // VAZ_STORAGE_BASE_BACKUP_H_
