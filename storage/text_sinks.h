// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_STORAGE_TEXT_SINKS_H_
#define VAZ_STORAGE_TEXT_SINKS_H_

// Where the decoder's texts go: blocks the fields own, or an arena they
// borrow from. Both give a field that comes in more than one stretch its
// whole text when the record closes.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "base/cstring.h"
#include "engine/phrase_record.h"
#include "engine/text_arena.h"
#include "storage/base_layout.h"
#include "storage/context_stream.h"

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

// Writes the texts one after the other into an arena, which the fields
// borrow them from, and the contexts into a ContextStream. Equal pictures,
// and equal authors, are kept once: a base holds a few of each many times
// over.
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
  // its bytes and the most header (LoadPlan::placeBytes), and the contexts
  // at most contextReach (LoadPlan::contextBytes).
  ArenaTexts(TextArena& arena, TextArena& contexts, char* content, size_t place,
             size_t reach, size_t contextReach)
      : arena_(arena),
        contexts_(contexts),
        content_(content),
        place_(content + place),
        read_(place),
        left_(reach),
        contextsLeft_(contextReach) {}

  char* Room(int field, size_t bytes) {
    size_t& left = field == kContext ? contextsLeft_ : left_;
    left -= std::min(left, bytes + FieldText::kMaxHeader);
    streamed_ = field == kContext && contexts_.Wanted();
    if (streamed_) return contexts_.Room(bytes);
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
  size_t Place() const {
    return content_ != nullptr ? static_cast<size_t>(place_ - content_) : 0;
  }
  // Where they may end at most once the rest of the part is put: no text
  // is written over the content's bytes from here on, but a context the
  // stream skips once it pauses again (its pages then come back).
  size_t Reach() const {
    if (content_ == nullptr) return 0;
    return Place() + left_ + (contexts_.Paused() ? contextsLeft_ : 0);
  }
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
  // What the texts yet to come but the contexts, and the contexts, may
  // take over the content at most.
  size_t left_ = 0;
  size_t contextsLeft_ = 0;
  RepeatTable pictures_;
  RepeatTable authors_;
  Stretches stretches_;
};

}  // namespace base_format

#endif  // VAZ_STORAGE_TEXT_SINKS_H_
