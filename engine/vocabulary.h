// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_ENGINE_VOCABULARY_H_
#define VAZ_ENGINE_VOCABULARY_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/text_utils.h"

// The words of the answer index and their ids, which count up from 0 as
// they are added. A is the allocator template of its rows: the index keeps
// its own on the heap, each thread of the build one on its scratch arena.
// A place of a vocabulary's table, found by open addressing on the word's
// hash: eight bytes, so that the table of a base's tens of thousands of
// words stays in a core's own cache while it is built.
struct VocabularySlot {
  uint32_t tag = 0;  // the hash's low bits
  int word = -1;     // -1: empty slot
};

template <template <typename> class A>
struct Vocabulary {
  using Slot = VocabularySlot;

  Vocabulary() = default;
  template <typename Allocator>
  explicit Vocabulary(const Allocator& allocator)
      : table(allocator), texts(allocator), starts(allocator), hashes(allocator) {}

  std::vector<Slot, A<Slot>> table;  // a power of two, at most half full
  std::basic_string<char, std::char_traits<char>, A<char>> texts;  // back to back, by id
  std::vector<uint32_t, A<uint32_t>> starts;  // by id: where its text starts
  std::vector<uint64_t, A<uint64_t>> hashes;  // by id

  size_t size() const { return hashes.size(); }
  std::string_view Text(size_t id) const {
    const size_t end = id + 1 < starts.size() ? starts[id + 1] : texts.size();
    return std::string_view(texts.data() + starts[id], end - starts[id]);
  }

  // Where word, whose hash is hash, sits in the table, or the empty slot
  // where it would go; the table must not be empty.
  size_t Probe(std::string_view word, uint64_t hash) const {
    const size_t mask = table.size() - 1;
    const auto tag = static_cast<uint32_t>(hash);
    for (size_t at = static_cast<size_t>(hash >> 20) & mask;; at = (at + 1) & mask) {
      const Slot& slot = table[at];
      if (slot.word < 0) return at;
      if (slot.tag == tag &&
          SameText(Text(static_cast<size_t>(slot.word)), word))
        return at;
    }
  }

  // The id of word, whose hash is hash, or -1.
  int Find(std::string_view word, uint64_t hash) const {
    if (table.empty()) return -1;
    return table[Probe(word, hash)].word;
  }

  // The same, adding it as id size() when it is new.
  int FindOrAdd(std::string_view word, uint64_t hash) {
    if (2 * (size() + 1) > table.size()) {
      // Grow to keep the table at most half full; the words keep their ids.
      table.assign(std::max<size_t>(64, table.size() * 2), Slot());
      const size_t mask = table.size() - 1;
      for (size_t id = 0; id < size(); ++id) {
        size_t at = static_cast<size_t>(hashes[id] >> 20) & mask;
        while (table[at].word >= 0) at = (at + 1) & mask;
        table[at] = {static_cast<uint32_t>(hashes[id]), static_cast<int>(id)};
      }
    }
    const size_t at = Probe(word, hash);
    if (table[at].word >= 0) return table[at].word;
    const int id = static_cast<int>(size());
    table[at] = {static_cast<uint32_t>(hash), id};
    starts.push_back(static_cast<uint32_t>(texts.size()));
    hashes.push_back(hash);
    texts.append(word);
    return id;
  }

  void Clear() {
    table.clear();
    texts.clear();
    starts.clear();
    hashes.clear();
  }

  size_t MemoryBytes() const {
    return table.capacity() * sizeof(Slot) + texts.capacity() +
           starts.capacity() * sizeof(uint32_t) + hashes.capacity() * sizeof(uint64_t);
  }
};

#endif  // VAZ_ENGINE_VOCABULARY_H_
