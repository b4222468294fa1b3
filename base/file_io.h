#ifndef VAZ_BASE_FILE_IO_H_
#define VAZ_BASE_FILE_IO_H_

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// Whole-file reads and crash-safe whole-file writes, shared by the
// knowledge base and the profile, and the descriptor helpers beneath them.

// Owns one file descriptor and closes it on every path out, errors included.
class FileDescriptor {
 public:
  // fd may be negative (a failed open); then nothing is closed.
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor();

  int get() const { return fd_; }
  bool is_open() const { return fd_ >= 0; }
  // Closes now, so that a failure of the final flush can be reported: the
  // result of close(2), errno set on failure. Afterwards the object owns
  // nothing.
  int Close();

 private:
  int fd_;
};

// Writes all of bytes to fd, going on after short writes and interrupted
// calls. False on the first failed write, with errno telling why.
bool WriteAll(int fd, std::string_view bytes);

// Reads the whole file into content. False when it cannot be opened or read;
// anything but a regular file counts as a file that cannot be opened, so a
// FIFO or a device in a file's place can neither hang nor flood a load.
bool ReadRegularFile(const std::filesystem::path& path, std::string& content);

struct WriteFailure {
  const char* operation;  // "create", "write" or "rename"
  int error;              // errno
};

// Writes bytes to a temporary file beside path, syncs it and renames it over
// path, so a crash or a full disk part-way leaves the old file whole. The new
// file gets mode, or stays readable by its owner only when mode is empty. On
// failure the temporary is removed and the failed step is returned.
std::optional<WriteFailure> WriteFileAtomically(const std::filesystem::path& path,
                                                std::string_view bytes,
                                                std::optional<mode_t> mode);

#endif  // VAZ_BASE_FILE_IO_H_
