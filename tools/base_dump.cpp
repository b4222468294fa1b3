// SPDX-License-Identifier: GPL-3.0-or-later
// vaz-base dump: every record as a line of text.

#include <ostream>

#include "tools/base_check.h"
#include "tools/base_command.h"

int RunDump(BaseCall& call) {
  RecordFormat format;
  if (!call.Format(format)) return BaseCall::kBadUsage;
  const std::string& base = call.operands[0];
  std::string content;
  std::vector<CPhraseRecord> records;
  if (!call.ReadBase(base, content, records)) return BaseCall::kBadInput;
  // build makes the writer's own bytes of the records; from any other file
  // it would silently make a different one.
  if (const auto damage = FindDamage(content, records); damage && !call.force) {
    return call.Bad(base, "не в том виде, в каком базу пишет программа (байт " +
                              std::to_string(damage->offset) + ", запись " +
                              std::to_string(damage->record) + ": " +
                              damage->what +
                              "): build из этого вывода даст другой файл; "
                              "--force - вывести всё равно");
  }
  for (const CPhraseRecord& record : records) {
    call.out << RecordToText(record, format, call.pictures) << '\n';
  }
  call.out.flush();
  return BaseCall::kDone;
}
