// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_ENGINE_INDEX_IMAGE_H_
#define VAZ_ENGINE_INDEX_IMAGE_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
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

// Bytes of an image read in pieces: read puts bytes [from, from +
// to.size()) of the image into to, false when it cannot. It is called from
// several threads at once.
using ReadFn = std::function<bool(uint64_t from, std::span<char> to)>;

// What an image says of itself, once its counts are found to agree with
// its size.
struct Outline {
  uint64_t records = 0;
  // Heap bytes the index Restore makes of it holds (IndexContents::
  // MemoryBytes), with the room a built index leaves for growth.
  uint64_t memoryBytes = 0;
};
// Of an image of imageBytes bytes, from its head and its lists' sizes.
std::optional<Outline> Inspect(uint64_t imageBytes, const ReadFn& read);
std::optional<Outline> Inspect(std::string_view image);

// Replaces contents with the index an image of imageBytes bytes holds,
// when it is a sound image of an index of records records and its bytes,
// as read, have the ContentHash imageHash; false otherwise, contents then
// empty. The image is read once, a block at a time straight into the rows
// it fills, so that its bytes and the index are never held whole at once;
// nothing read is used before the hash of all of it is found right.
bool Restore(uint64_t imageBytes, const ReadFn& read, uint64_t imageHash, size_t records,
             IndexContents& contents);
// The same for an image in memory, whatever its hash.
bool Restore(std::string_view image, size_t records, IndexContents& contents);
// The memory Restore holds beyond the index while it reads an image of
// imageBytes bytes in pieces: a block for each core that reads.
uint64_t ReadingBytes(uint64_t imageBytes);

}  // namespace index_image

#endif  // VAZ_ENGINE_INDEX_IMAGE_H_
