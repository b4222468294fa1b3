// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/backup_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace {

// Moves backups 1 .. last-1 up by one, the one at last dropped by the
// rename over it. A missing backup leaves a gap that the next one fills.
// errno of the first failed rename other than a missing file, else 0.
int ShiftBackups(const std::filesystem::path& path, int last) {
  for (int n = last - 1; n >= 1; --n) {
    if (::rename(BackupName(path, n).c_str(),
                 BackupName(path, n + 1).c_str()) != 0 &&
        errno != ENOENT) {
      return errno;
    }
  }
  return 0;
}

}  // namespace

std::filesystem::path BackupName(const std::filesystem::path& path, int n) {
  std::filesystem::path name = path;
  name += "." + std::to_string(n);
  return name;
}

int CopyKeepingOwner(const std::filesystem::path& from,
                     const std::filesystem::path& to) {
  const FileDescriptor source(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (!source.is_open()) return errno;
  struct stat info {};
  if (::fstat(source.get(), &info) != 0) return errno;
  if (!S_ISREG(info.st_mode)) return EINVAL;
  FileDescriptor copy(
      ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!copy.is_open()) return errno;
  auto fail = [&](int error) {
    ::unlink(to.c_str());
    return error;
  };
  // Anyone who could read the file may read its backup, no one else: the
  // owner goes first, the mode after it.
  // A copy that cannot be given away stays this user's, who wrote it.
  const bool given =
      ::fchown(copy.get(), info.st_uid, info.st_gid) == 0 ||
      ::fchown(copy.get(), static_cast<uid_t>(-1), info.st_gid) == 0;
  static_cast<void>(given);
  if (::fchmod(copy.get(), info.st_mode & 07777) != 0) return fail(errno);
  uint64_t copied = 0;
  if (!CopyBytes(source.get(), copy.get(), copied)) return fail(errno);
  if (::fsync(copy.get()) != 0) return fail(errno);
  if (copy.Close() != 0) return fail(errno);
  return 0;
}

BackupResult KeepBackup(const std::filesystem::path& path, int keep,
                        bool byLink, int& error) {
  error = ShiftBackups(path, keep);
  if (error != 0) return BackupResult::kImpossible;
  const std::filesystem::path newest = BackupName(path, 1);
  // Backup 1 may remain when keep is 1, or where a rename above failed.
  if (::unlink(newest.c_str()) != 0 && errno != ENOENT) {
    error = errno;
    return BackupResult::kImpossible;
  }
  if (byLink) {
    if (::link(path.c_str(), newest.c_str()) == 0) return BackupResult::kLinked;
    // Only a file system without hard links makes a copy worth trying.
    if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK &&
        errno != EXDEV) {
      error = errno;
      return BackupResult::kImpossible;
    }
  }
  error = CopyKeepingOwner(path, newest);
  return error == 0 ? BackupResult::kCopied : BackupResult::kImpossible;
}

int RestoreBackup(const std::filesystem::path& name, int n) {
  const std::filesystem::path path = WriteTarget(name);
  const std::filesystem::path chosen = BackupName(path, n);
  struct stat info {};
  if (::lstat(chosen.c_str(), &info) != 0) return errno;
  if (!S_ISREG(info.st_mode)) return EINVAL;
  // The chosen backup steps out of the row under a name of its own, the
  // newer ones move up into its place, the current file becomes backup 1
  // by a second link, and the chosen one is renamed over it: at no moment
  // is the file's name missing, and no backup is lost.
  std::filesystem::path held = path;
  held += ".restoring";
  if (::rename(chosen.c_str(), held.c_str()) != 0) return errno;
  auto undo = [&](int error) {
    ::rename(held.c_str(), chosen.c_str());
    return error;
  };
  if (n > 1) {
    if (const int error = ShiftBackups(path, n)) return undo(error);
  }
  struct stat current {};
  const bool hasCurrent = ::lstat(path.c_str(), &current) == 0;
  if (hasCurrent && ::link(path.c_str(), BackupName(path, 1).c_str()) != 0) {
    const int error = errno;
    // Without links the current file moves to backup 1; the name is then
    // missing only until the rename below.
    if (::rename(path.c_str(), BackupName(path, 1).c_str()) != 0) {
      return undo(error);
    }
  }
  if (::rename(held.c_str(), path.c_str()) != 0) return errno;
  return 0;
}
