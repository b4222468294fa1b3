// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_TESTS_SUPPORT_GUARDED_BUFFER_H_
#define VAZ_TESTS_SUPPORT_GUARDED_BUFFER_H_

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <string_view>

// A page of memory between two that cannot be read, so that code which
// reads a text placed at either end of it even one byte too far faults at
// once, in any build, not only under a sanitizer.
class GuardedBuffer {
 public:
  GuardedBuffer() {
    page_ = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    void* memory = ::mmap(nullptr, 3 * page_, PROT_NONE,
                          MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return;
    base_ = static_cast<char*>(memory);
    if (::mprotect(base_ + page_, page_, PROT_READ | PROT_WRITE) != 0) {
      ::munmap(base_, 3 * page_);
      base_ = nullptr;
    }
  }
  GuardedBuffer(const GuardedBuffer&) = delete;
  GuardedBuffer& operator=(const GuardedBuffer&) = delete;
  ~GuardedBuffer() {
    if (base_ != nullptr) ::munmap(base_, 3 * page_);
  }

  bool ok() const { return base_ != nullptr; }
  // A copy of text (at most a page) that ends right at the unreadable page
  // above, or starts right after the one below.
  std::string_view AtEnd(const std::string& text) {
    return Put(2 * page_ - text.size(), text);
  }
  std::string_view AtStart(const std::string& text) { return Put(page_, text); }

 private:
  std::string_view Put(size_t at, const std::string& text) {
    std::memcpy(base_ + at, text.data(), text.size());
    return {base_ + at, text.size()};
  }

  size_t page_ = 0;
  char* base_ = nullptr;
};

#endif  // VAZ_TESTS_SUPPORT_GUARDED_BUFFER_H_
