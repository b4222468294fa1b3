// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_STORAGE_STATUS_LOG_H_
#define VAZ_STORAGE_STATUS_LOG_H_

#include <cstdint>

#include "base/cstring.h"

// Where the exchange operations report their progress: one status line in
// square brackets at a time.
class StatusLog {
 public:
  virtual ~StatusLog() = default;
  virtual void AddStatusLine(const CString& text) = 0;
  // How far a long step has come: done of total units (records of a merge).
  // Called now and then, last with done == total; ignored unless wanted.
  virtual void ReportProgress(int64_t done, int64_t total) {
    (void)done;
    (void)total;
  }
  // Whether the user asked the run to stop: a long step then ends at its
  // next look, undoing what it did, and logs nothing more.
  virtual bool StopRequested() const { return false; }
};

#endif  // VAZ_STORAGE_STATUS_LOG_H_
