// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_ENGINE_WORD_TABLE_H_
#define VAZ_ENGINE_WORD_TABLE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Words and their ids, counting up from 0 as they are added. The texts lie
// back to back in one string and the table holds eight bytes a place, so a
// vocabulary of tens of thousands of words takes a few hundred kilobytes
// instead of a node and a string object each.
class WordTable {
 public:
  static constexpr uint32_t kNone = UINT32_MAX;

  // The id of word, or kNone.
  uint32_t Find(std::string_view word) const;
  // The id of word, adding it when it is new; added tells which.
  uint32_t FindOrAdd(std::string_view word, bool* added = nullptr);

  std::string_view Text(uint32_t id) const {
    const uint32_t end = id + 1 < starts_.size()
                             ? starts_[id + 1]
                             : static_cast<uint32_t>(texts_.size());
    return std::string_view(texts_.data() + starts_[id], end - starts_[id]);
  }
  size_t size() const { return starts_.size(); }
  size_t MemoryBytes() const;

 private:
  struct Slot {
    uint32_t tag = 0;     // the hash's high bits
    uint32_t id = kNone;  // kNone: empty
  };
  static uint64_t Hash(std::string_view word);
  // Where word sits, or the empty place where it would go.
  size_t Probe(std::string_view word, uint64_t hash) const;
  void Grow();

  std::vector<Slot> slots_;  // a power of two, at most half full
  std::string texts_;
  std::vector<uint32_t> starts_;  // by id
};

#endif  // VAZ_ENGINE_WORD_TABLE_H_
