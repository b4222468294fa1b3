#include "transcript/chat_log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "base/codepage.h"
#include "base/file_error.h"
#include "base/file_io.h"

void AppendChatLog(const CString& fileName, const CChatBoard& board) {
  std::string bytes;
  for (int i = 0; i < board.lineCount; ++i) {
    bytes += board.lines[static_cast<size_t>(i)].text;
    bytes += "\r\n";
  }

  // O_NONBLOCK: a FIFO with no reader fails the open at once (ENXIO)
  // instead of holding the exit for ever; the regular-file check below
  // refuses one that has a reader, and devices.
  FileDescriptor file(::open(
      ToFsPath(fileName).c_str(),
      O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK, 0666));
  if (!file.is_open()) {
    throw FileError::FromErrno("open", fileName);
  }
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) {
    throw FileError::FromErrno("open", fileName);
  }
  if (!S_ISREG(info.st_mode)) {
    throw FileError("open", Cp1251ToUtf8(fileName), "not a regular file");
  }

  // Another run appending at the same moment waits, so that the length
  // taken here stays the end of the log until this append is done.
  while (::flock(file.get(), LOCK_EX) != 0) {
    if (errno != EINTR) throw FileError::FromErrno("lock", fileName);
  }
  if (::fstat(file.get(), &info) != 0) {
    throw FileError::FromErrno("open", fileName);
  }
  // An append lands whole or not at all: a full disk must not leave a cut
  // last line for the next run to continue on.
  if (!WriteAll(file.get(), bytes)) {
    const int error = errno;
    while (::ftruncate(file.get(), info.st_size) != 0 && errno == EINTR) {
    }
    throw FileError::FromErrno("write", fileName, error);
  }
  if (file.Close() != 0) {
    throw FileError::FromErrno("close", fileName);
  }
}
