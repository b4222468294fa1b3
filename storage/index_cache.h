// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_STORAGE_INDEX_CACHE_H_
#define VAZ_STORAGE_INDEX_CACHE_H_

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

class AnswerIndex;

// A large base's answer index, kept beside it in "<base>.index" so that
// the next load takes it back instead of building it. Only ever a cache:
// it is used when its head names exactly the base's bytes (their size, a
// hash of them all, the record count) and the format of this program, and
// its own bytes hash to what its head says; a missing, stale, damaged or
// cut one is ignored and made again, and a failure to write one is
// silent. It is written under a temporary name and renamed into place, so
// it is never seen half-written, with the base's own permission bits; one
// that another user could have written is never taken, and a base in a
// folder this user cannot write to has none.
//
// A base smaller than leastBytes has none: its index is built faster than
// a file could be checked.
inline constexpr uint64_t kIndexCacheLeastBytes = uint64_t{16} << 20;

// Whether loads and saves keep and take index caches at all (they do until
// told otherwise): a measurement of the load that builds the index turns
// them off, so that it neither takes one nor writes one beside its base.
void KeepIndexCaches(bool keep);

class IndexCache {
 public:
  // The cache of the base at basePath whose bytes, as read, are content;
  // content is hashed here (on several threads) when the base is large
  // enough to have a cache, and the cache file's head is read.
  IndexCache(const std::filesystem::path& basePath, std::string_view content,
             uint64_t leastBytes = kIndexCacheLeastBytes);

  // The cache of the base at basePath just written with baseSize bytes
  // whose ContentHash is baseHash, for Write.
  IndexCache(const std::filesystem::path& basePath, uint64_t baseSize, uint64_t baseHash,
             uint64_t leastBytes = kIndexCacheLeastBytes);

  // Whether the base is large enough to have a cache.
  bool wanted() const { return wanted_; }
  // Whether the cache file's head says it was made of this content: the
  // load then need not work out the contexts' signatures for a build.
  bool promising() const { return promising_; }

  // Restores the index of the base's records records into index from the
  // cache, within room bytes (the index, and ReadingBytes while the file
  // is read a block at a time into it); false, index untouched, when there
  // is no sound cache of this base that fits.
  bool Load(size_t records, uint64_t room, AnswerIndex& index) const;

  // Makes the cache of index, the index of the base's records; failures
  // are ignored.
  void Write(const AnswerIndex& index) const;

  // The memory a load from a cache file of fileBytes bytes holds beyond the
  // index it makes, while it reads the file.
  static uint64_t ReadingBytes(uint64_t fileBytes);

  // The name of the cache of the base at basePath.
  static std::filesystem::path PathOf(const std::filesystem::path& basePath);

 private:
  std::filesystem::path path_;
  std::filesystem::path basePath_;
  uint64_t baseSize_ = 0;
  uint64_t baseHash_ = 0;
  bool wanted_ = false;
  bool promising_ = false;
};

#endif  // VAZ_STORAGE_INDEX_CACHE_H_
