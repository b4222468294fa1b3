#include "base/file_error.h"

#include <cstring>

#include "base/codepage.h"

FileError FileError::FromErrno(std::string operation, const CString& fileName,
                               int error) {
  return FileError(std::move(operation), Cp1251ToUtf8(fileName),
                   std::strerror(error));
}
