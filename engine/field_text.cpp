// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/field_text.h"

#include <algorithm>
#include <new>
#include <ostream>

namespace {

// An owned block: the long header, then the text.
char* NewBlock(size_t size) {
  return static_cast<char*>(::operator new(FieldText::kMaxHeader + size)) +
         FieldText::kMaxHeader;
}

}  // namespace

void FieldText::PutHeader(char* data, size_t size, size_t room) {
  // The room decides the form, not the size: a 5-byte text with eight bytes of room still gets the
  // long header.
  if (room < kMaxHeader) {
    data[-1] = static_cast<char>(size);
    return;
  }
  // Little-endian order puts the flag in data[-1], the byte HeaderSize reads first. Size 300 is
  // stored as 2C 01 00 00 00 00 00 80.
  const uint64_t header = static_cast<uint64_t>(size) | (uint64_t{kLongFlag} << 56);
  std::memcpy(data - kMaxHeader, &header, sizeof header);
}

const char* FieldText::KeepIn(TextArena& arena, std::string_view text) {
  if (text.empty()) return nullptr;
  const size_t room = HeaderRoom(text.size());
  char* const data = arena.Reserve(room + text.size()) + room;
  std::memcpy(data, text.data(), text.size());
  PutHeader(data, text.size(), room);
  arena.Commit(data + text.size());
  return data;
}

void FieldText::Assign(std::string_view text) {
  // Noted before bits_ is overwritten; a borrowed text gives nullptr, since its memory is not the
  // field's to free.
  const char* const old = owned() ? Text() : nullptr;
  bits_ = 0;
  if (!text.empty()) {
    char* const data = NewBlock(text.size());
    // text may lie inside the old block, which is freed only after this.
    std::memcpy(data, text.data(), text.size());
    PutHeader(data, text.size(), kMaxHeader);
    bits_ = reinterpret_cast<uintptr_t>(data);
  }
  if (old != nullptr) ::operator delete(const_cast<char*>(old) - kMaxHeader);
}

FieldText& FieldText::operator+=(std::string_view text) {
  if (text.empty()) return *this;
  // One new block for both parts; text may lie inside the old one, which
  // goes only once they are copied.
  const std::string_view old = view();
  char* const data = NewBlock(old.size() + text.size());
  // An empty field's view has a null data pointer, which memcpy must not be given.
  if (!old.empty()) std::memcpy(data, old.data(), old.size());
  std::memcpy(data + old.size(), text.data(), text.size());
  PutHeader(data, old.size() + text.size(), kMaxHeader);
  // Must come before bits_ changes, as it finds the old block through it.
  Release();
  bits_ = reinterpret_cast<uintptr_t>(data);
  return *this;
}

void FieldText::Release() {
  if (owned()) ::operator delete(const_cast<char*>(Text()) - kMaxHeader);
  bits_ = 0;
}

void FieldText::Own() {
  if (bits_ != 0 && !owned()) Assign(view());
}

void FieldText::RotateLeft(size_t cut) {
  const size_t size = this->size();
  if (cut == 0 || cut >= size) return;
  Own();
  // Read only after Own, which may have moved the text to a new block.
  char* const data = const_cast<char*>(Text());
  std::rotate(data, data + cut, data + size);
}

void FieldText::RemovePrefix(size_t count) {
  const size_t size = this->size();
  if (count == 0) return;
  // Dropping everything goes through Assign too, so that an empty field holds no block and bits_
  // is 0.
  if (count >= size || !owned()) {
    Assign(view().substr(std::min(count, size)));
    return;
  }
  char* const data = const_cast<char*>(Text());
  // The text moves down, not the address: Release frees the block at kMaxHeader before the text.
  std::memmove(data, data + count, size - count);
  PutHeader(data, size - count, kMaxHeader);
}

std::ostream& operator<<(std::ostream& os, const FieldText& field) {
  return os << field.view();
}
