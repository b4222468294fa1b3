// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_BASE_FILE_ERROR_H_
#define VAZ_BASE_FILE_ERROR_H_

#include <cerrno>
#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

#include "base/cstring.h"

// How each layer reports a failure.
//
// - An expected miss gives false and the caller that talks to the user adds
//   a status line: a file that cannot be opened or read (LoadFromFile, the
//   update merge's read, IniFile::Load), a server that cannot be reached or
//   a transfer that fails (FtpClient, whose false becomes a line in the
//   exchange log). Nothing is thrown for these.
// - A file the user's command creates, writes, renames or removes and that
//   fails throws FileError: the knowledge base (storage/), the chat log
//   (transcript/), the export and the downloaded update files (exchange/).
//   No layer below ui/ catches it except the exit steps (app/), which
//   attempt every step and return one message per failure. In the window
//   it ends that one handler and is shown in an error box (ui/guard.h); the
//   program runs on.
// - engine/ touches no files and throws nothing; unwanted inputs get fixed
//   replies instead.
// - The profile (settings/) is a courtesy write at exit: CAppSettings::Save
//   returns false when the profile was not written, and the exit step goes
//   on without showing it, since the next start reads the previous profile.
// - A missing libcurl handle is std::runtime_error, shown like a FileError.

// Raised when a file cannot be created, written or removed. Opening a file
// for reading never throws: that is an expected miss and gives a false
// result instead. The window's single guard catches this and shows it.
class FileError : public std::runtime_error {
 public:
  // operation: what was attempted ("create", "write", "rename", "remove"...);
  // fileName: as the user named it (UTF-8); reason: the system's words;
  // error: the errno value behind them, 0 when there is none. what() is the
  // Russian sentence the user is shown (UTF-8).
  FileError(std::string operation, std::string fileName, std::string reason,
            int error = 0)
      : std::runtime_error(Message(operation, fileName, reason, error)),
        operation_(std::move(operation)),
        fileName_(std::move(fileName)),
        reason_(std::move(reason)),
        error_(error) {}

  // The usual way to raise one: fileName as the settings name it
  // (Windows-1251), error an errno value whose system text is the reason.
  static FileError FromErrno(std::string operation, const CString& fileName,
                             int error = errno);

  const std::string& operation() const { return operation_; }
  const std::string& fileName() const { return fileName_; }
  const std::string& reason() const { return reason_; }
  int error() const { return error_; }

 private:
  // "Не удалось создать файл "name": <reason>", the reason in Russian for
  // the common errno values and the system's text otherwise.
  static std::string Message(const std::string& operation,
                             const std::string& fileName,
                             const std::string& reason, int error);

  std::string operation_;
  std::string fileName_;
  std::string reason_;
  int error_ = 0;
};

// The Russian text of an errno value, or "" when there is none of our own.
const char* RussianErrorText(int error);
// What the programs tell the user of an errno value: its Russian text, or
// the system's own words for the rare ones without.
std::string ErrnoText(int error);
// What the programs tell the user of an exception that ended a step:
// what() (FileError's is Russian already), and Russian words for memory
// that ran out, whose what() is the library's.
std::string ExceptionText(const std::exception& error);

#endif  // VAZ_BASE_FILE_ERROR_H_
