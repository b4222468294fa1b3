// SPDX-License-Identifier: GPL-3.0-or-later
#include "storage/file_bytes.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <vector>

#include "base/file_io.h"
#include "base/machine_memory.h"
#include "base/parallel.h"
#include "engine/text_arena.h"

namespace {

size_t RoundUpToPages(size_t bytes) {
  const size_t page = PageBytes();
  return (bytes + page - 1) / page * page;
}

// Parts smaller than this are not worth a thread of their own.
constexpr size_t kMinBytesPerThread = size_t{8} << 20;

// Reads bytes [begin, end) of fd into data + begin; returns where it
// stopped (end, or earlier at the end of the file or on an error).
//
// The pages are made first, in one call: the system clears each page it
// hands out either way, and making them together spares the copy a fault
// for every page. Where the system cannot, the copy makes them.
size_t ReadAt(int fd, char* data, size_t begin, size_t end) {
  const size_t first = begin / PageBytes() * PageBytes();
  const size_t last = RoundUpToPages(end);
  if (last > first) ::madvise(data + first, last - first, MADV_POPULATE_WRITE);
  while (begin < end) {
    const ssize_t got =
        ::pread(fd, data + begin, end - begin, static_cast<off_t>(begin));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    begin += static_cast<size_t>(got);
  }
  return begin;
}

}  // namespace

FileBytes::~FileBytes() { Unmap(); }

void FileBytes::Unmap() {
  if (data_ != nullptr) ::munmap(data_, capacity_);
  data_ = nullptr;
  size_ = 0;
  capacity_ = 0;
}

bool FileBytes::Read(const std::filesystem::path& path) {
  int error = 0;
  return Read(path, UINT64_MAX, error) == ReadStatus::kRead;
}

ReadStatus FileBytes::Read(const std::filesystem::path& path,
                           uint64_t maxBytes, int& error) {
  Unmap();
  FileDescriptor file(-1);
  uint64_t fileSize = 0;
  const ReadStatus opened =
      OpenRegularFile(path, maxBytes, file, fileSize, error, &identity_);
  if (opened != ReadStatus::kRead) return opened;
  // One byte beyond the size, so that the end of the file is seen without
  // growing; the size is a hint only, in case the file grew or shrank.
  size_t capacity = RoundUpToPages(
      fileSize > 0 ? static_cast<size_t>(fileSize) + 1 : 1);
  void* memory = ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) {
    error = ENOMEM;
    return ReadStatus::kTooLarge;
  }
  data_ = static_cast<char*>(memory);
  capacity_ = capacity;
  // A large file is read in parts on several threads, each part into its
  // own place, so that copying the bytes and finding memory for them are
  // shared out: as many as compute, for most of the time goes to the
  // system making pages, which more cores do faster. A part that comes back
  // short (the file shrank meanwhile) sends the read back to the plain way
  // from the start.
  const auto expected = static_cast<size_t>(fileSize);
  const unsigned parts = ThreadsFor(expected, kMinBytesPerThread, kMaxThreads);
  size_t used = 0;
  if (parts > 1) {
    std::vector<char> whole(parts, 0);
    RunParallel(parts, [&](unsigned k) {
      const size_t begin = expected / parts * k;
      const size_t end = k + 1 == parts ? expected : expected / parts * (k + 1);
      whole[k] = ReadAt(file.get(), data_, begin, end) == end ? 1 : 0;
    });
    if (std::all_of(whole.begin(), whole.end(), [](char w) { return w != 0; })) {
      used = expected;
    }
  }
  // On one thread the size it had is read as a part is, then whatever
  // more there is as below.
  if (parts <= 1) used = ReadAt(file.get(), data_, 0, expected);
  // The rest of the file, or all of it: to its end, however long.
  for (;;) {
    if (used == capacity_) {
      if (used > maxBytes) {
        Unmap();
        error = EFBIG;
        return ReadStatus::kTooLarge;
      }
      memory = ::mremap(data_, capacity_, capacity_ * 2, MREMAP_MAYMOVE);
      if (memory == MAP_FAILED) {
        Unmap();
        error = ENOMEM;
        return ReadStatus::kTooLarge;
      }
      data_ = static_cast<char*>(memory);
      capacity_ *= 2;
    }
    const ssize_t got = ::pread(file.get(), data_ + used, capacity_ - used,
                                static_cast<off_t>(used));
    if (got < 0) {
      if (errno == EINTR) continue;
      error = errno;
      Unmap();
      return ReadStatus::kCannotRead;
    }
    if (got == 0) break;
    used += static_cast<size_t>(got);
  }
  if (used > maxBytes) {
    Unmap();
    error = EFBIG;
    return ReadStatus::kTooLarge;
  }
  size_ = used;
  return ReadStatus::kRead;
}

void FileBytes::Release(size_t from, size_t to) {
  const size_t page = PageBytes();
  const size_t first = RoundUpToPages(from);
  const size_t last = to / page * page;
  if (last > first) ::madvise(data_ + first, last - first, MADV_DONTNEED);
}

void FileBytes::ReleaseRange(void* self, size_t from, size_t to) {
  static_cast<FileBytes*>(self)->Release(from, to);
}

void FileBytes::GiveTo(TextArena& texts, size_t used) {
  if (data_ == nullptr) return;
  texts.AdoptMapping(data_, capacity_, used);
  data_ = nullptr;
  size_ = 0;
  capacity_ = 0;
}
