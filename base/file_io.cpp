#include "base/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

FileDescriptor::~FileDescriptor() {
  if (fd_ >= 0) ::close(fd_);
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

bool ReadRegularFile(const std::filesystem::path& path, std::string& content) {
  // O_NONBLOCK: a FIFO must not block the open until a writer comes.
  const FileDescriptor file(
      ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!file.is_open()) return false;
  struct stat info {};
  if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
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
        ::read(file.get(), content.data() + used, content.size() - used);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (got == 0) break;
    used += static_cast<size_t>(got);
  }
  content.resize(used);
  return true;
}

std::optional<WriteFailure> WriteFileAtomically(const std::filesystem::path& path,
                                                std::string_view bytes,
                                                std::optional<mode_t> mode) {
  std::string temp = path.string() + ".tmp-XXXXXX";
  // mkostemp creates the file for its owner only.
  FileDescriptor file(::mkostemp(temp.data(), O_CLOEXEC));
  if (!file.is_open()) return WriteFailure{"create", errno};

  // The error is taken before the unlink can change errno.
  auto fail = [&](const char* operation, int error) {
    ::unlink(temp.c_str());
    return WriteFailure{operation, error};
  };
  if (mode && ::fchmod(file.get(), *mode) != 0) return fail("create", errno);
  if (!WriteAll(file.get(), bytes)) return fail("write", errno);
  if (::fsync(file.get()) != 0) return fail("write", errno);
  if (file.Close() != 0) return fail("write", errno);
  if (::rename(temp.c_str(), path.c_str()) != 0) return fail("rename", errno);
  return std::nullopt;
}
