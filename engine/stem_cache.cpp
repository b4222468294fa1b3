// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/stem_cache.h"

#include "engine/list_items.h"
#include "engine/text_utils.h"

// Stems each distinct word once: StemIdOf fills the rows by word and by stem id, and both
// MeetWords and AppendStemmed pass a text's words through it.
uint32_t StemCache::StemIdOf(std::string_view word) {
  bool added = false;
  const uint32_t id = words_.FindOrAdd(word, &added);
  if (added) {
    const uint32_t stem = stems_.FindOrAdd(stemmer_.Stem(word));
    // Relies on new word ids running 0, 1, 2..., so that this entry lands at index id.
    stemOf_.push_back(stem);
    if (stem >= firstForm_.size())
      firstForm_.resize(stem + 1, WordTable::kNone);
    // Links the new word ahead of older ones: with 3 then 7 met, the chain reads 7, 3, kNone.
    nextForm_.push_back(firstForm_[stem]);
    firstForm_[stem] = id;
  }
  return stemOf_[id];
}

void StemCache::MeetWords(std::string_view text) {
  WalkList(
      text, [&](std::string_view word) { StemIdOf(word); },
      [](std::string_view) {}, [&] { StemIdOf(std::string_view()); });
}

void StemCache::AppendStemmed(std::string_view text, CString& out) {
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '|' || IsDelimiter(c)) {
      out += c;
      ++i;
      continue;
    }
    // The character at i belongs to the word, so the run is never empty and i always advances.
    size_t end = i + 1;
    while (end < text.size() && text[end] != '|' && !IsDelimiter(text[end]))
      ++end;
    out += StemText(StemIdOf(text.substr(i, end - i)));
    i = end;
  }
}

size_t StemCache::MemoryBytes() const {
  return words_.MemoryBytes() + stems_.MemoryBytes() +
         (stemOf_.capacity() + firstForm_.capacity() + nextForm_.capacity()) *
             sizeof(uint32_t);
}
