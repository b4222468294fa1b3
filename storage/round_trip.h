// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_STORAGE_ROUND_TRIP_H_
#define VAZ_STORAGE_ROUND_TRIP_H_

#include <span>

#include "engine/phrase_record.h"

// Whether records, saved as a base and read back, come back exactly as they
// are (storage/base_layout.h tells when a record does): then what was made
// of them in memory, their answer index, is also what a load of the saved
// base would make. Worked out on several threads for many records.
bool ReadBackUnchanged(std::span<const CPhraseRecord> records);

#endif  // VAZ_STORAGE_ROUND_TRIP_H_
