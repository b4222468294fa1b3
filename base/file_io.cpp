#include "base/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <dirent.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>

#include <cerrno>
#include <cstdint>
#include <utility>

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

ReadStatus OpenRegularFile(const std::filesystem::path& path,
                           uint64_t maxBytes, FileDescriptor& file,
                           uint64_t& size, int& error) {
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

// Where a write to path lands: the file its symbolic links lead to.
std::filesystem::path WriteTarget(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::path target = std::filesystem::weakly_canonical(path, error);
  return error ? path : target;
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

std::optional<WriteFailure> WriteFileAtomically(const std::filesystem::path& path,
                                                std::string_view bytes,
                                                std::optional<mode_t> mode) {
  return WriteFileAtomically(
      path, [bytes](FileAppender& file) { file.Append(bytes); }, mode);
}

std::optional<WriteFailure> WriteFileAtomically(
    const std::filesystem::path& path,
    const std::function<void(FileAppender&)>& produce,
    std::optional<mode_t> mode) {
  const std::filesystem::path target = WriteTarget(path);
  const std::string folder =
      target.has_parent_path() ? target.parent_path().string() : ".";
  RemoveStaleTemporaries(folder, target.filename().string());

  std::string temp;
  FileDescriptor file(-1);
  // The lock is taken just after mkostemp creates the file; a tidying run
  // that removed it in between leaves this name pointing elsewhere or
  // nowhere, and a fresh temporary is made.
  for (int attempt = 0;; ++attempt) {
    temp = target.string() + ".tmp-XXXXXX";
    // mkostemp creates the file for its owner only.
    FileDescriptor made(::mkostemp(temp.data(), O_CLOEXEC));
    if (!made.is_open()) return WriteFailure{"create", errno};
    if (::flock(made.get(), LOCK_EX) != 0) {
      const int error = errno;
      ::unlink(temp.c_str());
      return WriteFailure{"create", error};
    }
    struct stat opened {};
    struct stat named {};
    if (::fstat(made.get(), &opened) == 0 &&
        ::lstat(temp.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
        opened.st_ino == named.st_ino) {
      file = std::move(made);
      break;
    }
    if (attempt == 10) return WriteFailure{"create", EEXIST};
  }

  // The error is taken before the unlink can change errno.
  auto fail = [&](const char* operation, int error) {
    ::unlink(temp.c_str());
    return WriteFailure{operation, error};
  };
  if (mode && ::fchmod(file.get(), *mode) != 0) return fail("create", errno);
  FileAppender appender(file.get());
  try {
    produce(appender);
  } catch (...) {
    ::unlink(temp.c_str());
    throw;
  }
  if (appender.error() != 0) return fail("write", appender.error());
  if (::fsync(file.get()) != 0) return fail("write", errno);
  // Renamed while still open and locked, so that no tidying run can take
  // it for a stale one before it is in place.
  if (::rename(temp.c_str(), target.c_str()) != 0) return fail("rename", errno);
  if (file.Close() != 0) return WriteFailure{"write", errno};
  if (const int error = SyncFolder(folder)) return WriteFailure{"rename", error};
  return std::nullopt;
}
