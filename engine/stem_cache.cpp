#include "engine/stem_cache.h"

#include "engine/text_utils.h"

uint32_t StemCache::StemIdOf(std::string_view word) {
  bool added = false;
  const uint32_t id = words_.FindOrAdd(word, &added);
  if (added) stemOf_.push_back(stems_.FindOrAdd(stemmer_.Stem(word)));
  return stemOf_[id];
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
    size_t end = i + 1;
    while (end < text.size() && text[end] != '|' && !IsDelimiter(text[end])) ++end;
    out += StemText(StemIdOf(text.substr(i, end - i)));
    i = end;
  }
}

size_t StemCache::MemoryBytes() const {
  return words_.MemoryBytes() + stemOf_.capacity() * sizeof(uint32_t) + stems_.MemoryBytes();
}
