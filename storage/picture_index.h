// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_STORAGE_PICTURE_INDEX_H_
#define VAZ_STORAGE_PICTURE_INDEX_H_

// The gallery's picture index of a large brain, built on several threads.

#include <span>
#include <vector>

#include "engine/phrase_record.h"
#include "storage/base_format.h"

// In record order, the index of the first record of every distinct
// non-empty picture of records: what CBrain::RebuildPictureIndex lists.
std::vector<int> FirstOfEachPicture(std::span<const CPhraseRecord> records);

// The same, worked out in parts pieces (FirstOfEachPicture picks their
// number by the records' count); the result does not depend on it.
std::vector<int> FirstOfEachPictureInParts(
    std::span<const CPhraseRecord> records, unsigned parts);

// The same from the pictures the decoder noted for records (every
// non-empty one, in order): only the noted records are looked at.
std::vector<int> FirstOfEachNotedPicture(
    std::span<const CPhraseRecord> records,
    const base_format::PictureNotes& notes);

#endif  // VAZ_STORAGE_PICTURE_INDEX_H_
