// CBrain's knowledge base file operations.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <span>
#include <string>
#include <system_error>
#include <utility>

#include "engine/brain.h"
#include "engine/codepage.h"
#include "engine/file_error.h"
#include "storage/base_format.h"

namespace {

// The array a load starts from; it grows one record at a time beyond this.
constexpr size_t kInitialRecords = 300;
// Room left in the save stream beyond the last known file size, so that a
// save after a load normally needs no reallocation.
constexpr size_t kStreamSlack = 16384;

[[noreturn]] void ThrowFileError(const char* operation,
                                 const CString& fileName, int error) {
  throw FileError(operation, Cp1251ToUtf8(fileName), std::strerror(error));
}

// Reads the whole file into content. False when it cannot be opened or read;
// anything but a regular file counts as a file that cannot be opened.
bool ReadWholeFile(const std::string& path, std::string& content) {
  // O_NONBLOCK: a FIFO in the base's place must not block the open until a
  // writer comes; it, a folder and an endless device are then refused.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return false;
  }
  content.clear();
  // The size is a hint only: read on to the end in case the file grew.
  content.resize(info.st_size > 0 ? static_cast<size_t>(info.st_size) + 1
                                  : 4096);
  size_t used = 0;
  for (;;) {
    if (used == content.size()) content.resize(content.size() * 2);
    const ssize_t got =
        ::read(fd, content.data() + used, content.size() - used);
    if (got < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return false;
    }
    if (got == 0) break;
    used += static_cast<size_t>(got);
  }
  ::close(fd);
  content.resize(used);
  return true;
}

// Permission bits for a new base: what a plain create would give under the
// current umask. umask can only be read by setting it, so it is set back at
// once (the program has one thread).
mode_t NewFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return static_cast<mode_t>(0666 & ~mask);
}

bool WriteAll(int fd, const std::string& bytes) {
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

}  // namespace

bool CBrain::LoadFromFile(const CString& fileName) {
  std::string content;
  // Reading comes before the records are replaced, so a read that fails
  // half-way leaves the memory as it was, like a file that cannot be opened.
  if (!ReadWholeFile(ToFsPath(fileName).string(), content)) {
    chosenIndex = -1;
    return false;
  }
  baseFileSize = static_cast<int>(content.size());
  base_format::Unscramble(content);
  std::vector<CPhraseRecord> loaded = base_format::DecodePlain(content);
  const size_t count = loaded.size();
  if (loaded.size() < kInitialRecords) loaded.resize(kInitialRecords);
  records = std::move(loaded);
  chosenIndex = -1;
  recordCount = static_cast<int>(count);
  RebuildPictureIndex();
  return true;
}

void CBrain::SaveToFile(const CString& fileName) {
  if (recordCount <= 0) return;
  const size_t count =
      std::min(static_cast<size_t>(recordCount), records.size());
  const std::string content = base_format::EncodeRecords(
      std::span<const CPhraseRecord>(records.data(), count),
      static_cast<size_t>(std::max(baseFileSize, 0)) + kStreamSlack);

  // The new base is written beside the old one and renamed over it, so a
  // crash or a full disk part-way leaves the previous base whole. A base
  // reached through a symbolic link is replaced where the link points, so
  // the link stays a link.
  std::error_code resolveError;
  std::string path =
      std::filesystem::weakly_canonical(ToFsPath(fileName), resolveError).string();
  if (resolveError) path = ToFsPath(fileName).string();
  std::string temp = path + ".tmp-XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) ThrowFileError("create", fileName, errno);

  auto fail = [&](const char* operation, int error, bool open) {
    if (open) ::close(fd);
    ::unlink(temp.c_str());
    ThrowFileError(operation, fileName, error);
  };

  // mkostemp creates the file for its owner only; a replaced base keeps its
  // own permissions, a new one gets the usual ones.
  struct stat old {};
  const mode_t mode = ::stat(path.c_str(), &old) == 0
                          ? static_cast<mode_t>(old.st_mode & 07777)
                          : NewFileMode();
  if (::fchmod(fd, mode) != 0) fail("create", errno, true);
  if (!WriteAll(fd, content)) fail("write", errno, true);
  if (::fsync(fd) != 0) fail("write", errno, true);
  if (::close(fd) != 0) fail("write", errno, false);
  if (::rename(temp.c_str(), path.c_str()) != 0) fail("rename", errno, false);

  baseFileSize = static_cast<int>(content.size());
}
