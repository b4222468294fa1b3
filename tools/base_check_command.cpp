// SPDX-License-Identifier: GPL-3.0-or-later
// vaz-base check: whether a base is whole.

#include <ostream>

#include "tools/base_check.h"
#include "tools/base_command.h"

// Reads the base, has its bytes compared with its records, and turns the outcome into a message
// and an exit code. A damaged base gives the same code as an unreadable one, kBadInput; only the
// message differs.
int RunCheck(BaseCall& call) {
  const std::string& base = call.operands[0];
  std::string content;
  std::vector<CPhraseRecord> records;
  if (!call.ReadBase(base, content, records)) return BaseCall::kBadInput;
  if (const auto damage = FindDamage(content, records)) {
    return call.Bad(base, "повреждена: байт " + std::to_string(damage->offset) +
                              ", запись " + std::to_string(damage->record) +
                              ": " + damage->what);
  }
  call.out << base << ": цела, записей: " << records.size() << '\n';
  return BaseCall::kDone;
}
