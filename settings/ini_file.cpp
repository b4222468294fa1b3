// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/ini_file.h"

#include <cstdint>
#include <string_view>
#include <utility>

#include "base/file_io.h"
#include "settings/paths.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

char AsciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

// The name of a "[name]" header line, or nullopt for any other line.
std::optional<std::string_view> HeaderName(std::string_view line) {
  line = Trim(line);
  if (line.size() < 2 || line.front() != '[') return std::nullopt;
  const size_t close = line.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  return Trim(line.substr(1, close - 1));
}

bool IsComment(std::string_view line) {
  line = Trim(line);
  return !line.empty() && line.front() == ';';
}

// What a reader takes from a raw value.
std::string_view Unquote(std::string_view raw) {
  raw = Trim(raw);
  if (raw.size() >= 2 && raw.front() == '"' && raw.back() == '"') {
    raw = raw.substr(1, raw.size() - 2);
  }
  return raw;
}

}  // namespace

bool IniFile::Load(const std::filesystem::path& path, bool* tooLarge) {
  lines_.clear();
  ends_.clear();
  lineEnd_ = "\n";

  std::string text;
  int error = 0;
  const ReadStatus read = ReadRegularFile(path, text, kMaxBytes, error);
  if (tooLarge != nullptr) *tooLarge = read == ReadStatus::kTooLarge;
  if (read != ReadStatus::kRead) return false;

  // Each line keeps its own end, so a rewrite gives back every line nobody
  // touched byte for byte; lines added later take the file's first form (a
  // file written on Windows ends its lines with CR LF). A line's end is LF
  // or CR LF: only one CR before the LF belongs to it, further ones are
  // the line's own.
  const size_t firstBreak = text.find('\n');
  if (firstBreak != std::string::npos && firstBreak > 0 &&
      text[firstBreak - 1] == '\r') {
    lineEnd_ = "\r\n";
  }
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      lines_.push_back(text.substr(start));
      ends_.emplace_back();
      break;
    }
    size_t stop = end;
    if (stop > start && text[stop - 1] == '\r') --stop;
    lines_.push_back(text.substr(start, stop - start));
    ends_.push_back(text.substr(stop, end + 1 - stop));
    start = end + 1;
  }
  return true;
}

std::string IniFile::Text() const {
  std::string text;
  for (size_t i = 0; i < lines_.size(); ++i) {
    text += lines_[i];
    text += ends_[i];
  }
  return text;
}

void IniFile::InsertLine(size_t at, std::string line) {
  // The line before it may have been the file's last, without an end.
  if (at > 0 && ends_[at - 1].empty()) ends_[at - 1] = lineEnd_;
  lines_.insert(lines_.begin() + static_cast<long>(at), std::move(line));
  ends_.insert(ends_.begin() + static_cast<long>(at), lineEnd_);
}

bool IniFile::Save(const std::filesystem::path& path) const {
  if (!MakePrivateFolders(path.parent_path(), nullptr)) return false;
  // No mode given: the profile stays readable by its owner only, since it
  // may hold the exchange password.
  return !WriteFileAtomically(path, Text(), std::nullopt).has_value();
}

long IniFile::FindSection(const std::string& section) const {
  for (size_t i = 0; i < lines_.size(); ++i) {
    const auto name = HeaderName(lines_[i]);
    if (name && EqualsNoCase(*name, section)) return static_cast<long>(i);
  }
  return -1;
}

long IniFile::FindKey(long header, const std::string& key) const {
  for (size_t i = static_cast<size_t>(header) + 1; i < lines_.size(); ++i) {
    const std::string& line = lines_[i];
    if (HeaderName(line)) break;
    if (IsComment(line)) continue;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    if (EqualsNoCase(Trim(std::string_view(line).substr(0, eq)), key)) {
      return static_cast<long>(i);
    }
  }
  return -1;
}

std::optional<std::string> IniFile::GetString(const std::string& section,
                                              const std::string& key) const {
  const long header = FindSection(section);
  if (header < 0) return std::nullopt;
  const long at = FindKey(header, key);
  if (at < 0) return std::nullopt;
  const std::string& line = lines_[static_cast<size_t>(at)];
  return std::string(
      Unquote(std::string_view(line).substr(line.find('=') + 1)));
}

int32_t IniFile::GetInt(const std::string& section, const std::string& key,
                        int32_t fallback) const {
  const auto value = GetString(section, key);
  if (!value) return fallback;
  std::string_view text = *value;
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty() || text.front() < '0' || text.front() > '9') {
    return fallback;
  }
  int64_t number = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    if (number <= int64_t{INT32_MAX} + 1) number = number * 10 + (c - '0');
  }
  if (negative) number = -number;
  if (number > INT32_MAX) return INT32_MAX;
  if (number < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(number);
}

void IniFile::SetString(const std::string& section, const std::string& key,
                        const std::string& value) {
  std::string stored = value;
  for (char& c : stored) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  if (Unquote(stored) != stored) stored = '"' + stored + '"';

  long header = FindSection(section);
  if (header < 0) {
    InsertLine(lines_.size(), '[' + section + ']');
    InsertLine(lines_.size(), key + '=' + stored);
    return;
  }
  const long at = FindKey(header, key);
  if (at >= 0) {
    std::string& line = lines_[static_cast<size_t>(at)];
    // Keep the key as the file spells it.
    line = std::string(Trim(std::string_view(line).substr(0, line.find('=')))) +
           '=' + stored;
    return;
  }
  // A new key goes after the section's last key, before any blank lines
  // that separate it from the next section.
  size_t insert = static_cast<size_t>(header) + 1;
  for (size_t i = insert; i < lines_.size() && !HeaderName(lines_[i]); ++i) {
    if (!Trim(lines_[i]).empty()) insert = i + 1;
  }
  InsertLine(insert, key + '=' + stored);
}

void IniFile::SetInt(const std::string& section, const std::string& key,
                     int32_t value) {
  SetString(section, key, std::to_string(value));
}
