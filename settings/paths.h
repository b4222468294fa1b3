#ifndef VAZ_SETTINGS_PATHS_H_
#define VAZ_SETTINGS_PATHS_H_

#include <filesystem>

// $XDG_CONFIG_HOME/vaz/vaz.INI, ~/.config/vaz/vaz.INI by default.
std::filesystem::path ProfilePath();
// $XDG_DATA_HOME/vaz, ~/.local/share/vaz by default.
std::filesystem::path DataDir();
// Makes DataDir() and makes it the working directory, where relative base,
// chat log and exchange files live. False (with the reason) when it cannot.
bool EnterDataDir(std::string* error);

#endif  // VAZ_SETTINGS_PATHS_H_
