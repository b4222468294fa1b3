// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_STORAGE_CONTEXT_STREAM_H_
#define VAZ_STORAGE_CONTEXT_STREAM_H_

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/field_text.h"
#include "engine/text_arena.h"

namespace base_format {

// The contexts of a part's records one after the other in an arena of
// their own, each borrowed as a window (FieldText::BorrowWindow). A base
// taught in conversation has each record's context start with the end of
// the one before it, the conversation moved on by a few words: that part
// is not written again, the window starts inside the context before.
//
// Contexts that share little (a base put together from unrelated records)
// would only take memory of their own beside the bytes they were read
// from, so when a run of them shares less than a quarter of its bytes the
// stream pauses: the contexts that follow go where the other texts go,
// until the stream tries again.
class ContextStream {
 public:
  explicit ContextStream(TextArena& arena) : arena_(arena) {}

  // Whether contexts go where the other texts go for now.
  bool Paused() const { return pause_ > 0; }
  // Whether the next context goes into the stream.
  bool Wanted() {
    if (pause_ == 0) return true;
    --pause_;
    return false;
  }

  // Where to write a context of at most bytes bytes: where the stream ends,
  // right after the last context kept, unless the arena needs a new block.
  char* Room(size_t bytes) {
    char* const at = arena_.Reserve(bytes + FieldText::kMaxHeader);
    if (at != end_) last_ = end_ = nullptr;
    return at;
  }
  // The context of size bytes, written where Room said.
  FieldText Keep(char* text, size_t size) {
    if (!FieldText::FitsWindow(text, size)) {
      // Too long for a window: behind a header, which it is read by.
      char* const data = text + FieldText::kMaxHeader;
      std::memmove(data, text, size);
      FieldText::PutHeader(data, size, FieldText::kMaxHeader);
      Kept(data, data + size);
      return FieldText::Borrow(data);
    }
    const size_t shared = Shared(text, size);
    if (shared > 0) std::memmove(text, text + shared, size - shared);
    Kept(text - shared, text + size - shared);
    Judge(shared, size);
    return FieldText::BorrowWindow(last_, size);
  }

 private:
  // The bytes of the last context looked through at most, from its
  // start, and the places there holding text's first two bytes tried at
  // most: a conversation moves on by a few items, and a context that
  // shares nothing costs no more than this.
  static constexpr size_t kMostCut = 1024;
  static constexpr int kMostCuts = 16;

  // The most bytes text starts with that the last context ends with, as
  // found at the first kMostCuts places in its first kMostCut bytes that
  // hold text's first two bytes. Eight places are looked at in one go: the
  // bytes after the last context are text's, and room for eight more
  // follows (Room), so reading past its end is reading memory of the
  // stream's own.
  size_t Shared(const char* text, size_t size) const {
    if (last_ == nullptr || size < 2) return 0;
    constexpr uint64_t kOnes = 0x0101010101010101u;
    constexpr uint64_t kLow = 0x7F7F7F7F7F7F7F7Fu;
    const uint64_t first = kOnes * static_cast<unsigned char>(text[0]);
    const uint64_t second = kOnes * static_cast<unsigned char>(text[1]);
    // The top bit of each byte of x that is 0.
    auto zeros = [&](uint64_t x) { return ~(((x & kLow) + kLow) | x) & ~kLow; };
    const char* const stop = last_ + std::min<size_t>(end_ - last_, kMostCut);
    int cuts = 0;
    for (const char* at = last_; at < stop; at += 8) {
      uint64_t here;
      uint64_t next;
      std::memcpy(&here, at, 8);
      std::memcpy(&next, at + 1, 8);
      for (uint64_t found = zeros(here ^ first) & zeros(next ^ second); found != 0;
           found &= found - 1) {
        const char* const cut = at + std::countr_zero(found) / 8;
        if (cut >= stop) return 0;
        const auto shared = static_cast<size_t>(end_ - cut);
        if (shared <= size && std::memcmp(cut, text, shared) == 0) return shared;
        if (++cuts == kMostCuts) return 0;
      }
    }
    return 0;
  }
  // Contexts judged at a time, and skipped when they share too little.
  static constexpr int kJudged = 64;
  static constexpr int kPause = 4096;

  void Judge(size_t shared, size_t size) {
    shared_ += shared;
    bytes_ += size;
    if (++judged_ < kJudged) return;
    if (4 * shared_ < bytes_) pause_ = kPause;
    judged_ = 0;
    shared_ = bytes_ = 0;
  }
  void Kept(char* begin, char* end) {
    arena_.Commit(end);
    last_ = begin;
    end_ = end;
  }

  TextArena& arena_;
  // The last context kept, which the stream ends with; nullptr when the
  // next one is written in a new block.
  char* last_ = nullptr;
  char* end_ = nullptr;
  // The run being judged, and the contexts still to skip.
  int judged_ = 0;
  size_t shared_ = 0;
  size_t bytes_ = 0;
  int pause_ = 0;
};

}  // namespace base_format

#endif  // VAZ_STORAGE_CONTEXT_STREAM_H_
