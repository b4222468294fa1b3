// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_ENGINE_WORD_STREAM_H_
#define VAZ_ENGINE_WORD_STREAM_H_

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/scratch_arena.h"

// The words of a run of records, in the order the build's first pass meets
// them, for the second pass to read back instead of finding each text in
// the vocabulary again: a record's count of words, then, when it has any,
// its phrase list length as its entries hold it and its words. A value
// takes two bytes, an escape and two more for one that does not fit (a
// run's vocabulary has mostly far fewer than 65535 words). Kept in large
// blocks straight from the system, each given back as soon as it has been
// read: the build's memory peaks while the second pass fills the lists,
// and by its end the words it read are gone.
class WordStream {
 public:
  explicit WordStream(ScratchArena& arena) : blocks_(ArenaPages<uint16_t*>(arena)) {}
  WordStream(WordStream&& other) noexcept
      : blocks_(std::move(other.blocks_)),
        at_(std::exchange(other.at_, nullptr)),
        end_(std::exchange(other.end_, nullptr)) {
    other.blocks_.clear();
  }
  WordStream& operator=(WordStream&&) = delete;
  ~WordStream() {
    for (uint16_t* block : blocks_) Unmap(block);
  }

  void Put(uint32_t value) {
    if (end_ - at_ < 3) NextBlock();
    if (value < kEscape) {
      *at_++ = static_cast<uint16_t>(value);
    } else {
      at_[0] = kEscape;
      at_[1] = static_cast<uint16_t>(value);
      at_[2] = static_cast<uint16_t>(value >> 16);
      at_ += 3;
    }
  }

  // Reads the values back in the order they were put, giving each block
  // back once past it; the stream can be read once.
  class Reader {
   public:
    explicit Reader(WordStream& stream) : stream_(&stream) {}
    uint32_t Get() {
      // A block's last one or two places are left unused when a value
      // might not have fitted, as Put decides.
      if (end_ - at_ < 3) {
        if (block_ > 0) stream_->Release(block_ - 1);
        at_ = stream_->blocks_[block_++];
        end_ = at_ + kBlock;
      }
      if (*at_ != kEscape) return *at_++;
      const uint32_t value = at_[1] | uint32_t{at_[2]} << 16;
      at_ += 3;
      return value;
    }

   private:
    WordStream* stream_;
    size_t block_ = 0;
    const uint16_t* at_ = nullptr;
    const uint16_t* end_ = nullptr;
  };

 private:
  static constexpr uint16_t kEscape = 0xFFFF;
  // A quarter of a megabyte: small enough that the blocks not yet read
  // when the lists are full hold little, few enough that their unmaps,
  // each of which stops every core of the process, cost little.
  static constexpr size_t kBlock = size_t{1} << 17;
  void NextBlock();
  void Release(size_t block) {
    Unmap(blocks_[block]);
    blocks_[block] = nullptr;
  }
  static void Unmap(uint16_t* block);
  std::vector<uint16_t*, ArenaPages<uint16_t*>> blocks_;
  uint16_t* at_ = nullptr;
  uint16_t* end_ = nullptr;
};

#endif  // VAZ_ENGINE_WORD_STREAM_H_
