#ifndef VAZ_BASE_FILE_ERROR_H_
#define VAZ_BASE_FILE_ERROR_H_

#include <cerrno>
#include <stdexcept>
#include <string>
#include <utility>

#include "base/cstring.h"

// Raised when a file cannot be created, written or removed. Opening a file
// for reading never throws: that is an expected miss and gives a false
// result instead. The window's single guard catches this and shows it.
class FileError : public std::runtime_error {
 public:
  // operation: what was attempted ("create", "write", "rename", "remove"...);
  // fileName: as the user named it (UTF-8); reason: the system's words.
  FileError(std::string operation, std::string fileName, std::string reason)
      : std::runtime_error(operation + " \"" + fileName + "\": " + reason),
        operation_(std::move(operation)),
        fileName_(std::move(fileName)),
        reason_(std::move(reason)) {}

  // The usual way to raise one: fileName as the settings name it
  // (Windows-1251), error an errno value whose system text is the reason.
  static FileError FromErrno(std::string operation, const CString& fileName,
                             int error = errno);

  const std::string& operation() const { return operation_; }
  const std::string& fileName() const { return fileName_; }
  const std::string& reason() const { return reason_; }

 private:
  std::string operation_;
  std::string fileName_;
  std::string reason_;
};

#endif  // VAZ_BASE_FILE_ERROR_H_
