// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/record_scorer.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "engine/list_items.h"
#include "engine/score_weights.h"
#include "engine/text_score.h"
#include "engine/text_utils.h"

// A word of a searched text, looked up as "|" + word + "|".
struct ScorerKey {
  CString text;         // "|w|"
  bool hasBar = false;  // "|" is a word character, so a word may hold one
};

namespace {

// Keys for the slots of text, appended to keys.
void AppendKeys(const CString& text, std::vector<ScorerKey>& keys) {
  for (const CString& word : SplitSlots(text)) {
    keys.push_back({"|" + word + "|", word.find('|') != CString::npos});
  }
}

}  // namespace

// The keys of one searched text, grouped by word: an
// item of a list is looked up once, by its hash, however many keys there
// are (a long context meets up to 100 words of each recent input).
class ScorerKeyTable {
 public:
  ScorerKeyTable() = default;
  explicit ScorerKeyTable(const std::vector<ScorerKey>& keys) {
    size_t size = 16;
    while (size < 2 * keys.size()) size *= 2;
    slots_.assign(size, -1);
    for (size_t j = 0; j < keys.size(); ++j) {
      if (keys[j].hasBar) {
        barred_.push_back(j);
        continue;
      }
      const std::string_view text = Word(keys[j]);
      size_t at = Hash(text) & (slots_.size() - 1);
      for (; slots_[at] >= 0; at = (at + 1) & (slots_.size() - 1)) {
        if (words_[static_cast<size_t>(slots_[at])].text == text) break;
      }
      if (slots_[at] < 0) {
        slots_[at] = static_cast<int>(words_.size());
        words_.push_back({text, {}});
        const size_t bit = Sieve(text.data(), text.size());
        sieve_[bit >> 6] |= uint64_t{1} << (bit & 63);
      }
      words_[static_cast<size_t>(slots_[at])].keys.push_back(j);
    }
  }

  // Sets found[j] to whether keys[j] occurs in list + "|". For a word
  // without "|" that is the same as some item of the list (the text after a
  // "|", up to the next "|" or the end) being equal to it.
  void Mark(std::string_view list, const std::vector<ScorerKey>& keys, std::vector<char>& found) const {
    std::fill(found.begin(), found.end(), 0);
    if (list.empty()) return;  // list + "|" is "|": no key of two or more fits
    if (!words_.empty()) {
      // Items are found eight bytes at a time, and only those that pass the
      // sieve of the keys' sizes and end bytes are hashed: a long context
      // holds far more items than the few keys, and hashing every byte of
      // it cost more than the rest of a record's score.
      const size_t mask = slots_.size() - 1;
      const char* const begin = list.data();
      const char* const end = begin + list.size();
      const char* p = NextBar(begin, begin, end);
      while (p != end) {  // text before the first "|" is no item
        const char* const item = ++p;
        p = NextBar(begin, p, end);
        const size_t size = static_cast<size_t>(p - item);
        const size_t bit = Sieve(item, size);
        if ((sieve_[bit >> 6] >> (bit & 63) & 1) == 0) continue;
        const std::string_view text(item, size);
        for (size_t at = Hash(text) & mask; slots_[at] >= 0; at = (at + 1) & mask) {
          const Entry& word = words_[static_cast<size_t>(slots_[at])];
          if (SameText(word.text, text)) {
            for (size_t j : word.keys) found[j] = 1;
            break;
          }
        }
      }
    }
    for (size_t j : barred_) found[j] = Occurs(list, keys[j].text) ? 1 : 0;
  }

