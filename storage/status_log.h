#ifndef VAZ_STORAGE_STATUS_LOG_H_
#define VAZ_STORAGE_STATUS_LOG_H_

#include "base/cstring.h"

// Where the exchange operations report their progress: one status line in
// square brackets at a time.
class StatusLog {
 public:
  virtual ~StatusLog() = default;
  virtual void AddStatusLine(const CString& text) = 0;
};

#endif  // VAZ_STORAGE_STATUS_LOG_H_
