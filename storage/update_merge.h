#ifndef VAZ_STORAGE_UPDATE_MERGE_H_
#define VAZ_STORAGE_UPDATE_MERGE_H_

#include <functional>
#include <vector>

#include "engine/cstring.h"

class CBrain;

// Where the exchange operations report their progress: one status line in
// square brackets at a time.
class StatusLog {
 public:
  virtual ~StatusLog() = default;
  virtual void AddStatusLine(const CString& text) = 0;
};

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

  void set_on_line_added(LineAdded onLineAdded);
  const std::vector<CString>& lines() const { return lines_; }

  // Index of the current (newest) line; -1 while the log is empty.
  int m_nLogIndex = -1;

 private:
  std::vector<CString> lines_;
  LineAdded onLineAdded_;
};

// Merges the update base fileName into target by phrase (byte for byte, case
// sensitive): every update record whose phrase target does not hold yet is
// appended, in the update's order, so of several update records with one
// phrase only the first comes in. Every target record whose phrase comes
// back loses a leading blank of its author (it is no longer exported);
// nothing else of a known record changes. Only target's records and
// recordCount change. Progress goes to log.
//
// When the file cannot be opened the error line is logged and nothing
// changes. After a merge the file is removed when deleteAfterMerge is set;
// a failure to remove it throws FileError, the records being merged already.
void MergeUpdateFile(CBrain& target, const CString& fileName, StatusLog& log,
                     bool deleteAfterMerge);

#endif  // VAZ_STORAGE_UPDATE_MERGE_H_
