// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/base_command.h"

#include <cerrno>
#include <filesystem>
#include <istream>
#include <iterator>
#include <new>
#include <ostream>
#include <span>
#include <system_error>

#include "base/file_error.h"
#include "base/file_io.h"
#include "base/machine_memory.h"
#include "engine/brain.h"
#include "settings/paths.h"
#include "storage/base_format.h"
#include "storage/brain_file.h"
#include "storage/load_limit.h"

namespace fs = std::filesystem;

namespace {

// Carries the input, output and messages the commands share. Bases come in as bytes that are
// measured against memory before being decoded, or through the program's own loader when a named
// file goes into a brain. Failures are reported here, where they are found, so a caller that gets
// false just returns its exit code; a failed save to a named file is thrown instead.
constexpr char kProgram[] = "vaz-base: ";

}  // namespace

int BaseCall::Usage(const std::string& what) {
  err << kProgram << what << "\n"
      << "Подробнее: vaz-base --help\n";
  return kBadUsage;
}

int BaseCall::Bad(const std::string& where, const std::string& what) {
  err << kProgram << where << ": " << what << '\n';
  return kBadInput;
}

void BaseCall::Warn(const std::string& where, const std::string& what) {
  err << kProgram << where << ": " << what << '\n';
}

bool BaseCall::Format(RecordFormat& into) {
  const std::string name = format.value_or("tsv");
  if (name == "tsv") {
    into = RecordFormat::kTsv;
  } else if (name == "jsonl") {
    into = RecordFormat::kJsonl;
  } else {
    // Usage's code is dropped here, so the caller has to return kBadUsage on false.
    Usage("--format: tsv или jsonl, а не " + name);
    return false;
  }
  return true;
}

bool BaseCall::ReadInput(const std::string& name, std::string& bytes) {
  if (name == "-") {
    bytes.assign(std::istreambuf_iterator<char>(in), {});
    if (in.bad()) {
      Bad("стандартный ввод", "не удалось прочитать");
      return false;
    }
    return true;
  }
  if (!ReadRegularFile(fs::path(name), bytes)) {
    // Saved at once, because the file queries below may overwrite errno before its text is needed.
    const int error = errno;
    std::error_code ignored;
    if (!fs::exists(fs::path(name), ignored)) {
      Bad(name, "нет такого файла");
    } else if (!fs::is_regular_file(fs::path(name), ignored)) {
      Bad(name, "это не обычный файл");
    } else {
      Bad(name, "не удалось прочитать: " + ErrnoText(error));
    }
    return false;
  }
  return true;
}

bool BaseCall::ReadBase(const std::string& name, std::string& content,
                        std::vector<CPhraseRecord>& records) {
  // The limit a load in the program keeps to: a base that would not fit is
  // refused with a message instead of taking the machine's memory.
  static constexpr char kTooLarge[] =
      "не хватит памяти: база знаний не поместилась бы в ней";
  // Covers the reading as well as the decoding, so running out of memory in either gives the same
  // message.
  try {
    if (!ReadInput(name, content)) return false;
    // Has to come before DecodeRecords, which builds the records in memory.
    if (!DecodedFits(content, MachineMemoryBytes())) {
      Bad(name, kTooLarge);
      return false;
    }
    records = base_format::DecodeRecords(content);
  } catch (const std::bad_alloc&) {
    Bad(name, kTooLarge);
    return false;
  }
  return true;
}

// The named file and standard input take different paths: the loader needs a file name, so "-" is
// decoded here and its records appended one by one.
bool BaseCall::LoadBase(const std::string& name, CBrain& brain) {
  if (name == "-") {
    std::string content;
    std::vector<CPhraseRecord> records;
    if (!ReadBase(name, content, records)) return false;
    for (const CPhraseRecord& record : records) brain.AppendRecord(record);
    return true;
  }
  CString fileName;
  if (!BaseName(name, fileName)) return false;
  std::error_code ignored;
  if (fs::is_regular_file(fs::path(name), ignored) &&
      LoadFromFile(brain, fileName)) {
    return true;
  }
  // Reads the file again only to find the reason: ReadInput reports a missing or unreadable file
  // itself, and the general message is left for one whose bytes can be read but which did not
  // load.
  std::string bytes;
  if (ReadInput(name, bytes)) Bad(name, "не удалось прочитать базу");
  return false;
}

bool BaseCall::BaseName(const std::string& name, CString& fileName) {
  if (!Utf8ToCp1251Exactly(name, fileName)) {
    Bad(name, "в имени файла знаки, которых нет в кодировке Windows-1251");
    return false;
  }
  return true;
}

bool BaseCall::MakeFolderOf(const std::string& name) {
  // Private, as the program makes its own data folder: a base holds what
  // its users said.
  std::string error;
  if (MakePrivateFolders(fs::path(name).parent_path(), &error)) return true;
  Bad(name, "не удалось создать папку " + error);
  return false;
}

bool BaseCall::WriteBase(CBrain& brain, const std::string& name) {
  if (name == "-") {
    // Takes just the first recordCount entries of records, the count being kept apart from the
    // container.
    const std::string content =
        base_format::EncodeRecords(std::span<const CPhraseRecord>(
            brain.records.data(), static_cast<size_t>(brain.recordCount)));
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    // Flushed before the test, since a write error may not show until buffered bytes go out.
    out.flush();
    if (!out) {
      Bad("стандартный вывод", "не удалось записать");
      return false;
    }
    return true;
  }
  CString target;
  // The name is checked first, so one that cannot be converted leaves no new folder behind.
  if (!BaseName(name, target) || !MakeFolderOf(name)) return false;
  SaveToFile(brain, target);
  return true;
}
