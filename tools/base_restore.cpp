// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/base_restore.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <optional>
#include <ostream>

#include "base/backup_files.h"
#include "base/codepage.h"
#include "base/file_error.h"
#include "base/machine_memory.h"
#include "storage/base_backup.h"

namespace {

// Puts a numbered backup of a base back in its place and reports what came back. The arguments are
// first sorted into the command word and operands, then the backup is described, and last the
// files are swapped. The description must come before the swap, because it finds the backup by its
// number and the swap renumbers the files.
constexpr char kProgram[] = "vaz-base: ";

// N of "restore BASE N": a whole number from 1 on.
std::optional<int> BackupNumber(const std::string& text) {
  // Four digits at most keep std::stoi within range, and the digit test keeps out signs and
  // blanks. "0003" gives 3, while "0" passes here and is refused below.
  if (text.empty() || text.size() > 4 ||
      text.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  const int n = std::stoi(text);
  return n >= 1 ? std::optional<int>(n) : std::nullopt;
}

}  // namespace

int RunBaseRestore(const std::vector<std::string>& args, std::ostream& out,
                   std::ostream& err) {
  std::vector<std::string> operands;
  bool commandSeen = false;
  for (const std::string& arg : args) {
    // Just the first "restore" is the command; a second one is taken as a base of that name.
    if (!commandSeen && arg == "restore") {
      commandSeen = true;
    } else if (arg.starts_with("-")) {
      err << kProgram << "restore: " << arg << " здесь не нужен\n";
      return 2;
    } else {
      operands.push_back(arg);
    }
  }
  const std::optional<int> n =
      operands.size() == 2 ? BackupNumber(operands[1]) : std::optional<int>(1);
  if (operands.empty() || operands.size() > 2 || !n) {
    err << kProgram << "restore БАЗА [N]: N - номер резервной копии, от 1\n";
    return 2;
  }
  const CString base = Utf8ToCp1251(operands[0]);
  const std::optional<BaseBackupInfo> backup =
      DescribeBaseBackup(base, *n, MachineMemoryBytes());
  const std::string backupName = operands[0] + "." + std::to_string(*n);
  if (!backup) {
    err << kProgram << backupName << ": нет такой резервной копии\n";
    return 1;
  }
  // The result is an error number, with zero for success.
  if (const int error = RestoreBackup(ToFsPath(base), *n)) {
    err << kProgram << backupName << ": " << ErrnoText(error) << '\n';
    return 1;
  }
  std::tm local{};
  localtime_r(&backup->modified, &local);
  char when[32];
  std::strftime(when, sizeof when, "%d.%m.%y %H:%M", &local);
  out << "восстановлена копия " << *n << " от " << when
      << " (фраз и выражений: " << backup->records << "); прежняя база - "
      << operands[0] << ".1\n";
  return 0;
}
