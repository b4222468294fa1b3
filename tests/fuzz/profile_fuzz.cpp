// SPDX-License-Identifier: GPL-3.0-or-later
// The profile reader: any file reads back as exactly its bytes, and setting
// one key changes that key's line (or adds one) and no other line.

#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "settings/ini_file.h"
#include "tests/fuzz/scratch.h"

namespace {

const std::filesystem::path& ProfilePath() {
  static const std::filesystem::path path =
      ScratchPath("vaz-profile-fuzz", ".INI");
  return path;
}

// The file's lines with their ends, as the bytes stand.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end + 1 - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string section = input.ConsumeRandomLengthString(12);
  const std::string key = input.ConsumeRandomLengthString(12);
  const std::string value = input.ConsumeRandomLengthString(40);
  const std::string text = input.ConsumeRemainingBytesAsString();
  {
    std::ofstream out(ProfilePath(), std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  IniFile ini;
  if (!ini.Load(ProfilePath())) std::abort();
  if (ini.Text() != text) std::abort();

  // Names as the program uses them: no brackets, "=", ";" or line breaks.
  for (const char c : section + key) {
    if (c == '[' || c == ']' || c == '=' || c == ';' || c == '\n' ||
        c == '\r' || c == ' ' || c == '\t' || c == '"') {
      return 0;
    }
  }
  if (section.empty() || key.empty()) return 0;

  // Every old line is still there in order, byte for byte, except at most
  // one (the key's own), with at most two added (a new section and its
  // key), and except that a last line may gain its end. Compared from both
  // ends, so that a file holding the same line twice cannot confuse it.
  auto before = Lines(text);
  ini.SetString(section, key, value);
  auto after = Lines(ini.Text());
  if (!before.empty() && before.back().back() != '\n') {
    // The writer ends it in the file's own style.
    const size_t last = before.size() - 1;
    const bool crlf =
        last < after.size() && after[last] == before.back() + "\r\n";
    before.back() += crlf ? "\r\n" : "\n";
  }
  if (!after.empty() && after.back().back() != '\n') after.back() += '\n';
  size_t prefix = 0;
  while (prefix < before.size() && prefix < after.size() &&
         before[prefix] == after[prefix]) {
    ++prefix;
  }
  size_t suffix = 0;
  while (suffix < before.size() - prefix && suffix < after.size() - prefix &&
         before[before.size() - 1 - suffix] ==
             after[after.size() - 1 - suffix]) {
    ++suffix;
  }
  const size_t removed = before.size() - prefix - suffix;
  const size_t added = after.size() - prefix - suffix;
  if (removed > 1 || added > 2 || added < removed) std::abort();

  // What was set reads back, line breaks turned to blanks.
  std::string expected = value;
  for (char& c : expected) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  const auto got = ini.GetString(section, key);
  if (!got || *got != expected) std::abort();
  return 0;
}
