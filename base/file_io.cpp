// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <utility>

#include "base/backup_files.h"

FileDescriptor::~FileDescriptor() {
  if (fd_ >= 0) ::close(fd_);
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

int FileDescriptor::Close() {
  const int result = ::close(fd_);
  fd_ = -1;
  return result;
}

bool CopyBytes(int from, int to, uint64_t& copied) {
  copied = 0;
  for (;;) {
    const ssize_t moved =
        ::copy_file_range(from, nullptr, to, nullptr, size_t{1} << 30, 0);
    if (moved < 0 && errno == EINTR) continue;
    if (moved < 0) break;  // not on this file system: copied by hand below
    if (moved == 0) return true;
    copied += static_cast<uint64_t>(moved);
  }
  if (copied != 0) return false;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = ::read(from, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    if (!WriteAll(to, std::string_view(buffer, static_cast<size_t>(got)))) {
      return false;
    }
    copied += static_cast<uint64_t>(got);
  }
}

bool WriteAll(int fd, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(put);
  }
  return true;
}

bool ReadAllAt(int fd, uint64_t at, std::span<char> to) {
  size_t done = 0;
  while (done < to.size()) {
    const ssize_t got =
        ::pread(fd, to.data() + done, to.size() - done, static_cast<off_t>(at + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<size_t>(got);
  }
  return true;
}

bool FileAppender::Append(std::string_view bytes) {
  if (error_ != 0) return false;
  if (!WriteAll(fd_, bytes)) {
    error_ = errno;
    return false;
  }
  // Without this the pages would wait in memory for the final fsync, which
  // would then write the whole file while the caller does nothing else.
  // Only a hint: the fsync reports what fails.
  if (!bytes.empty()) {
    ::sync_file_range(fd_, static_cast<off_t>(written_),
                      static_cast<off_t>(bytes.size()), SYNC_FILE_RANGE_WRITE);
  }
  written_ += bytes.size();
  return true;
}

std::filesystem::path WriteTarget(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::path target = std::filesystem::weakly_canonical(path, error);
  return error ? path : target;
}

FileIdentity IdentityOf(const struct stat& info) {
  FileIdentity identity;
  identity.device = info.st_dev;
  identity.inode = info.st_ino;
  identity.size = static_cast<int64_t>(info.st_size);
  identity.modifiedNs = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 +
                        info.st_mtim.tv_nsec;
  return identity;
}

std::optional<FileIdentity> IdentityOf(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return IdentityOf(info);
}

ReadStatus OpenRegularFile(const std::filesystem::path& path, uint64_t maxBytes,
                           FileDescriptor& file, uint64_t& size, int& error,
                           FileIdentity* identity) {
  // O_NONBLOCK: a FIFO must not block the open until a writer comes.
  file = FileDescriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!file.is_open()) {
    error = errno;
    // ENOTDIR: a file stands where a folder of the path should, so there
    // is no such file either.
    return error == ENOENT || error == ENOTDIR ? ReadStatus::kMissing
                                               : ReadStatus::kCannotRead;
  }
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) {
    error = errno;
    return ReadStatus::kCannotRead;
  }
  if (!S_ISREG(info.st_mode)) {
    error = EINVAL;
    return ReadStatus::kCannotRead;
  }
  size = static_cast<uint64_t>(info.st_size);
  if (identity != nullptr) *identity = IdentityOf(info);
  if (size > maxBytes) {
    error = EFBIG;
    return ReadStatus::kTooLarge;
  }
  return ReadStatus::kRead;
}

bool ReadRegularFile(const std::filesystem::path& path, std::string& content) {
  int error = 0;
  return ReadRegularFile(path, content, UINT64_MAX, error) == ReadStatus::kRead;
}

ReadStatus ReadRegularFile(const std::filesystem::path& path,
                           std::string& content, uint64_t maxBytes,
                           int& error) {
  FileDescriptor file(-1);
  uint64_t size = 0;
  const ReadStatus opened = OpenRegularFile(path, maxBytes, file, size, error);
  if (opened != ReadStatus::kRead) return opened;
  std::string bytes;
  // The size is a hint only: read on to the end in case the file grew, but
  // never beyond maxBytes.
  bytes.resize(size > 0 ? static_cast<size_t>(size) + 1 : 4096);
  size_t used = 0;
  for (;;) {
    if (used == bytes.size()) {
      if (used > maxBytes) {
        error = EFBIG;
        return ReadStatus::kTooLarge;
      }
      bytes.resize(bytes.size() * 2);
    }
    const ssize_t got =
        ::read(file.get(), bytes.data() + used, bytes.size() - used);
    if (got < 0) {
      if (errno == EINTR) continue;
      error = errno;
      return ReadStatus::kCannotRead;
    }
    if (got == 0) break;
    used += static_cast<size_t>(got);
  }
  if (used > maxBytes) {
    error = EFBIG;
    return ReadStatus::kTooLarge;
  }
  bytes.resize(used);
  content = std::move(bytes);
  return ReadStatus::kRead;
}

