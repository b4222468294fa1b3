// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_BASE_CONTENT_HASH_H_
#define VAZ_BASE_CONTENT_HASH_H_

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

// A 64-bit hash of a whole file's bytes, to tell whether a file kept beside
// another was made from exactly these bytes. Not cryptographic: it guards
// against a changed or damaged file, not against one made to collide.
//
// The bytes are hashed in blocks of kContentHashBlock, each on its own, and
// the blocks' hashes are then hashed in order, so that a large file is
// hashed on several threads, and a writer that makes the bytes piece by
// piece can hash them as it writes them: both give the same value.
inline constexpr size_t kContentHashBlock = size_t{1} << 20;

// The hash of bytes, on several threads when they are many.
uint64_t ContentHash(std::string_view bytes);

// The same made from its blocks, for bytes read a block at a time in any
// order: the hash of one whole block (the last may be shorter), and the
// hash of size bytes from their blocks' hashes, in order.
uint64_t BlockHash(std::string_view block);
uint64_t HashOfBlocks(const std::vector<uint64_t>& blocks, uint64_t size);

// The same, for bytes given piece by piece in order.
class ContentHasher {
 public:
  ContentHasher();
  ContentHasher(const ContentHasher&) = delete;
  ContentHasher& operator=(const ContentHasher&) = delete;
  ~ContentHasher();

  void Add(std::string_view piece);
  // The hash of all the pieces added so far, as ContentHash gives it.
  uint64_t Finish();

 private:
  void EndBlock();

  void* state_;  // the running block's
  size_t inBlock_ = 0;
  uint64_t size_ = 0;
  std::vector<uint64_t> blocks_;
};

#endif  // VAZ_BASE_CONTENT_HASH_H_
