#include "storage/picture_index.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string_view>
#include <unordered_set>

#include "engine/brain.h"
#include "storage/parallel.h"

namespace {

// Below this many records one thread does the whole job.
constexpr size_t kMinRecordsPerThread = 16384;

// A non-empty picture of a record, with its hash worked out once.
struct Found {
  uint64_t hash;
  int index;
  bool first;  // no earlier record has the same picture
};

struct Key {
  std::string_view picture;
  uint64_t hash;
};
struct KeyHash {
  size_t operator()(const Key& key) const { return key.hash; }
};
struct KeyEqual {
  bool operator()(const Key& a, const Key& b) const {
    return a.hash == b.hash && a.picture == b.picture;
  }
};

}  // namespace

std::vector<int> FirstOfEachPictureInParts(
    std::span<const CPhraseRecord> records, unsigned parts) {
  const size_t n = records.size();
  parts = static_cast<unsigned>(
      std::clamp<size_t>(parts, 1, std::max<size_t>(n, 1)));
  auto piece = [&](unsigned k, size_t& from, size_t& to) {
    from = n * k / parts;
    to = n * (k + 1) / parts;
  };

  // Each piece of the records hashes its own pictures.
  std::vector<std::vector<Found>> found(parts);
  storage_parallel::RunParallel(parts, [&](unsigned k) {
    size_t from = 0;
    size_t to = 0;
    piece(k, from, to);
    const std::hash<std::string_view> hash;
    for (size_t i = from; i < to; ++i) {
      const CString& picture = records[i].picture;
      if (picture.empty()) continue;
      found[k].push_back({hash(picture), static_cast<int>(i), false});
    }
  });

  // Equal pictures have equal hashes, so each hash share can be searched
  // for repeats apart from the others. Every share goes through the
  // pictures in record order, so the one it keeps is the first of its kind.
  storage_parallel::RunParallel(parts, [&](unsigned share) {
    std::unordered_set<Key, KeyHash, KeyEqual> seen;
    for (std::vector<Found>& pieceFound : found) {
      for (Found& f : pieceFound) {
        if ((f.hash >> 32) % parts != share) continue;
        const std::string_view picture =
            records[static_cast<size_t>(f.index)].picture;
        f.first = seen.insert({picture, f.hash}).second;
      }
    }
  });

  std::vector<int> firsts;
  for (const std::vector<Found>& pieceFound : found) {
    for (const Found& f : pieceFound) {
      if (f.first) firsts.push_back(f.index);
    }
  }
  return firsts;
}

std::vector<int> FirstOfEachPicture(std::span<const CPhraseRecord> records) {
  return FirstOfEachPictureInParts(
      records,
      storage_parallel::ThreadsFor(records.size(), kMinRecordsPerThread));
}

void RebuildPictureIndexInParallel(CBrain& brain) {
  brain.pictureIndex = FirstOfEachPicture(brain.RecordsInUse());
  brain.pictureCount = static_cast<int>(brain.pictureIndex.size());
  brain.galleryCursor = 0;
}
