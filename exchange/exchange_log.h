// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_EXCHANGE_EXCHANGE_LOG_H_
#define VAZ_EXCHANGE_EXCHANGE_LOG_H_

#include <functional>
#include <vector>

#include "base/cstring.h"
#include "storage/status_log.h"

// The exchange center's log: an append-only list of status lines that starts
// empty, has no size limit and is not saved.
class ExchangeLog : public StatusLog {
 public:
  // Called after each appended line with the line and its index, so that a
  // list box can mirror the log and bring the newest line into view.
  using LineAdded = std::function<void(const CString& text, int index)>;

  ExchangeLog() = default;
  explicit ExchangeLog(LineAdded onLineAdded);

  // Appends text as the last line and makes it the current one.
  void AddStatusLine(const CString& text) override;

  void SetOnLineAdded(LineAdded onLineAdded);
  const std::vector<CString>& Lines() const { return lines_; }

  // Index of the current (newest) line; -1 while the log is empty.
  int m_nLogIndex = -1;

 private:
  std::vector<CString> lines_;
  LineAdded onLineAdded_;
};

#endif  // VAZ_EXCHANGE_EXCHANGE_LOG_H_
