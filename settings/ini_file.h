// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_SETTINGS_INI_FILE_H_
#define VAZ_SETTINGS_INI_FILE_H_

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// A private-profile (INI) file held as its lines: "[Section]" headers and
// "key=value" lines. Section and key names compare case-insensitively
// (ASCII); the first match wins. Values are bytes (Windows-1251 here) and
// are neither converted nor interpreted. Setting a value rewrites or adds
// only that key's line, so every other section, key, comment and blank line
// is written back as it was read.
class IniFile {
 public:
  // A profile of a few dozen keys is a few hundred bytes; a file beyond this
  // is no profile, and held as lines it would take a hundred times its size.
  static constexpr uint64_t kMaxBytes = uint64_t{1} << 20;

  // Replaces the contents with the file's lines. False when the file cannot
  // be read (missing, not a regular file, no permission, longer than
  // kMaxBytes); the contents are then empty. tooLarge, when given, tells the
  // last case apart.
  bool Load(const std::filesystem::path& path, bool* tooLarge = nullptr);
  // Writes the lines to a temporary file beside path and renames it over
  // path, so a crash leaves either the old or the new file; a path through
  // a symbolic link replaces the file it points to. A new file gets mode
  // 0600, an old one keeps its owner, group and mode (SaveFile, which
  // writes in place where a rename cannot keep them); missing folders are
  // created with mode 0700. False on any failure.
  bool Save(const std::filesystem::path& path) const;

  // The value with surrounding blanks removed, and one pair of enclosing
  // double quotes; nullopt when the section or key is missing.
  std::optional<std::string> GetString(const std::string& section,
                                       const std::string& key) const;
  // Leading optional sign and decimal digits of the value, saturated to the
  // int32 range; fallback when the key is missing or has no digits.
  int32_t GetInt(const std::string& section, const std::string& key,
                 int32_t fallback) const;

  // Line breaks in value become blanks: they would end the line and could
  // smuggle in other keys. A value that would not read back as written
  // (edge blanks, enclosing quotes) is stored in double quotes.
  void SetString(const std::string& section, const std::string& key,
                 const std::string& value);
  void SetInt(const std::string& section, const std::string& key,
              int32_t value);

  // The file's text as Save writes it.
  std::string Text() const;

 private:
  // Index of the section's header line, or -1.
  long FindSection(const std::string& section) const;
  // Index of the key's line within the section starting after header, or -1.
  long FindKey(long header, const std::string& key) const;

  // Inserts line before index at, with the file's line end.
  void InsertLine(size_t at, std::string line);

  std::vector<std::string> lines_;  // without their line ends
  std::vector<std::string> ends_;   // each line's own end: "\n", "\r\n", ""
  std::string lineEnd_ = "\n";      // the file's first, for added lines
};

#endif  // VAZ_SETTINGS_INI_FILE_H_