 private:
  struct Entry {
    std::string_view text;
    std::vector<size_t> keys;  // positions of the keys of this word
  };
  static std::string_view Word(const ScorerKey& key) {
    return std::string_view(key.text).substr(1, key.text.size() - 2);
  }
  static constexpr uint64_t kHashStart = 14695981039346656037ull;
  static uint64_t HashStep(uint64_t h, char c) {
    return (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  }
  static size_t Finish(uint64_t h) { return static_cast<size_t>(h ^ (h >> 29)); }
  static size_t Hash(std::string_view text) {
    uint64_t h = kHashStart;
    for (char c : text) h = HashStep(h, c);
    return Finish(h);
  }
  // One of 4096 bits for an item, from its size and its first and last
  // bytes.
  static size_t Sieve(const char* item, size_t size) {
    if (size == 0) return 0;
    const size_t first = static_cast<unsigned char>(item[0]);
    const size_t last = static_cast<unsigned char>(item[size - 1]);
    return ((size & 15) << 8 | ((first ^ (last << 3) ^ (last >> 5)) & 0xFF));
  }

  std::array<uint64_t, 64> sieve_{};  // the Sieve bits of the keys' words
  std::vector<int> slots_;  // index into words_, -1 when empty
  std::vector<Entry> words_;
  std::vector<size_t> barred_;  // keys holding "|", searched as substrings
};

RecordScorer::RecordScorer(std::span<const CString> recentInputs, int contextDepth,
                           const CString& input) {
  AppendKeys(input, inputKeys_);
  const int count = static_cast<int>(recentInputs.size());
  const int depth = std::clamp(contextDepth, 0, count);
  // The context passes of one record share its running score, so their
  // keys can be scored as one sequence, oldest entry first.
  for (int k = count - depth; k < count; ++k) {
    AppendKeys(recentInputs[static_cast<size_t>(k)], contextKeys_);
  }
  inputTable_ = std::make_unique<ScorerKeyTable>(inputKeys_);
  contextTable_ = std::make_unique<ScorerKeyTable>(contextKeys_);
  inPhrase_.resize(inputKeys_.size());
  inExclude_.resize(inputKeys_.size());
  inContext_.resize(contextKeys_.size());
  for (const ScorerKey& key : contextKeys_) {
    contextNegative_.push_back(Occurs(kContextNegative, key.text) ? 1 : 0);
  }
}

RecordScorer::~RecordScorer() = default;

bool RecordScorer::IndexQuery(SearchQuery& query) const {
  for (const ScorerKey& key : inputKeys_) {
    if (key.hasBar) return false;
  }
  auto add = [](std::vector<SearchWord>& words, std::string_view text) {
    for (SearchWord& word : words) {
      if (word.text == text) {
        ++word.count;
        return;
      }
    }
    words.push_back({text, 1});
  };
  auto word = [](const ScorerKey& key) {
    return std::string_view(key.text).substr(1, key.text.size() - 2);
  };
  for (const ScorerKey& key : inputKeys_) add(query.words, word(key));
  size_t first = 0;  // context keys before the last reset earn nothing
  for (size_t j = 0; j < contextKeys_.size(); ++j) {
    if (contextNegative_[j]) first = j + 1;
  }
  for (size_t j = first; j < contextKeys_.size(); ++j) add(query.contextWords, word(contextKeys_[j]));
  query.contextSlots = static_cast<int>(contextKeys_.size() - first);
  return true;
}

int RecordScorer::Score(const CPhraseRecord& record, int& phraseWeight) const {
  if (inputKeys_.empty()) return 0;
  // The phrase pass does not depend on the context score except through a
  // reset, so it runs first and the context passes only for records whose
  // phrase matched: a record with no phrase match scores 0 anyway.
  inputTable_->Mark(record.phrase, inputKeys_, inPhrase_);
  inputTable_->Mark(record.exclude, inputKeys_, inExclude_);
  const int phraseLength = static_cast<int>(record.phrase.size()) + 1;
  bool matched = false;
  bool reset = false;
  int added = 0;  // phrase points since the last reset
  for (size_t j = 0; j < inputKeys_.size(); ++j) {
    if (inExclude_[j]) {
      reset = true;
      added = 0;
    } else if (inPhrase_[j]) {
      matched = true;
      AddMatch(added, phraseWeight, phraseLength);
    }
  }
  if (!matched) return 0;

  contextTable_->Mark(record.context, contextKeys_, inContext_);
  int saved = 0;
  for (size_t j = 0; j < contextKeys_.size(); ++j) {
    if (contextNegative_[j]) {
      saved = 0;
    } else if (inContext_[j]) {
      int contextWeight = 0;  // stays 0: every context match adds 1
      AddMatch(saved, contextWeight, 0);
    }
  }
  const int score = reset ? added : saved + added;
  return score == saved ? 0 : score;
}
