// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_ENGINE_FIELD_TEXT_H_
#define VAZ_ENGINE_FIELD_TEXT_H_

#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <string_view>
#include <utility>

#include "base/cstring.h"
#include "engine/text_arena.h"

// One text field of a record, in eight bytes: nothing when empty, else the
// address of the text's first byte. A record of six std::string fields took
// 192 bytes before any text; a base of a million records holds more bytes in
// those objects than in most of its texts.
//
// The text either borrows memory someone else keeps, written once and never
// changed (the TextArena a brain decodes its base into), or lives in a heap
// block the field owns. Every way of giving a field a text other than a move
// makes it owned: copying a field copies the text, so a copied record never
// points into an arena it does not belong with, and a change never writes
// into borrowed memory. A move moves the address, borrowed or not.
//
// A borrowed address carries the top bit, which no address of a program's
// own memory has: a field is destroyed without reading its text, so records
// may go after the arena they borrowed from (they must not be read then),
// and the address of an owned block is a plain one, as leak checkers expect.
//
// A borrowed text is either preceded by a header, or it is a window: bytes
// that other texts share (the contexts of a conversation, each the one
// before it moved on by a few words), which have no room for a header
// between them. A window's field carries the size itself: bit 62 tells a
// window, bits 47..61 its size, the low 47 bits its address. Only a text
// of at most kMostWindow bytes at an address below 2^47 can be a window;
// the others need a header.
//
// The header right before the text tells its size, so that the field itself
// needs no room for it:
//   short: one byte below 0x80, the size; only for texts below 128 bytes.
//   long:  eight bytes, little-endian: the size in the low 56 bits, and 0x80
//          in the top byte (the one just before the text). Owned texts always
//          have a long header.
// The header is read before the text's bytes, which it shares a cache line
// with, so asking the size of a text about to be read costs little.
class FieldText {
 public:
  FieldText() = default;
  FieldText(std::string_view text) { Assign(text); }
  FieldText(const char* text) : FieldText(std::string_view(text)) {}
  FieldText(const CString& text) : FieldText(std::string_view(text)) {}
  FieldText(const FieldText& other) : FieldText(other.view()) {}
  FieldText(FieldText&& other) noexcept : bits_(std::exchange(other.bits_, 0)) {}
  ~FieldText() { Release(); }

  FieldText& operator=(const FieldText& other) {
    Assign(other.view());
    return *this;
  }
  FieldText& operator=(FieldText&& other) noexcept {
    if (this != &other) {
      Release();
      bits_ = std::exchange(other.bits_, 0);
    }
    return *this;
  }
  FieldText& operator=(std::string_view text) {
    Assign(text);
    return *this;
  }
  FieldText& operator=(const char* text) { return *this = std::string_view(text); }
  FieldText& operator=(const CString& text) { return *this = std::string_view(text); }

  std::string_view view() const {
    return bits_ == 0 ? std::string_view() : std::string_view(Text(), SizeOf(Text()));
  }
  operator std::string_view() const { return view(); }
  CString str() const { return CString(view()); }

  size_t size() const { return bits_ == 0 ? 0 : SizeOf(Text()); }
  bool empty() const { return bits_ == 0; }
  const char* data() const { return bits_ == 0 ? "" : Text(); }
  const char* begin() const { return data(); }
  const char* end() const { return data() + size(); }
  char operator[](size_t at) const { return Text()[at]; }
  char front() const { return Text()[0]; }
  char back() const { return Text()[SizeOf(Text()) - 1]; }
  size_t find(std::string_view text, size_t from = 0) const { return view().find(text, from); }
  size_t find(char c, size_t from = 0) const { return view().find(c, from); }
  bool starts_with(std::string_view text) const { return view().starts_with(text); }
  bool starts_with(char c) const { return view().starts_with(c); }
  bool ends_with(std::string_view text) const { return view().ends_with(text); }
  bool ends_with(char c) const { return view().ends_with(c); }
  CString substr(size_t from, size_t count = CString::npos) const {
    return CString(view().substr(from, count));
  }
  void clear() { Assign(std::string_view()); }
  // Appends text; the field then owns its block.
  FieldText& operator+=(std::string_view text);

  // Whether the field holds a block of its own (false when empty).
  bool owned() const { return bits_ != 0 && (bits_ & kBorrowedBit) == 0; }

  // Turns the text around at cut: the bytes from cut on come first, then
  // those before it, as text.substr(cut) + text.substr(0, cut) would give.
  // The size does not change, so an owned text turns where it is.
  void RotateLeft(size_t cut);
  // Drops the first count bytes (count <= size()); an owned text shrinks
  // where it is.
  void RemovePrefix(size_t count);

