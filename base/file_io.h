#ifndef VAZ_BASE_FILE_IO_H_
#define VAZ_BASE_FILE_IO_H_

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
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
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.fd_) {
    other.fd_ = -1;
  }
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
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

enum class ReadStatus {
  kRead,
  kMissing,     // no file of that name (a dangling link, or a file where
                // a folder of the path should be, included)
  kCannotRead,  // there, but not a regular file, or open or read failed
  kTooLarge,    // larger than maxBytes; nothing was read
};

// As above, telling a missing file from one that is there but cannot be
// read, and refusing before reading a file longer than maxBytes. error gets
// the errno of a failed open or read, EINVAL for a file that is not regular
// and EFBIG for one that is too large. content changes only on kRead.
ReadStatus ReadRegularFile(const std::filesystem::path& path,
                           std::string& content, uint64_t maxBytes,
                           int& error);

// The first step of both: opens path for reading without waiting on a FIFO,
// and checks that it is a regular file of at most maxBytes. On kRead, file
// is open and size holds the file's length when opened.
ReadStatus OpenRegularFile(const std::filesystem::path& path,
                           uint64_t maxBytes, FileDescriptor& file,
                           uint64_t& size, int& error);

struct WriteFailure {
  const char* operation;  // "create", "write" or "rename"
  int error;              // errno
};

// The new file of a streamed WriteFileAtomically: its producer appends the
// file's bytes to it in order.
class FileAppender {
 public:
  explicit FileAppender(int fd) : fd_(fd) {}
  FileAppender(const FileAppender&) = delete;
  FileAppender& operator=(const FileAppender&) = delete;

  // Writes bytes behind those before and sets the disk to work on them
  // without waiting for it, so that the sync at the end finds little left
  // to do. False once a write has failed; later calls write nothing.
  bool Append(std::string_view bytes);

  // Bytes appended so far.
  uint64_t size() const { return written_; }
  // errno of the failed write, 0 while none has failed.
  int error() const { return error_; }

 private:
  int fd_;
  int error_ = 0;
  uint64_t written_ = 0;
};

// Writes bytes to a temporary file beside path, syncs it, renames it over
// path and syncs the folder, so a crash, a power cut or a full disk part-way
// leaves the old file whole. A path through symbolic links is replaced where
// they point, so a link stays a link. The new file gets mode, or stays
// readable by its owner only when mode is empty. On failure the temporary is
// removed and the failed step is returned.
//
// The temporary is "<name>.tmp-XXXXXX" and stays locked (flock) until it has
// been renamed. Temporaries of that pattern beside path that no one holds
// locked are left from a run that was killed mid-write; they are removed
// first.
std::optional<WriteFailure> WriteFileAtomically(const std::filesystem::path& path,
                                                std::string_view bytes,
                                                std::optional<mode_t> mode);

// The same, with the bytes made while they are written: produce appends
// them to the temporary, and is called once. A failed Append ends in the
// "write" failure whatever produce does after it. Should produce throw,
// the temporary is removed and the exception goes on to the caller.
std::optional<WriteFailure> WriteFileAtomically(
    const std::filesystem::path& path,
    const std::function<void(FileAppender&)>& produce,
    std::optional<mode_t> mode);

#endif  // VAZ_BASE_FILE_IO_H_
