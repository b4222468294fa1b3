// SPDX-License-Identifier: GPL-3.0-or-later
// vaz-base build: a base from dump's lines.

#include <sstream>

#include "engine/brain.h"
#include "tools/base_command.h"

int RunBuild(BaseCall& call) {
  RecordFormat format;
  if (!call.Format(format)) return BaseCall::kBadUsage;
  const std::string& input = call.operands[0];
  CString target;
  if (*call.output != "-" && !call.BaseName(*call.output, target)) {
    return BaseCall::kBadInput;
  }
  std::string text;
  if (!call.ReadInput(input, text)) return BaseCall::kBadInput;
  CBrain brain;
  std::istringstream lines(text);
  std::string line;
  for (int number = 1; std::getline(lines, line); ++number) {
    // The dump never writes a bare CR, so one at the end is a CR LF file's.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    const std::string where = input + ":" + std::to_string(number);
    CPhraseRecord record;
    std::string error;
    if (!RecordFromText(line, format, record, error))
      return call.Bad(where, error);
    // A record the file cannot hold as it is would come back changed, or
    // run into its neighbours.
    if (const auto fault = UnwritableField(record))
      return call.Bad(where, *fault);
    brain.AppendRecord(record);
  }
  if (brain.GetRecordCount() == 0)
    return call.Bad(input, "нет ни одной записи");
  return call.WriteBase(brain, *call.output) ? BaseCall::kDone
                                             : BaseCall::kBadInput;
}
