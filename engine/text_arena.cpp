// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/text_arena.h"

#include <sys/mman.h>

#include <algorithm>
#include <new>
#include <utility>

#include "base/machine_memory.h"

namespace {

// A block is mapped from the system on its own: the pages of its unused end
// are never touched and take no memory, and a freed arena goes straight back.
constexpr size_t kBlockBytes = size_t{4} << 20;

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VAZ_ARENA_ON_HEAP 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define VAZ_ARENA_ON_HEAP 1
#endif

// Under AddressSanitizer the blocks come from the heap instead, so that a
// text read after its arena is gone is caught as a use after free.
char* MapBlock(size_t size) {
#if defined(VAZ_ARENA_ON_HEAP)
  return static_cast<char*>(::operator new(size));
#else
  void* const data =
      ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (data == MAP_FAILED) throw std::bad_alloc();
  return static_cast<char*>(data);
#endif
}

void UnmapBlock(char* data, size_t size) {
#if defined(VAZ_ARENA_ON_HEAP)
  (void)size;
  ::operator delete(data);
#else
  ::munmap(data, size);
#endif
}

}  // namespace

TextArena::TextArena(TextArena&& other) noexcept
    : blocks_(std::move(other.blocks_)),
      next_(std::exchange(other.next_, nullptr)),
      end_(std::exchange(other.end_, nullptr)),
      mappings_(std::move(other.mappings_)) {
  other.blocks_.clear();
  other.mappings_.clear();
}

TextArena& TextArena::operator=(TextArena&& other) noexcept {
  if (this != &other) {
    Free();
    blocks_ = std::move(other.blocks_);
    other.blocks_.clear();
    next_ = std::exchange(other.next_, nullptr);
    end_ = std::exchange(other.end_, nullptr);
    mappings_ = std::move(other.mappings_);
    other.mappings_.clear();
  }
  return *this;
}

TextArena::~TextArena() { Free(); }

void TextArena::Free() {
  for (const Block& block : blocks_) UnmapBlock(block.data, block.size);
  blocks_.clear();
  for (const Block& mapping : mappings_) ::munmap(mapping.data, mapping.size);
  mappings_.clear();
  next_ = end_ = nullptr;
}

void TextArena::NewBlock(size_t bytes) {
  const size_t page = PageBytes();
  const size_t size = (std::max(bytes, kBlockBytes) + page - 1) / page * page;
  blocks_.reserve(blocks_.size() + 1);
  char* const data = MapBlock(size);
  if (!blocks_.empty()) blocks_.back().used = static_cast<size_t>(next_ - blocks_.back().data);
  blocks_.push_back({data, size, 0});
  next_ = data;
  end_ = data + size;
}

void TextArena::Adopt(TextArena&& other) {
  mappings_.reserve(mappings_.size() + other.mappings_.size());
  mappings_.insert(mappings_.end(), other.mappings_.begin(),
                   other.mappings_.end());
  other.mappings_.clear();
  if (other.blocks_.empty()) return;
  if (blocks_.empty()) {
    // Nothing to free here, and the mappings stay.
    blocks_ = std::move(other.blocks_);
    other.blocks_.clear();
    next_ = std::exchange(other.next_, nullptr);
    end_ = std::exchange(other.end_, nullptr);
    return;
  }
  // This arena's room left stays where it is; other's blocks go before its
  // last one, which it goes on filling.
  other.blocks_.back().used = static_cast<size_t>(other.next_ - other.blocks_.back().data);
  blocks_.insert(blocks_.end() - 1, other.blocks_.begin(), other.blocks_.end());
  other.blocks_.clear();
  other.next_ = other.end_ = nullptr;
}

void TextArena::AdoptMapping(char* data, size_t size, size_t used) {
  mappings_.push_back({data, size, used});
}

size_t TextArena::MemoryBytes() const {
  size_t bytes = 0;
  for (const Block& block : blocks_) bytes += block.size;
  for (const Block& mapping : mappings_) bytes += mapping.size;
  return bytes;
}

size_t TextArena::UsedBytes() const {
  size_t bytes = 0;
  for (const Block& mapping : mappings_) bytes += mapping.used;
  for (size_t k = 0; k + 1 < blocks_.size(); ++k) bytes += blocks_[k].used;
  if (!blocks_.empty()) bytes += static_cast<size_t>(next_ - blocks_.back().data);
  return bytes;
}

void TextArena::ListMemory(std::vector<std::span<char>>& ranges) const {
  for (const Block& block : blocks_) ranges.emplace_back(block.data, block.size);
  for (const Block& mapping : mappings_) ranges.emplace_back(mapping.data, mapping.size);
}
