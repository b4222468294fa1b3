// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_STORAGE_UPDATE_MERGE_H_
#define VAZ_STORAGE_UPDATE_MERGE_H_

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "base/cstring.h"
#include "base/machine_memory.h"
#include "storage/status_log.h"

class CBrain;
class MergeFilter;
class RefusedPhrases;
struct CPhraseRecord;

// What the user vets in an update before it is merged; each part is left
// out when null or empty, and with none of them the merge is the plain one.
// The pointed-to objects must outlive the merge.
struct MergeVetting {
  // Phrases the user made the bot forget: an update record with one of
  // them is passed over as if the update did not hold it.
  const RefusedPhrases* refused = nullptr;
  // Authors and words never accepted: such an update record is passed over
  // too, and the merge counts them in one line.
  const MergeFilter* filter = nullptr;
  // Shown, once the update is compared, the records the merge would append
  // (one for each new phrase, the first the update holds, in its order);
  // returns one flag a record, true for those to merge. A flag missing is
  // a record not accepted. The others go as if the update did not hold
  // them, and with them the later records of their phrases in this update.
  std::function<std::vector<bool>(const CString& fileName,
                                  std::span<const CPhraseRecord> fresh)>
      review;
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
// changes. An update that, with what target holds (its records and answer
// index), would need more than memoryLimit bytes, its merged records'
// index included, is refused with its own line and nothing changes; a
// refused file is removed when deleteAfterMerge is set, since it could never
// be merged. Memory that runs out on the way gives the same line, target as
// it was and the file kept. A merge indexes target's records afresh. After a
// merge the file is removed when deleteAfterMerge is set; a failure to
// remove it throws FileError, the records being merged already. Once
// log.StopRequested() the merge stops at its next batch: target as it was,
// the file kept, nothing more logged.
void MergeUpdateFile(CBrain& target, const CString& fileName, StatusLog& log,
                     bool deleteAfterMerge,
                     uint64_t memoryLimit = MachineMemoryBytes());
// The same, with what vetting leaves out not merged. When the filter
// passed over any record, "[Не принято записей: N (фильтр)]" follows the
// comparison line.
void MergeUpdateFile(CBrain& target, const CString& fileName, StatusLog& log,
                     bool deleteAfterMerge, uint64_t memoryLimit,
                     const MergeVetting& vetting);

#endif  // VAZ_STORAGE_UPDATE_MERGE_H_
