#ifndef VAZ_ENGINE_FILE_IO_H_
#define VAZ_ENGINE_FILE_IO_H_

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// Whole-file reads and crash-safe whole-file writes, shared by the
// knowledge base and the profile.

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

#endif  // VAZ_ENGINE_FILE_IO_H_
