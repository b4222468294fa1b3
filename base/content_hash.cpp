// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/content_hash.h"

#include <xxhash.h>

#include <algorithm>
#include <new>

#include "base/parallel.h"

namespace {

// Blocks a thread hashes at the least: a few milliseconds' work.
constexpr size_t kBlocksPerThread = 16;

// The header keeps the state as void*, so it need not include xxhash.h.
XXH3_state_t* StateOf(void* state) { return static_cast<XXH3_state_t*>(state); }

}  // namespace

uint64_t BlockHash(std::string_view block) { return XXH3_64bits(block.data(), block.size()); }

// The blocks' hashes, folded in order, with the whole size as the seed, so
// that bytes cut after a whole block still differ.
uint64_t HashOfBlocks(const std::vector<uint64_t>& blocks, uint64_t size) {
  return XXH3_64bits_withSeed(blocks.data(), blocks.size() * sizeof(uint64_t), size);
}

uint64_t ContentHash(std::string_view bytes) {
  // Rounded up: one byte past a whole block makes two blocks. Empty input makes none, and the hash
  // is then that of an empty list.
  const size_t count = (bytes.size() + kContentHashBlock - 1) / kContentHashBlock;
  std::vector<uint64_t> blocks(count);
  const unsigned threads = ThreadsFor(count, kBlocksPerThread, kMaxMemoryThreads);
  RunParallel(threads, [&](unsigned t) {
    // Neighbouring shares meet without gap or overlap: 40 blocks on 3 threads split at 13 and 26.
    // Each thread writes only its own elements of blocks, so no lock is needed.
    const size_t first = count * t / threads;
    const size_t last = count * (t + 1) / threads;
    for (size_t b = first; b < last; ++b) {
      const size_t from = b * kContentHashBlock;
      const size_t size = std::min(kContentHashBlock, bytes.size() - from);
      blocks[b] = BlockHash(bytes.substr(from, size));
    }
  });
  return HashOfBlocks(blocks, bytes.size());
}

ContentHasher::ContentHasher() : state_(XXH3_createState()) {
  // Thrown from the constructor, so the destructor does not run on the null state.
  if (state_ == nullptr) throw std::bad_alloc();
  XXH3_64bits_reset(StateOf(state_));
}

ContentHasher::~ContentHasher() { XXH3_freeState(StateOf(state_)); }

void ContentHasher::Add(std::string_view piece) {
  while (!piece.empty()) {
    // Never takes more than the running block still lacks, so blocks end at the same offsets as in
    // ContentHash however the pieces are cut.
    const size_t take = std::min(piece.size(), kContentHashBlock - inBlock_);
    XXH3_64bits_update(StateOf(state_), piece.data(), take);
    inBlock_ += take;
    size_ += take;
    piece.remove_prefix(take);
    // A full block is closed at once, so the room left is above zero on each pass.
    if (inBlock_ == kContentHashBlock) EndBlock();
  }
}

void ContentHasher::EndBlock() {
  blocks_.push_back(XXH3_64bits_digest(StateOf(state_)));
  XXH3_64bits_reset(StateOf(state_));
  inBlock_ = 0;
}

uint64_t ContentHasher::Finish() {
  // Only a block with bytes in it is closed: input of an exact multiple of the block size must not
  // gain an empty block that ContentHash does not count.
  if (inBlock_ > 0) EndBlock();
  return HashOfBlocks(blocks_, size_);
}
