// SPDX-License-Identifier: GPL-3.0-or-later
// vaz-base merge: update bases merged by the exchange's rules.

#include <filesystem>
#include <ostream>
#include <system_error>

#include "base/codepage.h"
#include "base/machine_memory.h"
#include "engine/brain.h"
#include "storage/brain_file.h"
#include "storage/status_log.h"
#include "storage/update_merge.h"
#include "tools/base_command.h"
#include "tools/merge_vetter.h"

int RunMerge(BaseCall& call) {
  // The merge's status lines, as the exchange center shows them.
  class ErrLog : public StatusLog {
   public:
    explicit ErrLog(std::ostream& err) : err_(err) {}
    void AddStatusLine(const CString& text) override {
      err_ << Cp1251ToUtf8(text) << '\n';
      if (text.find(kReadFailed) == 0) ++failures;
    }
    int failures = 0;

   private:
    const CString kReadFailed = Utf8ToCp1251("[Ошибка:");
    std::ostream& err_;
  } log(call.err);

  const std::string& base = call.operands[0];
  CString target;
  if (!call.BaseName(base, target)) return BaseCall::kBadInput;
  CBrain brain;
  std::error_code ignored;
  // A base that is not there yet starts empty, as the program's does.
  if (std::filesystem::exists(std::filesystem::path(base), ignored) &&
      !LoadFromFile(brain, target)) {
    return call.Bad(base, "не удалось прочитать базу");
  }
  MergeVetter vetter;
  if (!vetter.Prepare(target, call.profile, call.review, call.in, call.out,
                      call.err)) {
    return BaseCall::kBadInput;
  }
  for (size_t i = 1; i < call.operands.size(); ++i) {
    CString update;
    if (!call.BaseName(call.operands[i], update)) return BaseCall::kBadInput;
    // The update files are the caller's: they are merged, not consumed.
    MergeUpdateFile(brain, update, log, false, MachineMemoryBytes(),
                    vetter.vetting());
  }
  SaveToFile(brain, target);
  return log.failures == 0 ? BaseCall::kDone : BaseCall::kBadInput;
}
