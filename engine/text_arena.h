// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_ENGINE_TEXT_ARENA_H_
#define VAZ_ENGINE_TEXT_ARENA_H_

#include <cstddef>
#include <vector>

// Memory that record fields borrow their texts from (FieldText::Borrow): a
// few large blocks filled one after the other, never changed once written
// and all given back together, so a base's texts cost no allocation each and
// no allocator overhead. Whoever holds records that borrow from an arena
// keeps the arena for as long as those records (and their moves) are read.
//
// One arena is filled by one thread; arenas filled apart are put together
// with Adopt. A copy of an arena holds nothing, and copy-assigning keeps
// what the target held: the copies of fields that borrow from an arena own
// their texts, so a copied record never needs the arena of its original.
class TextArena {
 public:
  TextArena() = default;
  TextArena(const TextArena&) {}
  TextArena& operator=(const TextArena&) { return *this; }
  TextArena(TextArena&& other) noexcept;
  TextArena& operator=(TextArena&& other) noexcept;
  ~TextArena();

  // Room for bytes bytes in one piece, at the end of what is in use; valid
  // until the next Reserve. Nothing is in use until Commit.
  char* Reserve(size_t bytes) {
    if (static_cast<size_t>(end_ - next_) < bytes) NewBlock(bytes);
    return next_;
  }
  // The bytes up to end, which lies in the room Reserve gave, are in use.
  void Commit(char* end) { next_ = end; }
  // Room for bytes bytes from here on in one block, so that as many bytes
  // reserved and committed in pieces take no more blocks; pages never
  // written take no memory.
  void Prepare(size_t bytes) {
    if (static_cast<size_t>(end_ - next_) < bytes) NewBlock(bytes);
  }

  // Takes the blocks of other, which stay where they are, so texts borrowed
  // from other are borrowed from this arena from now on.
  void Adopt(TextArena&& other);
  // Takes memory mapped from the system (mmap) on its own, size bytes at
  // data, into which texts were written elsewhere, used bytes of them: it
  // is unmapped with the arena's blocks and never filled further.
  void AdoptMapping(char* data, size_t size, size_t used);

  // Bytes of the blocks held, used or not.
  size_t MemoryBytes() const;
  // Bytes in use.
  size_t UsedBytes() const;

 private:
  struct Block {
    char* data;
    size_t size;
    size_t used;  // up to next_ for the last block
  };
  void NewBlock(size_t bytes);
  void Free();

  std::vector<Block> blocks_;
  char* next_ = nullptr;
  char* end_ = nullptr;
  // Mappings taken whole (AdoptMapping), used or not.
  std::vector<Block> mappings_;
};

#endif  // VAZ_ENGINE_TEXT_ARENA_H_
