// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_STORAGE_FILE_BYTES_H_
#define VAZ_STORAGE_FILE_BYTES_H_

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "base/file_io.h"

class TextArena;

// The whole content of a file in memory, for decoding a base: read into
// memory of its own. It can give back the parts already decoded, so a load
// does not hold the file and all its records at full size at once.
//
// The file is read, never mapped: another program may cut or rewrite a base
// in place while it is loaded (cp over it, a shell's >, a save that writes
// in place where a rename cannot keep the file as it was), and a mapped page
// past the new end stops the process with a signal, losing the run's chat
// log and profile with it. A read only comes back short; the load then goes
// on with the bytes it got.
class FileBytes {
 public:
  FileBytes() = default;
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;
  ~FileBytes();

  // Reads the whole file to its end, as ReadRegularFile does: false when it
  // cannot be opened or read, or is not a regular file.
  bool Read(const std::filesystem::path& path);
  // The same, telling a missing file from one that cannot be read, and
  // refusing a file longer than maxBytes before reading it (or, when it
  // grows while read, as soon as it passes maxBytes). error gets the errno
  // as ReadRegularFile gives it. Nothing is held unless kRead.
  ReadStatus Read(const std::filesystem::path& path, uint64_t maxBytes,
                  int& error);

  // The file as it was opened by the last Read that found it.
  const FileIdentity& identity() const { return identity_; }

  std::string_view view() const { return {data_, size_}; }

  // The bytes [from, to) are not needed any more; their memory goes back to
  // the system (whole pages only; they must not be read again). Safe to
  // call from several threads for ranges that do not overlap.
  void Release(size_t from, size_t to);
  // The same, as a callback for base_format::DecodeInto.
  static void ReleaseRange(void* self, size_t from, size_t to);

  // Gives the memory, which a decode wrote used bytes of texts over
  // (base_format::DecodeOptions::overwritten), to texts, which keeps it for
  // the records that borrow them; nothing is held here after.
  void GiveTo(TextArena& texts, size_t used);

 private:
  void Unmap();

  char* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
  FileIdentity identity_;
};

#endif  // VAZ_STORAGE_FILE_BYTES_H_
