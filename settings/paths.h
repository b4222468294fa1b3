// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_SETTINGS_PATHS_H_
#define VAZ_SETTINGS_PATHS_H_

#include <filesystem>
#include <string>

// $XDG_CONFIG_HOME/vaz/vaz.INI, ~/.config/vaz/vaz.INI by default.
std::filesystem::path ProfilePath();
// $XDG_DATA_HOME/vaz, ~/.local/share/vaz by default.
std::filesystem::path DataDir();
// Creates the missing folders of dir, each with mode 0700. False (with the
// reason, when error is given) when one cannot be made.
bool MakePrivateFolders(const std::filesystem::path& dir, std::string* error);
// Makes DataDir() and makes it the working directory, where relative base,
// chat log and exchange files live; they are named from its path from then
// on (SetFolderOfRelativeNames). False (with the reason) when it cannot.
bool EnterDataDir(std::string* error);

#endif  // VAZ_SETTINGS_PATHS_H_
