// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_BASE_FILE_IO_H_
#define VAZ_BASE_FILE_IO_H_

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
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

// Reads to.size() bytes of fd from offset at into to, going on after short
// and interrupted reads. False when they are not all there or a read fails.
bool ReadAllAt(int fd, uint64_t at, std::span<char> to);

// Copies the rest of from (from its offset on) to to, at to's offset;
// copied tells how many bytes. False on a failed read or write, errno set.
bool CopyBytes(int from, int to, uint64_t& copied);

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

// Where a write to path lands: the file its symbolic links lead to (path
// itself when that cannot be told). Its backups lie beside that file.
std::filesystem::path WriteTarget(const std::filesystem::path& path);

// Which file a name stood for and as what: two runs, or a run and a tool,
// that write one base tell by it whether the other has written it since.
// A rename over it gives another inode; a write in place another size or
// modification time.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  int64_t size = 0;
  int64_t modifiedNs = 0;  // modification time, in nanoseconds
  bool operator==(const FileIdentity&) const = default;
};
FileIdentity IdentityOf(const struct stat& info);
// The file path names now (symbolic links followed); nullopt when there is
// none (or it cannot be looked at).
std::optional<FileIdentity> IdentityOf(const std::filesystem::path& path);

// The first step of both: opens path for reading without waiting on a FIFO,
// and checks that it is a regular file of at most maxBytes. On kRead, file
// is open and size holds the file's length when opened, and *identity (when
// given) the file as opened.
ReadStatus OpenRegularFile(const std::filesystem::path& path, uint64_t maxBytes,
                           FileDescriptor& file, uint64_t& size, int& error,
                           FileIdentity* identity = nullptr);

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

// How a SaveFile kept the old file: the numbered backups beside it.
enum class BackupResult {
  kNotAsked,    // no backups asked for
  kNoOldFile,   // there was nothing to keep
  kLinked,      // path.1 is the old file itself, by a hard link
  kCopied,      // path.1 is a copy of the old file
  kImpossible,  // neither could be made (error tells why)
};

struct SaveOptions {
  // Permission bits of a file that does not exist yet; empty: readable by
  // its owner only. A file that exists keeps its own, and its owner and
  // group.
  std::optional<mode_t> newFileMode;
  // Set: the permission bits of the file whether it is new or not (files
  // that others must be able to read, whatever they had before).
  std::optional<mode_t> mode;
  // Before the old file is replaced or rewritten it is kept as path.1, the
  // backups before it moving up to path.2 .. path.<backups> (the oldest
  // dropped). 0: no backup.
  int backups = 0;
};

struct SaveReport {
  bool inPlace = false;  // written into the old file, not renamed over it
  BackupResult backup = BackupResult::kNotAsked;
  int backupError = 0;   // errno when the backup was impossible
  FileIdentity written;  // the file as this save left it
};

// Writes the file produce makes, so that nothing a crash, a power cut or a
// full disk interrupts leaves it half-written where that can be helped:
//
// The bytes go to a temporary file beside path, which gets the old file's
// owner, group and mode, is synced, and is renamed over path; the folder is
// then synced. A path through symbolic links is replaced where they point,
// so a link stays a link.
//
// Where a rename could not keep the file as it was (its folder may not be
// written, the temporary's name would be too long, the file has further
// hard links, or its owner cannot be given to a new file), the file is
// written in place instead, after its backup (by copy) when one is asked
// for, so that a write that fails part-way still leaves the old content
// whole in path.1.
//
// On failure the temporary is removed and the failed step is returned. The
// temporary is "<name>.tmp-XXXXXX" and stays locked (flock) until it has
// been renamed; leftovers that no one holds locked are removed first (see
// RemoveStaleTemporaries).
std::optional<WriteFailure> SaveFile(
    const std::filesystem::path& path,
    const std::function<void(FileAppender&)>& produce,
    const SaveOptions& options, SaveReport* report = nullptr);

// Removes the temporaries "<name>.tmp-XXXXXX" beside path that a run killed
// mid-write left behind: only that pattern, only plain files, and only
// those that no run holds locked. Failures are ignored.
void RemoveStaleTemporaries(const std::filesystem::path& path);

// SaveFile of bytes with no backups; the file gets mode, new or not, or,
// when mode is empty, a new one is readable by its owner only and an old
// one keeps its own.
std::optional<WriteFailure> WriteFileAtomically(const std::filesystem::path& path,
                                                std::string_view bytes,
                                                std::optional<mode_t> mode);

// The same, with the bytes made while they are written: produce appends
// them to the new file, and is called once. A failed Append ends in the
// "write" failure whatever produce does after it. Should produce throw,
// the temporary is removed and the exception goes on to the caller.
std::optional<WriteFailure> WriteFileAtomically(
    const std::filesystem::path& path,
    const std::function<void(FileAppender&)>& produce,
    std::optional<mode_t> mode);

#endif  // VAZ_BASE_FILE_IO_H_
