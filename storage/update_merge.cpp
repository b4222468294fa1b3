#include "storage/update_merge.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "engine/brain.h"
#include "engine/codepage.h"
#include "engine/file_error.h"

ExchangeLog::ExchangeLog(LineAdded onLineAdded)
    : onLineAdded_(std::move(onLineAdded)) {}

void ExchangeLog::AddStatusLine(const CString& text) {
  lines_.push_back(text);
  m_nLogIndex = static_cast<int>(lines_.size()) - 1;
  if (onLineAdded_) onLineAdded_(lines_.back(), m_nLogIndex);
}

void ExchangeLog::set_on_line_added(LineAdded onLineAdded) {
  onLineAdded_ = std::move(onLineAdded);
}

void MergeUpdateFile(CBrain& target, const CString& fileName, StatusLog& log,
                     bool deleteAfterMerge) {
  static const CString kLoading = Utf8ToCp1251("[Загрузка обновления (");
  static const CString kLoadingEnd = Utf8ToCp1251(")...]");
  static const CString kFailed =
      Utf8ToCp1251("[Ошибка: Сбой при чтении файла обновления(");
  static const CString kFailedEnd = Utf8ToCp1251(").]");
  static const CString kComparing = Utf8ToCp1251("[Сравнение (");

  CBrain update;
  log.AddStatusLine(kLoading + fileName + kLoadingEnd);
  if (!update.LoadFromFile(fileName)) {
    log.AddStatusLine(kFailed + fileName + kFailedEnd);
    return;
  }
  log.AddStatusLine(kComparing + fileName + kLoadingEnd);

  for (int u = 0; u < update.recordCount; ++u) {
    const CPhraseRecord& record = update.records[u];
    // Taken afresh, so records appended earlier in this merge are compared
    // too.
    const int n = target.recordCount;
    bool known = false;
    // Every match loses its blank, not just the first one.
    for (int t = 0; t < n; ++t) {
      CPhraseRecord& local = target.records[t];
      if (local.phrase != record.phrase) continue;
      known = true;
      if (!local.author.empty() && local.author[0] == ' ') {
        local.author.erase(0, 1);
      }
    }
    if (!known) target.AppendRecord(record);
  }

  if (deleteAfterMerge && ::unlink(ToFsPath(fileName).c_str()) != 0) {
    throw FileError("remove", Cp1251ToUtf8(fileName), std::strerror(errno));
  }
}
