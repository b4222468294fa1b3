// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_BASE_BACKUP_FILES_H_
#define VAZ_BASE_BACKUP_FILES_H_

#include <filesystem>
#include <string>

#include "base/file_io.h"

// The numbered backups of a file: "<file>.1" the newest, then "<file>.2"
// and on. Each keeps the file's owner, group and mode, as a second link to
// the old file or as a copy of it.

// "<path>.<n>".
std::filesystem::path BackupName(const std::filesystem::path& path, int n);

// Keeps the file at path as backup 1, the backups 1 .. keep-1 moving up by
// one and backup keep dropped. byLink: by a hard link to the file (for a
// file about to be replaced by a rename), falling back to a copy where the
// file system has no links; otherwise by a copy (for a file about to be
// written in place). kImpossible, with error set, when neither could be
// made.
BackupResult KeepBackup(const std::filesystem::path& path, int keep,
                        bool byLink, int& error);

// Copies the regular file from to the new file to (which must not exist),
// with from's owner (where it may be given), group and mode, synced. errno
// on failure, with nothing left at to; 0 when done.
int CopyKeepingOwner(const std::filesystem::path& from,
                     const std::filesystem::path& to);

// Puts backup n of path back in its place (path through its symbolic links,
// where saves keep the backups): path becomes what backup n was,
// and the file at path until now becomes backup 1, the backups 1 .. n-1
// moving up by one; the others stay. Done by renames, so neither file is
// copied or changed. errno on failure (ENOENT: there is no backup n), 0
// when done.
int RestoreBackup(const std::filesystem::path& path, int n);

#endif  // VAZ_BASE_BACKUP_FILES_H_
