// SPDX-License-Identifier: GPL-3.0-or-later
#include "transcript/chat_log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "base/codepage.h"
#include "base/file_error.h"
#include "base/file_io.h"

namespace {

constexpr char kNotRegular[] = "Это не обычный файл";
constexpr char kLocked[] = "Файл занят другой программой";

// Another run appending at the same moment waits, so that the length
// taken after the lock stays the end of the log until its append is done.
// The wait is bounded: a program that holds the lock and never lets go must
// not keep this one from ending. False once lockWait has passed.
bool LockForAppend(int fd, std::chrono::milliseconds lockWait,
                   const CString& fileName) {
  constexpr auto kStep = std::chrono::milliseconds(20);
  const auto deadline = std::chrono::steady_clock::now() + lockWait;
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) throw FileError::FromErrno("lock", fileName);
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kStep);
  }
}

}  // namespace

void AppendChatLog(const CString& fileName, const CChatBoard& board,
                   std::chrono::milliseconds lockWait) {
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
    throw FileError("open", Cp1251ToUtf8(fileName), kNotRegular);
  }

  if (!LockForAppend(file.get(), lockWait, fileName)) {
    throw FileError("write", Cp1251ToUtf8(fileName), kLocked);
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