  friend bool operator==(const FieldText& a, std::string_view b) { return a.view() == b; }
  // Field with field; a template, so that a literal on the right is not
  // made a field to fit.
  template <std::same_as<FieldText> Other>
  friend bool operator==(const FieldText& a, const Other& b) {
    return a.view() == b.view();
  }
  friend CString operator+(const FieldText& a, std::string_view b) {
    return CString(a.view()).append(b);
  }
  friend CString operator+(std::string_view a, const FieldText& b) {
    return CString(a).append(b.view());
  }

  // For memory that someone else keeps, such as a TextArena: a text of size
  // bytes written at data is preceded by HeaderRoom(size) bytes of header.
  static constexpr size_t kMaxHeader = 8;
  static constexpr size_t HeaderRoom(size_t size) { return size < kShortLimit ? 1 : kMaxHeader; }
  // Writes the header of the text of size bytes at data, into the room
  // bytes before it (HeaderRoom of size or of any larger size).
  static void PutHeader(char* data, size_t size, size_t room);
  // A field borrowing the text at data, whose header PutHeader wrote, or
  // an empty one for nullptr. The memory must stay, unchanged, as long as
  // the field or a move of it is read.
  static FieldText Borrow(const char* data) {
    FieldText field;
    if (data != nullptr) field.bits_ = reinterpret_cast<uintptr_t>(data) | kBorrowedBit;
    return field;
  }
  // Writes text, behind its header, into arena; returns where it starts,
  // for Borrow (nullptr for an empty text).
  static const char* KeepIn(TextArena& arena, std::string_view text);

  // The longest window.
  static constexpr size_t kMostWindow = (size_t{1} << 15) - 1;
  // Whether the size bytes at data, which need no header, can be borrowed
  // as a window.
  static bool FitsWindow(const char* data, size_t size) {
    return size <= kMostWindow && reinterpret_cast<uintptr_t>(data) <= kAddressMask;
  }
  // A field borrowing the size bytes at data as a window (FitsWindow), or
  // an empty one for size 0. The memory must stay, unchanged, as long as the
  // field or a move of it is read.
  static FieldText BorrowWindow(const char* data, size_t size) {
    FieldText field;
    if (size != 0) {
      field.bits_ = reinterpret_cast<uintptr_t>(data) | (uintptr_t{size} << kSizeShift) |
                    kWindowBit | kBorrowedBit;
    }
    return field;
  }
  // Whether the field borrows a window.
  bool window() const { return (bits_ & kWindowBit) != 0; }

 private:
  static constexpr size_t kShortLimit = 0x80;
  static constexpr unsigned char kLongFlag = 0x80;
  static constexpr uint64_t kSizeMask = (uint64_t{1} << 56) - 1;
  static constexpr uintptr_t kBorrowedBit = ~(~uintptr_t{0} >> 1);
  static constexpr uintptr_t kWindowBit = kBorrowedBit >> 1;
  static constexpr unsigned kSizeShift = 47;
  static constexpr uintptr_t kAddressMask = (uintptr_t{1} << kSizeShift) - 1;
  static_assert(sizeof(uintptr_t) == 8, "the top bit of an address is free on 64-bit systems");
  static_assert(std::endian::native == std::endian::little,
                "the long header is read as one little-endian word");

  // A header's address is below 2^62 (no system maps memory above 2^57),
  // a window's below 2^47.
  const char* Text() const {
    return reinterpret_cast<const char*>(
        bits_ & (window() ? kAddressMask : ~(kBorrowedBit | kWindowBit)));
  }
  size_t SizeOf(const char* data) const {
    if (window()) return (bits_ >> kSizeShift) & kMostWindow;
    return HeaderSize(data);
  }
  static size_t HeaderSize(const char* data) {
    const auto flag = static_cast<unsigned char>(data[-1]);
    if (flag < kLongFlag) return flag;
    uint64_t header;
    std::memcpy(&header, data - kMaxHeader, sizeof header);
    return static_cast<size_t>(header & kSizeMask);
  }
  // Makes text the field's own: a copy in a new block, also when text lies
  // inside the field's old text.
  void Assign(std::string_view text);
  // Gives the owned block back, if any, and leaves the field empty.
  void Release();
  // Makes a borrowed text owned; the text stays the same.
  void Own();

  // The text's address; kBorrowedBit set when it is borrowed, with
  // kWindowBit and the size when it is a window; 0 when empty.
  uintptr_t bits_ = 0;
};

// The text, byte for byte (for test failure messages).
std::ostream& operator<<(std::ostream& os, const FieldText& field);

#endif  // VAZ_ENGINE_FIELD_TEXT_H_
