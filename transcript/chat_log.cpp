#include "transcript/chat_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "engine/codepage.h"
#include "engine/file_error.h"

namespace {

// Closes the descriptor on every path out, errors included.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now, so that a failure of the final flush can be reported.
  int Close() {
    const int result = ::close(fd_);
    fd_ = -1;
    return result;
  }

 private:
  int fd_;
};

}  // namespace

void AppendChatLog(const CString& fileName, const CChatBoard& board) {
  std::string bytes;
  for (int i = 0; i < board.lineCount; ++i) {
    bytes += board.lines[static_cast<size_t>(i)].text;
    bytes += "\r\n";
  }

  const std::string shownName = Cp1251ToUtf8(fileName);
  // O_APPEND puts every write at the end, even if another run appends to
  // the same log at the same time.
  FileDescriptor file(::open(ToFsPath(fileName).c_str(),
                             O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666));
  if (file.get() < 0) {
    throw FileError("open", shownName, std::strerror(errno));
  }

  size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n =
        ::write(file.get(), bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw FileError("write", shownName, std::strerror(errno));
    }
    written += static_cast<size_t>(n);
  }
  if (file.Close() != 0) {
    throw FileError("close", shownName, std::strerror(errno));
  }
}
