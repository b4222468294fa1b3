// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_ENGINE_INDEX_IMAGE_H_
#define VAZ_ENGINE_INDEX_IMAGE_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "engine/index_contents.h"

// An answer index as bytes, so that a large base's index can be kept in a
// file and taken back where building it would cost more: the records'
// fine signatures, the long lengths, the vocabulary and every list's
// entries. What a list keeps beside its entries (minima, drops, marks,
// bits) is worked out again from them, as the build does, which also
// checks the entries.
//
// The image keeps the word ids the index had; they depend on how the build
// shared the records out between threads, but an index is the same index
// under any numbering of its words (the search never orders by id), so an
// image taken on one machine serves any other. It is native-endian and
// starts with a fingerprint of the rules that shape an index (which items
// are posted, the signatures, the hashes, the packing), so that an image
// made by a program with other rules is not taken for one of its own.
//
// An image is read as untrusted: every count is checked against the
// image's size, every record number against the records, and every list
// against the invariants the search relies on, before anything is used.
// Whether it is the image of these records is for the caller to know (the
// file it came from tells: see storage/index_cache.h).
namespace index_image {

// The image of contents, piece by piece in order: put gets views of the
// contents' own memory, valid while contents is not changed.
void Write(const IndexContents& contents, const std::function<void(std::string_view)>& put);

// What an image says of itself, once its counts are found to agree with
// its size.
struct Outline {
  uint64_t records = 0;
  // Heap bytes the index Restore makes of it holds (IndexContents::
  // MemoryBytes), with the room a built index leaves for growth.
  uint64_t memoryBytes = 0;
};
std::optional<Outline> Inspect(std::string_view image);

// Bytes [from, to) of an image have been read for the last time, so that
// their memory can go back while the rest is restored. Ranges do not
// overlap; calls may come from several threads at once.
using ConsumedFn = std::function<void(size_t from, size_t to)>;

// Replaces contents with the index image holds, when it is a sound image
// of an index of records records; false otherwise, contents then empty.
bool Restore(std::string_view image, size_t records, IndexContents& contents,
             const ConsumedFn& consumed = {});

}  // namespace index_image

#endif  // VAZ_ENGINE_INDEX_IMAGE_H_
