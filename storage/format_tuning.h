// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_STORAGE_FORMAT_TUNING_H_
#define VAZ_STORAGE_FORMAT_TUNING_H_

#include <cstddef>

#include "base/parallel.h"

// Every number of the base format's code that trades speed or memory and
// nothing else: any value gives the same records and the same bytes.
namespace base_format::tuning {

// Below this many bytes (or records) per thread one thread does the whole
// job.
inline constexpr size_t kMinBytesPerThread = size_t{1} << 20;
inline constexpr size_t kMinRecordsPerThread = 8192;
// The most threads that encode a save: a few keep ahead of the disk.
inline constexpr unsigned kMaxEncoders = 4;
// Pieces of a save encoded and waiting beyond one per encoder, so that the
// writer always finds the next one ready.
inline constexpr size_t kSlotsAhead = 2;
// The most threads a decode that signs contexts runs on: signing is work
// for the processor, not for memory, so as many as the answer index
// builds on.
inline constexpr unsigned kMaxSigningThreads = kMaxThreads;
// The smallest page there is.
inline constexpr size_t kTouchStep = 4096;
// The decoder hands back what it has read every so many bytes.
inline constexpr size_t kReleaseStep = size_t{1} << 20;

}  // namespace base_format::tuning

#endif  // VAZ_STORAGE_FORMAT_TUNING_H_
