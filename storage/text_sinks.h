// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_STORAGE_TEXT_SINKS_H_
#define VAZ_STORAGE_TEXT_SINKS_H_

// Where the decoder's texts go: blocks the fields own, or an arena they
// borrow from. Both give a field that comes in more than one stretch its
// whole text when the record closes.

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string_view>
#include <vector>

#include "base/cstring.h"
#include "engine/phrase_record.h"
#include "engine/text_arena.h"
#include "storage/base_layout.h"

namespace base_format {

// The field of record numbered field (FieldIndex).
FieldText& FieldRef(CPhraseRecord& record, int field);

// The texts of the open record that come in more than one stretch (a mark
// of another field came between), gathered in strings that grow by
// doubling, so that a damaged base of one record in many stretches is read
// in linear time; each field gets its whole text when the record closes.
class Stretches {
 public:
  // Adds text to field, which has text already.
  void Add(CPhraseRecord& record, int field, std::string_view text) {
    const auto f = static_cast<size_t>(field);
    if ((open_ & (1u << f)) == 0) {
      texts_[f].assign(FieldRef(record, field).view());
      open_ |= 1u << f;
    }
    texts_[f].append(text);
  }
  void Finish(CPhraseRecord& record) {
    for (size_t f = 0; open_ != 0; ++f, open_ >>= 1) {
      if ((open_ & 1u) != 0) FieldRef(record, static_cast<int>(f)) = texts_[f];
    }
  }

 private:
  std::array<CString, 6> texts_;
  unsigned open_ = 0;
};

// Gives each text a block of its own field, written first in a buffer that
// is reused.
class OwnedTexts {
 public:
  char* Room(int, size_t bytes) {
    if (buffer_.size() < bytes) buffer_.resize(std::max(bytes, 2 * buffer_.size()));
    return buffer_.data();
  }
  bool Put(CPhraseRecord& record, int field, char* text, size_t size, uint64_t*) {
    if (size == 0) return false;
    FieldText& to = FieldRef(record, field);
    if (to.empty()) {
      to = std::string_view(text, size);
    } else {
      stretches_.Add(record, field, std::string_view(text, size));
    }
    return false;
  }
  // The record put last is complete.
  void Finish(CPhraseRecord& record) { stretches_.Finish(record); }
  void ReadUpTo(size_t) {}
  // No text is written over the content.
  size_t Place() const { return 0; }
  size_t Reach() const { return 0; }

 private:
  CString buffer_;
  Stretches stretches_;
};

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

// Writes the texts one after the other into an arena, which the fields
// borrow them from, and the contexts into a ContextStream. Equal pictures, and equal authors, are kept once: a base
// holds a few of each many times over.
//
// Or over the content's bytes already read, from a place on: a text is
// never longer than the bytes it was read from, so each goes there behind
// its header while the place stays that far behind what has been read, and
// into the arena when it does not. The pages the content was read into are
// then the texts' own, and the arena takes only the few that do not fit.
class ArenaTexts {
 public:
  ArenaTexts(TextArena& arena, TextArena& contexts) : arena_(arena), contexts_(contexts) {}
  // Texts over content's bytes from place on, the bytes before
  // content + read having been read (ReadUpTo moves it on). Those of every
  // field but the contexts take at most reach bytes there, each stretch
  // its bytes and the most header (LoadPlan::placeBytes).
  ArenaTexts(TextArena& arena, TextArena& contexts, char* content, size_t place,
             size_t reach)
      : arena_(arena),
        contexts_(contexts),
        content_(content),
        place_(content + place),
        read_(place),
        left_(reach) {}

