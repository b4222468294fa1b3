// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/word_table.h"

// Finds words by open addressing: the hash's low bits choose the starting place, its high bits are
// the tag that spares most text comparisons. Probe ends only at a match or an empty place, so the
// table must never be empty or full when it runs.
uint64_t WordTable::Hash(std::string_view word) {
  uint64_t h = 14695981039346656037ull;
  for (char c : word)
    h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  return h ^ (h >> 31);
}

size_t WordTable::Probe(std::string_view word, uint64_t hash) const {
  const size_t mask = slots_.size() - 1;
  const uint32_t tag = static_cast<uint32_t>(hash >> 32);
  for (size_t at = hash & mask;; at = (at + 1) & mask) {
    const Slot& slot = slots_[at];
    if (slot.id == kNone || (slot.tag == tag && Text(slot.id) == word))
      return at;
  }
}

uint32_t WordTable::Find(std::string_view word) const {
  if (slots_.empty()) return kNone;
  return slots_[Probe(word, Hash(word))].id;
}

uint32_t WordTable::FindOrAdd(std::string_view word, bool* added) {
  // Growing comes before the probe, since it replaces the slots that the reference below points
  // into. With 64 places the 33rd word triggers it: 2 * 33 > 64.
  if (2 * (starts_.size() + 1) > slots_.size()) Grow();
  const uint64_t hash = Hash(word);
  Slot& slot = slots_[Probe(word, hash)];
  if (added != nullptr) *added = slot.id == kNone;
  if (slot.id != kNone) return slot.id;
  slot.tag = static_cast<uint32_t>(hash >> 32);
  slot.id = static_cast<uint32_t>(starts_.size());
  starts_.push_back(static_cast<uint32_t>(texts_.size()));
  texts_.append(word);
  return slot.id;
}

void WordTable::Grow() {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(old.empty() ? 64 : 2 * old.size(), Slot{});
  for (const Slot& slot : old) {
    if (slot.id == kNone) continue;
    // Ids and texts stay as they are; only the places change.
    slots_[Probe(Text(slot.id), Hash(Text(slot.id)))] = slot;
  }
}

size_t WordTable::MemoryBytes() const {
  return slots_.capacity() * sizeof(Slot) + texts_.capacity() +
         starts_.capacity() * sizeof(uint32_t);
}
