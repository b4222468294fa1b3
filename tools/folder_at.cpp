// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/folder_at.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

namespace {

// Opens, compares, replaces and moves files by name relative to a folder descriptor the caller
// keeps open. OpenFileAt is the common way in for reading, used by the comparison and by the copy
// of a move across file systems. New content is written to a file created exclusively; a
// replacement gets its real name by a rename only once it is complete.
constexpr char kTempMark[] = ".tmp-";

// Names in folder that a replacement of name left behind.
std::vector<std::string> TemporariesOf(int folder, const std::string& name) {
  std::vector<std::string> found;
  // closedir closes the descriptor it was given, so the listing works on a duplicate and the
  // caller's folder stays open.
  const int fd = ::dup(folder);
  if (fd < 0) return found;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return found;
  }
  // The process id is left out, so for "a.txt" this finds "a.txt.tmp-42" from an earlier process
  // as well as our own.
  const std::string prefix = name + kTempMark;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view entryName(entry->d_name);
    if (entryName.starts_with(prefix)) found.emplace_back(entryName);
  }
  ::closedir(dir);
  return found;
}

}  // namespace

EntryKind KindAt(int folder, const std::string& name) {
  struct stat info {};
  // Any failed lookup is reported as kMissing, whatever errno says.
  if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return EntryKind::kMissing;
  }
  if (S_ISLNK(info.st_mode)) return EntryKind::kLink;
  if (S_ISREG(info.st_mode)) return EntryKind::kFile;
  if (S_ISDIR(info.st_mode)) return EntryKind::kFolder;
  return EntryKind::kOther;
}

FileDescriptor OpenFolderAt(int folder, const std::filesystem::path& path,
                            bool create) {
  constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
  if (path.is_absolute()) {
    std::error_code ignored;
    // An error here is not examined: if the folder is not there afterwards, the open below fails.
    if (create) std::filesystem::create_directories(path, ignored);
    return FileDescriptor(::open(path.c_str(), kFlags));
  }
  // The walk replaces and closes its descriptor at each step, so it starts from a duplicate. A
  // path of "." returns that duplicate.
  FileDescriptor at(::dup(folder));
  for (const std::filesystem::path& part : path) {
    if (part.empty() || part == ".") continue;
    if (!at.is_open()) break;
    const std::string name = part.string();
    // An existing name is accepted here; if it is a file or a link, the openat below refuses it.
    if (create && ::mkdirat(at.get(), name.c_str(), 0755) != 0 &&
        errno != EEXIST) {
      return FileDescriptor(-1);
    }
    at = FileDescriptor(::openat(at.get(), name.c_str(), kFlags | O_NOFOLLOW));
  }
  return at;
}

FileDescriptor OpenFileAt(int folder, const std::string& name, uint64_t& size) {
  // Without O_NONBLOCK, opening a FIFO for reading would wait until someone opened it for writing.
  FileDescriptor file(::openat(folder, name.c_str(),
                               O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!file.is_open()) return file;
  struct stat info {};
  // The open descriptor is examined, not the name, so the kind and size belong to the very file
  // that will be read.
  if (::fstat(file.get(), &info) != 0) return FileDescriptor(-1);
  if (!S_ISREG(info.st_mode)) {
    errno = EINVAL;
    return FileDescriptor(-1);
  }
  size = static_cast<uint64_t>(info.st_size);
  return file;
}

bool SameContentAt(int folder, const std::string& name,
                   std::string_view content) {
  uint64_t size = 0;
  FileDescriptor file = OpenFileAt(folder, name, size);
  // Different lengths settle the answer without reading; an empty file matches empty content at
  // once.
  if (!file.is_open() || size != content.size()) return false;
  std::string piece(1 << 20, '\0');
  for (size_t at = 0; at < content.size();) {
    const ssize_t n = ::read(file.get(), piece.data(), piece.size());
    if (n < 0 && errno == EINTR) continue;
    // A read of 0 here means the file became shorter after its size was taken.
    if (n <= 0 || at + static_cast<size_t>(n) > content.size() ||
        content.substr(at, static_cast<size_t>(n)) !=
            std::string_view(piece.data(), static_cast<size_t>(n))) {
      return false;
    }
    at += static_cast<size_t>(n);
  }
  return true;
}

bool ReplaceFileAt(int folder, const std::string& name,
                   std::string_view content, mode_t mode) {
  for (const std::string& stale : TemporariesOf(folder, name)) {
    ::unlinkat(folder, stale.c_str(), 0);
  }
  const std::string temporary = name + kTempMark + std::to_string(::getpid());
  FileDescriptor file(
      ::openat(folder, temporary.c_str(),
               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (!file.is_open()) return false;
  // The mode given to openat is cut by the umask (0666 under 022 becomes 0644), so fchmod sets it
  // in full. The data is synced before the rename, so that the name does not come to stand for
  // unwritten content after a crash.
  bool done = ::fchmod(file.get(), mode) == 0 &&
              WriteAll(file.get(), content) && ::fsync(file.get()) == 0;
  if (done) done = file.Close() == 0;
  if (done)
    done = ::renameat(folder, temporary.c_str(), folder, name.c_str()) == 0;
  if (!done) {
    // unlinkat may change errno, and the caller needs the first error.
    const int error = errno;
    ::unlinkat(folder, temporary.c_str(), 0);
    errno = error;
    return false;
  }
  ::fsync(folder);
  return true;
}

bool MoveAsideAt(int from, const std::string& name, int to,
                 const std::string& target, std::string& placed) {
  placed = target;
  // With "old" and "old.1" taken, the loop stops at "old.2".
  for (int n = 1; KindAt(to, placed) != EntryKind::kMissing; ++n) {
    placed = target + "." + std::to_string(n);
  }
  // RENAME_NOREPLACE would close the gap between the look and the move, but
  // not every file system has it; the folder's lock keeps other builds out.
  if (::renameat(from, name.c_str(), to, placed.c_str()) == 0) return true;
  // Only a move between file systems goes on to the copy, which OpenFileAt limits to regular
  // files.
  if (errno != EXDEV) return false;
  uint64_t size = 0;
  FileDescriptor source = OpenFileAt(from, name, size);
  if (!source.is_open()) return false;
  FileDescriptor copy(
      ::openat(to, placed.c_str(),
               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!copy.is_open()) return false;
  std::string piece(1 << 20, '\0');
  for (;;) {
    const ssize_t n = ::read(source.get(), piece.data(), piece.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    if (!WriteAll(copy.get(),
                  std::string_view(piece.data(), static_cast<size_t>(n)))) {
      return false;
    }
  }
  // The source is removed only after the copy has been written and closed without error.
  if (copy.Close() != 0) return false;
  return ::unlinkat(from, name.c_str(), 0) == 0;
}
