// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/codepage.h"
#include "base/file_error.h"

namespace {

// An empty HOME counts as unset; the user's passwd entry comes next, then the root folder.
std::filesystem::path HomeDir() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') return home;
  if (const passwd* entry = ::getpwuid(::getuid())) return entry->pw_dir;
  return "/";
}

// An XDG base folder: the variable when it names an absolute path (relative
// ones are to be ignored), else the folder under the home directory.
std::filesystem::path XdgDir(const char* variable, const char* underHome) {
  const char* value = std::getenv(variable);
  if (value != nullptr && value[0] == '/') return value;
  return HomeDir() / underHome;
}

}  // namespace

bool MakePrivateFolders(const std::filesystem::path& dir, std::string* error) {
  std::error_code ec;
  if (dir.empty() || std::filesystem::is_directory(dir, ec)) return true;
  if (!MakePrivateFolders(dir.parent_path(), error)) return false;
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    if (error) *error = dir.string() + ": " + ErrnoText(errno);
    return false;
  }
  return true;
}

std::filesystem::path ProfilePath() {
  return XdgDir("XDG_CONFIG_HOME", ".config") / "vaz" / "vaz.INI";
}

std::filesystem::path DataDir() {
  return XdgDir("XDG_DATA_HOME", ".local/share") / "vaz";
}

bool EnterDataDir(std::string* error) {
  const std::filesystem::path dir = DataDir();
  if (!MakePrivateFolders(dir, error)) return false;
  if (::chdir(dir.c_str()) != 0) {
    if (error) *error = dir.string() + ": " + ErrnoText(errno);
    return false;
  }
  // Files are named by the folder's path, not by the working directory,
  // which would go on meaning the old folder should this one be removed
  // and made again while the program runs.
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(dir, ec);
  SetFolderOfRelativeNames(ec ? dir : absolute);
  return true;
}