namespace {

// mkstemp's six replacement characters.
bool IsTempSuffix(std::string_view suffix) {
  if (suffix.size() != 6) return false;
  for (char c : suffix) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                    (c >= '0' && c <= '9');
    if (!ok) return false;
  }
  return true;
}

// Removes "<name>.tmp-XXXXXX" files in folder that a run killed mid-write
// left behind. A writer holds its temporary locked from creation to rename,
// so one that can be locked here is no one's; a file of the pattern that is
// not a plain file, or that changes under us, is left alone. Failures are
// ignored: this is tidying, not the save.
void RemoveStaleTemporaries(const std::string& folder, const std::string& name) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  const std::string prefix = name + ".tmp-";
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view entryName(entry->d_name);
    if (entryName.substr(0, prefix.size()) != prefix ||
        !IsTempSuffix(entryName.substr(std::min(prefix.size(), entryName.size())))) {
      continue;
    }
    const int dirFd = ::dirfd(dir);
    const FileDescriptor stale(::openat(
        dirFd, entry->d_name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!stale.is_open()) continue;
    struct stat opened {};
    if (::fstat(stale.get(), &opened) != 0 || !S_ISREG(opened.st_mode)) {
      continue;
    }
    if (::flock(stale.get(), LOCK_EX | LOCK_NB) != 0) continue;
    // The name must still be the file that was locked: it may have been
    // renamed into place and replaced meanwhile.
    struct stat named {};
    if (::fstatat(dirFd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        named.st_dev != opened.st_dev || named.st_ino != opened.st_ino) {
      continue;
    }
    ::unlinkat(dirFd, entry->d_name, 0);
  }
  ::closedir(dir);
}

// Makes a rename in folder durable. Some file systems cannot sync a folder
// (EINVAL); they give no stronger promise to keep.
int SyncFolder(const std::string& folder) {
  const FileDescriptor dir(
      ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.is_open()) return 0;
  if (::fsync(dir.get()) != 0 && errno != EINVAL && errno != EROFS) {
    return errno;
  }
  return 0;
}

}  // namespace

