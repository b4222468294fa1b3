// SPDX-License-Identifier: GPL-3.0-or-later
#include "storage/picture_index.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string_view>
#include <unordered_set>

#include "base/parallel.h"

namespace {

// Below this many records (or pictures) one thread does the whole job.
constexpr size_t kMinRecordsPerThread = 16384;
constexpr size_t kMinPicturesPerThread = 4096;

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

using base_format::PictureNote;
using base_format::PictureNotes;

// FirstOfEachNotedPicture, the hashes searched for repeats in shares
// shares.
std::vector<int> FirstOfNotes(std::span<const CPhraseRecord> records,
                              const PictureNotes& notes, unsigned shares) {
  std::vector<std::vector<char>> first(notes.size());
  for (size_t k = 0; k < notes.size(); ++k) first[k].resize(notes[k].size());
  // Equal pictures have equal hashes, so each share of the hashes can be
  // searched for repeats apart from the others. Every share goes through
  // the pictures in record order, so the one it keeps is the first of its
  // kind.
  RunParallel(shares, [&](unsigned share) {
    std::unordered_set<Key, KeyHash, KeyEqual> seen;
    for (size_t k = 0; k < notes.size(); ++k) {
      for (size_t j = 0; j < notes[k].size(); ++j) {
        const PictureNote& note = notes[k][j];
        if ((note.hash >> 32) % shares != share) continue;
        first[k][j] = seen.insert({records[note.index].picture, note.hash}).second;
      }
    }
  });
  std::vector<int> firsts;
  for (size_t k = 0; k < notes.size(); ++k) {
    for (size_t j = 0; j < notes[k].size(); ++j) {
      if (first[k][j] != 0) firsts.push_back(static_cast<int>(notes[k][j].index));
    }
  }
  return firsts;
}

}  // namespace

std::vector<int> FirstOfEachPictureInParts(
    std::span<const CPhraseRecord> records, unsigned parts) {
  const size_t n = records.size();
  parts = static_cast<unsigned>(
      std::clamp<size_t>(parts, 1, std::max<size_t>(n, 1)));
  // Each piece of the records hashes its own pictures.
  PictureNotes notes(parts);
  RunParallel(parts, [&](unsigned k) {
    const std::hash<std::string_view> hash;
    for (size_t i = n * k / parts; i < n * (k + 1) / parts; ++i) {
      const std::string_view picture = records[i].picture;
      if (!picture.empty()) notes[k].push_back({hash(picture), i});
    }
  });
  return FirstOfNotes(records, notes, parts);
}

std::vector<int> FirstOfEachNotedPicture(std::span<const CPhraseRecord> records,
                                         const PictureNotes& notes) {
  size_t count = 0;
  for (const std::vector<PictureNote>& part : notes) count += part.size();
  return FirstOfNotes(records, notes,
                      ThreadsFor(count, kMinPicturesPerThread, kMaxMemoryThreads));
}

std::vector<int> FirstOfEachPicture(std::span<const CPhraseRecord> records) {
  return FirstOfEachPictureInParts(
      records,
      ThreadsFor(records.size(), kMinRecordsPerThread, kMaxMemoryThreads));
}
