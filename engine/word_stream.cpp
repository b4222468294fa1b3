// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/word_stream.h"

#include <sys/mman.h>

#include <new>

// Maps fresh anonymous memory for the writer and records the block for later unmapping; a failed
// mapping throws before any member has changed.
void WordStream::NextBlock() {
  void* const pages = ::mmap(nullptr, kBlock * sizeof(uint16_t), PROT_READ | PROT_WRITE,
                             MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (pages == MAP_FAILED) throw std::bad_alloc();
  at_ = static_cast<uint16_t*>(pages);
  end_ = at_ + kBlock;
  blocks_.push_back(at_);
}

void WordStream::Unmap(uint16_t* block) {
  if (block != nullptr) ::munmap(block, kBlock * sizeof(uint16_t));
}
