// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/content_hash.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

std::string RandomBytes(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
  return bytes;
}

// The writer hashes a base piece by piece as it encodes it, the load
// hashes the whole of it on several threads, and an index cache is hashed
// block by block as it is read, last block first for all it knows: they
// must agree for every size and every way of cutting the pieces, block
// ends included.
TEST(ContentHashTest, PiecesAndTheWholeGiveOneHash) {
  constexpr size_t kBlock = kContentHashBlock;
  for (const size_t size : {size_t{0}, size_t{1}, kBlock - 1, kBlock, kBlock + 1,
                            7 * kBlock / 2, 40 * kBlock + 13}) {
    SCOPED_TRACE("size " + std::to_string(size));
    const std::string bytes = RandomBytes(size, static_cast<uint32_t>(size));
    const uint64_t whole = ContentHash(bytes);
    std::mt19937 cut(5);
    for (const size_t most : {size_t{1} << 8, kBlock, 3 * kBlock}) {
      ContentHasher hasher;
      for (size_t at = 0; at < size;) {
        const size_t take = std::min<size_t>(size - at, 1 + cut() % most);
        hasher.Add(std::string_view(bytes).substr(at, take));
        at += take;
      }
      EXPECT_EQ(hasher.Finish(), whole) << "pieces up to " << most;
    }
    std::vector<uint64_t> blocks((size + kBlock - 1) / kBlock);
    for (size_t b = blocks.size(); b-- > 0;) {
      blocks[b] = BlockHash(std::string_view(bytes).substr(b * kBlock, kBlock));
    }
    EXPECT_EQ(HashOfBlocks(blocks, size), whole);
  }
}

// A changed byte anywhere, and a cut at a block's end, where the blocks
// before it hash as they did, give another hash.
TEST(ContentHashTest, ChangedOrCutBytesHashOtherwise) {
  const std::string bytes = RandomBytes(5 * kContentHashBlock, 9);
  const uint64_t whole = ContentHash(bytes);
  for (const size_t at : {size_t{0}, kContentHashBlock - 1, 3 * kContentHashBlock + 17,
                          bytes.size() - 1}) {
    std::string changed = bytes;
    changed[at] = static_cast<char>(changed[at] ^ 0x20);
    EXPECT_NE(ContentHash(changed), whole) << at;
  }
  EXPECT_NE(ContentHash(std::string_view(bytes).substr(0, 4 * kContentHashBlock)), whole);
  EXPECT_NE(ContentHash(bytes + std::string(1, '\0')), whole);
}

}  // namespace