  char* Room(int field, size_t bytes) {
    streamed_ = field == kContext && contexts_.Wanted();
    if (streamed_) return contexts_.Room(bytes);
    // A context that does not go into the stream is not in the bound: it
    // may take bytes that were given back, which then come back.
    if (field != kContext) left_ -= std::min(left_, bytes + FieldText::kMaxHeader);
    room_ = FieldText::HeaderRoom(bytes);
    // The text is written byte by byte no further on than it is read, and
    // its header before it, so every byte is read before it is written
    // over.
    inPlace_ = content_ != nullptr && place_ + room_ <= content_ + read_;
    if (inPlace_) return place_ + room_;
    return arena_.Reserve(room_ + bytes) + room_;
  }
  // The decoder will not read the content's bytes before at again.
  void ReadUpTo(size_t at) { read_ = at; }
  // Where the texts written over the content end, and their bytes.
  size_t Place() const { return content_ != nullptr ? static_cast<size_t>(place_ - content_) : 0; }
  // Where they may end at most once the rest of the part is put: no text
  // but a context the stream skips is written over the content's bytes
  // from here on.
  size_t Reach() const { return content_ != nullptr ? Place() + left_ : 0; }
  size_t WrittenInPlace() const { return written_; }
  // True when hash got std::hash<std::string_view> of the picture, which
  // the picture it put into an empty field is.
  bool Put(CPhraseRecord& record, int field, char* text, size_t size,
           uint64_t* hash) {
    FieldText& to = FieldRef(record, field);
    if (size == 0) return false;
    if (!to.empty()) {
      stretches_.Add(record, field, std::string_view(text, size));
      return false;
    }
    if (streamed_) {
      to = contexts_.Keep(text, size);
      return false;
    }
    bool hashed = false;
    if (field == kPicture || field == kAuthor) {
      const std::string_view whole(text, size);
      const uint64_t h = std::hash<std::string_view>()(whole);
      if (hash != nullptr) {
        *hash = h;
        hashed = true;
      }
      RepeatTable& seen = field == kPicture ? pictures_ : authors_;
      if (const char* earlier = seen.Find(whole, h)) {
        to = FieldText::Borrow(earlier);
        return hashed;  // the room is used again by the next text
      }
      FieldText::PutHeader(text, size, room_);
      seen.Add(text, h);
    } else {
      FieldText::PutHeader(text, size, room_);
    }
    to = FieldText::Borrow(text);
    if (inPlace_) {
      written_ += room_ + size;
      place_ = text + size;
    } else {
      arena_.Commit(text + size);
    }
    return hashed;
  }
  // The record put last is complete.
  void Finish(CPhraseRecord& record) { stretches_.Finish(record); }

 private:
  // Texts already kept, by hash: an open table of at most kMost.
  class RepeatTable {
   public:
    const char* Find(std::string_view whole, uint64_t hash) const {
      if (slots_.empty()) return nullptr;
      for (size_t at = hash & kMask;; at = (at + 1) & kMask) {
        const Slot& slot = slots_[at];
        if (slot.text == nullptr) return nullptr;
        if (slot.hash == hash && FieldText::Borrow(slot.text).view() == whole) {
          return slot.text;
        }
      }
    }
    void Add(const char* text, uint64_t hash) {
      if (count_ == kMost) return;
      if (slots_.empty()) slots_.resize(kMask + 1);
      size_t at = hash & kMask;
      while (slots_[at].text != nullptr) at = (at + 1) & kMask;
      slots_[at] = {hash, text};
      ++count_;
    }

   private:
    // Enough for the pictures or authors a base repeats; a base of texts
    // all different soon fills it and costs a few lookups.
    static constexpr size_t kMost = 512;
    static constexpr size_t kMask = 2 * kMost - 1;
    struct Slot {
      uint64_t hash = 0;
      const char* text = nullptr;
    };
    std::vector<Slot> slots_;
    size_t count_ = 0;
  };

  TextArena& arena_;
  ContextStream contexts_;
  size_t room_ = 0;
  // Whether the text Room was asked for goes into the stream.
  bool streamed_ = false;
  // The content written over, and where; nullptr when the arena takes all.
  char* content_ = nullptr;
  char* place_ = nullptr;
  size_t read_ = 0;
  bool inPlace_ = false;
  size_t written_ = 0;
  // What the texts yet to come may take over the content at most.
  size_t left_ = 0;
  RepeatTable pictures_;
  RepeatTable authors_;
  Stretches stretches_;
};

}  // namespace base_format

#endif  // VAZ_STORAGE_TEXT_SINKS_H_
