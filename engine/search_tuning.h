// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_ENGINE_SEARCH_TUNING_H_
#define VAZ_ENGINE_SEARCH_TUNING_H_

#include <cstddef>

// Every number of the answer index and its search that trades speed or
// memory and nothing else: any value gives the same winner, reply and
// state. Each says the rule it keeps; the measurements that chose it are in
// the history of this file and in bench/.
namespace search_tuning {

// --- the posting lists

// A list keeps the record of every kMarkStep-th entry, so that a seek far
// ahead gallops over a row the cache holds and then reads one block of
// entries, eight cache lines fetched together.
inline constexpr size_t kMarkStep = 32;
// A word gets a bit by record once it is in at least one record of
// kBitsShare and in kBitsLeast records: a seek in a list of a few thousand
// entries waits on memory about three times as long as one bit's read, and
// the rare words' pass looks such lists up by the thousand. That holds
// while a row of bits (a byte for eight records) is at most
// kBitsCachedRow, mostly in a core's cache; a longer row waits on memory
// as a seek's block does, and is kept only where it takes no more than the
// list's own entries: at ten million records the rows of the lists in
// between took a fifth of the index for no speed measured.
inline constexpr size_t kBitsShare = 256;
inline constexpr size_t kBitsLeast = 2048;
inline constexpr size_t kBitsCachedRow = size_t{256} << 10;
// Lists at least this long are read ahead of a run's seeks, so that the
// waits for their blocks overlap.
inline constexpr size_t kPrefetchLeast = 8192;
// A run's look-ups in a bit row ask for the row's word this many probes
// ahead of the one they read.
inline constexpr size_t kBitsAhead = 32;

// --- the exact scoring queue

// The queue is scored highest bound first once it holds a batch. The first
// batch is small, since before there is a leader every record is a
// candidate; each flush doubles it up to kBatch.
inline constexpr size_t kFirstBatch = 16;
inline constexpr size_t kBatch = 512;
// Records asked of the memory ahead of the one being scored.
inline constexpr size_t kAskAhead = 3;

// --- the rare words' pass

// A word is rare while its list holds at most kRarest entries or less than
// a kRarestShare-th of the longest list's: its records are then scored
// whole, the more common words only looked up.
inline constexpr size_t kRarest = 512;
inline constexpr size_t kRarestShare = 4;
// With no leader yet a list this short is one run; otherwise runs are a
// batch long, and once there is a leader at least kLedRun, so that each
// look-up covers enough records to pay for its set-up.
inline constexpr size_t kWholeRun = 64;
inline constexpr size_t kLedRun = 512;

// --- the walk

// A window of the walked lists holds about a batch of candidates: at least
// kLeastWindowBatches batches of entries, at most kMostWindowBatches full
// batches; no list gives more than kWindowDensity times its share.
inline constexpr size_t kLeastWindowBatches = 4;
inline constexpr size_t kMostWindowBatches = 16;
inline constexpr size_t kWindowDensity = 4;

// --- the build

// A base of fewer records is indexed on one thread.
inline constexpr int kMinRecordsToShare = 50000;
// Records whose texts are asked of the memory ahead of the one indexed.
inline constexpr size_t kRecordsAhead = 8;
// The second pass sorts a batch of records' entries by 2^kRangeBits ranges
// of word ids, so that a few thousand lists at a time take them, in the
// cache.
inline constexpr size_t kBatchRecords = 2048;
inline constexpr int kRangeBits = 4;

// Room a built index leaves in each of its rows (the records' signatures,
// the lists, the vocabulary) for the records taught after it, as a share of
// what the row holds: the first lessons after a load then append without
// copying the rows they touch, tens of megabytes for a large base. A row
// shorter than kGrowthLeast gets none: copying it costs less than the room.
// Room never written takes no memory where the row is large.
inline constexpr size_t kGrowthShare = 32;
inline constexpr size_t kGrowthLeast = 1024;
inline constexpr size_t GrowthRoom(size_t size) {
  return size < kGrowthLeast ? 0 : size / kGrowthShare;
}

}  // namespace search_tuning

#endif  // VAZ_ENGINE_SEARCH_TUNING_H_
