#include "transcript/chat_log.h"

#include <fcntl.h>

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

  // O_APPEND puts every write at the end, even if another run appends to
  // the same log at the same time.
  FileDescriptor file(::open(ToFsPath(fileName).c_str(),
                             O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666));
  if (!file.is_open()) {
    throw FileError::FromErrno("open", fileName);
  }

  if (!WriteAll(file.get(), bytes)) {
    throw FileError::FromErrno("write", fileName);
  }
  if (file.Close() != 0) {
    throw FileError::FromErrno("close", fileName);
  }
}
