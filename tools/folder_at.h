// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_TOOLS_FOLDER_AT_H_
#define VAZ_TOOLS_FOLDER_AT_H_

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "base/file_io.h"

// File operations inside a folder held open, for a program that works in a
// folder other people write to (the exchange server's account folder, often
// as another user than theirs). Every name is looked up relative to the
// open folder and no symbolic link is followed, so a link planted where a
// file or folder is expected can neither send a write elsewhere nor move a
// file out of the folder. Failures return false with errno set.

// What a name in a folder is, without following a link.
enum class EntryKind { kMissing, kFile, kFolder, kLink, kOther };
EntryKind KindAt(int folder, const std::string& name);

// Opens the folder path names: an absolute path as it stands (the caller
// chose it), a relative one from folder, one component at a time, none of
// them a link. With create, missing components are made (mode 0755).
FileDescriptor OpenFolderAt(int folder, const std::filesystem::path& path,
                            bool create);

// Opens a regular file for reading; a link, a FIFO or a device is refused
// (ELOOP, EINVAL) without blocking. size gets its length.
FileDescriptor OpenFileAt(int folder, const std::string& name, uint64_t& size);

// Whether the regular file name holds exactly content (read a piece at a
// time).
bool SameContentAt(int folder, const std::string& name,
                   std::string_view content);

// Replaces name with a file of content and mode, through a temporary beside
// it that is renamed over it, so a reader gets the old file or the new one.
// A link in name's place is replaced, never written through. Temporaries of
// name left by a run that was killed are removed first (the caller holds
// the folder's lock).
bool ReplaceFileAt(int folder, const std::string& name,
                   std::string_view content, mode_t mode);

// Moves name from one folder to another, as target or, when that is taken,
// target.1, target.2 ...; never over a file. Across file systems the file is
// copied and removed. The name of the moved entry comes back in placed.
bool MoveAsideAt(int from, const std::string& name, int to,
                 const std::string& target, std::string& placed);

#endif  // VAZ_TOOLS_FOLDER_AT_H_