namespace {

// A temporary beside target, locked from its creation to its rename. The
// lock is taken just after mkostemp creates the file; a tidying run that
// removed it in between leaves the name pointing elsewhere or nowhere, and
// a fresh temporary is made. errno on failure, with no temporary left.
int MakeTemporary(const std::string& target, std::string& temp,
                  FileDescriptor& file) {
  for (int attempt = 0;; ++attempt) {
    temp = target + ".tmp-XXXXXX";
    // mkostemp creates the file for its owner only.
    FileDescriptor made(::mkostemp(temp.data(), O_CLOEXEC));
    if (!made.is_open()) return errno;
    if (::flock(made.get(), LOCK_EX) != 0) {
      const int error = errno;
      ::unlink(temp.c_str());
      return error;
    }
    struct stat opened {};
    struct stat named {};
    if (::fstat(made.get(), &opened) == 0 &&
        ::lstat(temp.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
        opened.st_ino == named.st_ino) {
      file = std::move(made);
      return 0;
    }
    if (attempt == 10) return EEXIST;
  }
}

// Gives the new file the old one's owner, group and mode (the mode last:
// a change of owner clears the set-id bits). False when the owner or group
// cannot be given, as a user who is not root cannot give a file away.
bool TakeOwnerAndMode(int fd, const struct stat& old, mode_t mode) {
  struct stat made {};
  if (::fstat(fd, &made) != 0) return false;
  if ((made.st_uid != old.st_uid || made.st_gid != old.st_gid) &&
      ::fchown(fd, old.st_uid, old.st_gid) != 0) {
    return false;
  }
  return ::fchmod(fd, mode) == 0;
}

// The reasons a temporary beside the file cannot be made that a write in
// place does not share.
bool RenameCannotBeUsed(int error) {
  return error == EACCES || error == EPERM || error == ENAMETOOLONG;
}

// The write in place: the new content is made whole in memory first (a
// failing or throwing produce leaves the file untouched), then beforeWrite
// runs (the backup), then the content is written over the old from its
// start and the file cut to its length.
std::optional<WriteFailure> WriteInPlace(
    const std::string& target, bool exists, mode_t newMode,
    const std::function<void(FileAppender&)>& produce,
    const std::function<void()>& beforeWrite, SaveReport& report) {
  const FileDescriptor staged(::memfd_create("vaz-save", MFD_CLOEXEC));
  if (!staged.is_open()) return WriteFailure{"write", errno};
  FileAppender appender(staged.get());
  produce(appender);
  if (appender.error() != 0) return WriteFailure{"write", appender.error()};
  beforeWrite();

  const int flags = O_WRONLY | O_CLOEXEC | (exists ? 0 : O_CREAT | O_EXCL);
  FileDescriptor file(::open(target.c_str(), flags, newMode));
  if (!file.is_open()) return WriteFailure{exists ? "write" : "create", errno};
  if (::lseek(staged.get(), 0, SEEK_SET) != 0)
    return WriteFailure{"write", errno};
  uint64_t copied = 0;
  if (!CopyBytes(staged.get(), file.get(), copied) ||
      copied != appender.size()) {
    return WriteFailure{"write", errno != 0 ? errno : EIO};
  }
  if (::ftruncate(file.get(), static_cast<off_t>(copied)) != 0 ||
      ::fsync(file.get()) != 0) {
    return WriteFailure{"write", errno};
  }
  struct stat info {};
  if (::fstat(file.get(), &info) == 0) report.written = IdentityOf(info);
  if (file.Close() != 0) return WriteFailure{"write", errno};
  report.inPlace = true;
  return std::nullopt;
}

}  // namespace

void RemoveStaleTemporaries(const std::filesystem::path& path) {
  const std::filesystem::path target = WriteTarget(path);
  RemoveStaleTemporaries(
      target.has_parent_path() ? target.parent_path().string() : ".",
      target.filename().string());
}

std::optional<WriteFailure> WriteFileAtomically(
    const std::filesystem::path& path, std::string_view bytes,
    std::optional<mode_t> mode) {
  return WriteFileAtomically(
      path, [bytes](FileAppender& file) { file.Append(bytes); }, mode);
}

std::optional<WriteFailure> WriteFileAtomically(
    const std::filesystem::path& path,
    const std::function<void(FileAppender&)>& produce,
    std::optional<mode_t> mode) {
  SaveOptions options;
  options.mode = mode;
  return SaveFile(path, produce, options);
}

std::optional<WriteFailure> SaveFile(
    const std::filesystem::path& path,
    const std::function<void(FileAppender&)>& produce,
    const SaveOptions& options, SaveReport* report) {
  SaveReport ignored;
  SaveReport& done = report != nullptr ? *report : ignored;
  done = SaveReport();
  const std::string target = WriteTarget(path).string();
  const std::string folder =
      std::filesystem::path(target).has_parent_path()
          ? std::filesystem::path(target).parent_path().string()
          : ".";
  RemoveStaleTemporaries(folder,
                         std::filesystem::path(target).filename().string());
  const mode_t newMode =
      options.mode.value_or(options.newFileMode.value_or(0600));

  struct stat old {};
  const bool exists = ::stat(target.c_str(), &old) == 0;
  // A rename would part the other names of the file from its new content.
  bool inPlace = exists && S_ISREG(old.st_mode) && old.st_nlink > 1;
  std::string temp;
  FileDescriptor file(-1);
  if (!inPlace) {
    if (const int error = MakeTemporary(target, temp, file)) {
      // Only a plain file is written into: a FIFO or a device in its place
      // could hang the save or take the bytes elsewhere.
      const bool writable =
          exists ? S_ISREG(old.st_mode) : error == ENAMETOOLONG;
      if (!RenameCannotBeUsed(error) || !writable) {
        return WriteFailure{"create", error};
      }
      inPlace = true;
    }
  }
  const mode_t keptMode = options.mode.value_or(old.st_mode & 07777);
  if (!inPlace && exists && S_ISREG(old.st_mode) &&
      !TakeOwnerAndMode(file.get(), old, keptMode)) {
    // The new file would change hands: the old one is written instead.
    ::unlink(temp.c_str());
    file = FileDescriptor(-1);
    inPlace = true;
  }
  auto keepOld = [&](bool byLink) {
    if (options.backups <= 0) return;
    done.backup =
        exists ? KeepBackup(target, options.backups, byLink, done.backupError)
               : BackupResult::kNoOldFile;
  };
  if (inPlace) {
    return WriteInPlace(
        target, exists, newMode, produce, [&] { keepOld(false); }, done);
  }

  // The error is taken before the unlink can change errno.
  auto fail = [&](const char* operation, int error) {
    ::unlink(temp.c_str());
    return WriteFailure{operation, error};
  };
  if ((!exists || !S_ISREG(old.st_mode)) &&
      ::fchmod(file.get(), newMode) != 0) {
    return fail("create", errno);
  }
  FileAppender appender(file.get());
  try {
    produce(appender);
  } catch (...) {
    ::unlink(temp.c_str());
    throw;
  }
  if (appender.error() != 0) return fail("write", appender.error());
  if (::fsync(file.get()) != 0) return fail("write", errno);
  struct stat written {};
  if (::fstat(file.get(), &written) == 0) done.written = IdentityOf(written);
  // The old file stays under its backup name by a second link, made only
  // now that the new file is whole.
  keepOld(true);
  // Renamed while still open and locked, so that no tidying run can take
  // it for a stale one before it is in place.
  if (::rename(temp.c_str(), target.c_str()) != 0) return fail("rename", errno);
  if (file.Close() != 0) return WriteFailure{"write", errno};
  if (const int error = SyncFolder(folder)) return WriteFailure{"rename", error};
  return std::nullopt;
}
