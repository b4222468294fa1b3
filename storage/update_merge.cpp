#include "storage/update_merge.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/codepage.h"
#include "base/file_error.h"
#include "engine/brain.h"
#include "storage/brain_file.h"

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
  if (!LoadFromFile(update, fileName)) {
    log.AddStatusLine(kFailed + fileName + kFailedEnd);
    return;
  }
  log.AddStatusLine(kComparing + fileName + kLoadingEnd);

  // Phrase -> the target records that carry it, chained through next, so
  // that each update record finds all its matches without scanning the
  // whole memory. It is kept up to date as records are appended, which
  // gives the same result as comparing with records 0 .. recordCount - 1
  // afresh for every update record: a phrase that comes twice in one update
  // is appended once, and every match loses its blank each time.
  std::unordered_map<CString, int> head;
  std::vector<int> next;
  auto index = [&](int t) {
    next.push_back(-1);
    auto [it, inserted] = head.try_emplace(target.records[t].phrase, t);
    if (!inserted) {
      next[t] = it->second;
      it->second = t;
    }
  };
  const std::span<const CPhraseRecord> incoming = update.RecordsInUse();
  const int known = static_cast<int>(target.RecordsInUse().size());
  head.reserve(static_cast<size_t>(known) + incoming.size());
  next.reserve(static_cast<size_t>(known) + incoming.size());
  for (int t = 0; t < known; ++t) index(t);

  for (const CPhraseRecord& record : incoming) {
    const auto found = head.find(record.phrase);
    if (found == head.end()) {
      target.AppendRecord(record);
      index(target.recordCount - 1);
      continue;
    }
    for (int t = found->second; t >= 0; t = next[t]) {
      CBrain::MarkShared(target.records[t]);
    }
  }

  if (deleteAfterMerge && ::unlink(ToFsPath(fileName).c_str()) != 0) {
    throw FileError::FromErrno("remove", fileName);
  }
}
