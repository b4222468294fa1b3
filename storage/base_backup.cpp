// SPDX-License-Identifier: GPL-3.0-or-later
#include "storage/base_backup.h"

#include <sys/stat.h>

#include <string>

#include "base/backup_files.h"
#include "base/codepage.h"
#include "base/file_io.h"
#include "engine/brain.h"
#include "storage/brain_file.h"

std::optional<BaseBackupInfo> DescribeBaseBackup(const CString& fileName, int n,
                                                 uint64_t memoryLimit) {
  BaseBackupInfo info;
  // Beside the file the name leads to, where the saves put them.
  info.fileName =
      Utf8ToCp1251(BackupName(WriteTarget(ToFsPath(fileName)), n).string());
  struct stat file {};
  if (::stat(ToFsPath(info.fileName).c_str(), &file) != 0 ||
      !S_ISREG(file.st_mode)) {
    return std::nullopt;
  }
  info.modified = file.st_mtime;
  // Counted as a load counts them, so the number is the one the count line
  // shows once the backup is back.
  CBrain backup;
  if (!LoadBase(backup, info.fileName, memoryLimit).loaded())
    return std::nullopt;
  info.records = backup.recordCount;
  return info;
}
