#include "engine/stem_scorer.h"

#include <algorithm>

#include "engine/text_utils.h"

namespace {

constexpr size_t kMaxSlots = 100;
// The context passes' negative list; Occurs adds its closing "|".
constexpr std::string_view kContextNegative = "|asdfghjkl";

// Whether key occurs in list + "|".
bool Occurs(std::string_view list, std::string_view key) {
  if (list.size() + 1 < key.size()) return false;
  return list.find(key) != std::string_view::npos || list.ends_with(key.substr(0, key.size() - 1));
}

void AddStem(std::vector<StemScorer::Stem>& stems, uint32_t id) {
  for (StemScorer::Stem& stem : stems) {
    if (stem.id == id) {
      ++stem.count;
      return;
    }
  }
  stems.push_back({id, 1});
}

}  // namespace

StemScorer::StemScorer(StemCache& cache, const CString& input, std::span<const CString> contexts)
    : cache_(cache) {
  AddKeys(input, inputKeys_);
  for (const CString& context : contexts) AddKeys(context, contextKeys_);

  for (const Key& key : inputKeys_) {
    if (key.barred) {
      barred_ = true;
      firstStems_.push_back(key.stem);
    } else {
      AddStem(inputStems_, key.stem);
    }
  }
  size_t first = 0;  // context keys before the last reset earn nothing
  for (size_t j = 0; j < contextKeys_.size(); ++j) {
    if (contextKeys_[j].negative) first = j + 1;
  }
  for (size_t j = first; j < contextKeys_.size(); ++j) {
    const Key& key = contextKeys_[j];
    if (key.barred) {
      ++barredContext_;
    } else {
      AddStem(contextStems_, key.stem);
    }
  }
  contextSlots_ = static_cast<int>(contextKeys_.size() - first);
}

// The word slots of text, lower-cased and stemmed, as keys.
void StemScorer::AddKeys(const CString& text, std::vector<Key>& keys) {
  if (text.empty()) return;
  CString lower = text;
  LowerText(lower);
  std::vector<CString> slots(1);
  bool afterDelimiter = false;
  for (char c : lower) {
    if (IsDelimiter(c)) {
      afterDelimiter = true;
      continue;
    }
    if (afterDelimiter) {
      if (slots.size() == kMaxSlots) break;
      slots.emplace_back();
      afterDelimiter = false;
    }
    slots.back() += c;
  }
  for (const CString& slot : slots) {
    Key key;
    key.text = "|";
    cache_.AppendStemmed(slot, key.text);
    key.text += '|';
    const size_t bar = slot.find('|');
    key.barred = bar != CString::npos;
    key.stem = cache_.StemIdOf(std::string_view(slot).substr(0, bar));
    key.negative = Occurs(kContextNegative, key.text);
    keys.push_back(std::move(key));
  }
}

int StemScorer::Score(const CPhraseRecord& record, int& phraseWeight) {
  phrase_.clear();
  exclude_.clear();
  context_.clear();
  cache_.AppendStemmed(record.phrase, phrase_);
  cache_.AppendStemmed(record.exclude, exclude_);
  if (!contextKeys_.empty()) cache_.AppendStemmed(record.context, context_);

  int score = 0;
  for (const Key& key : contextKeys_) {
    if (key.negative) {
      score = 0;
    } else if (Occurs(context_, key.text)) {
      ++score;  // the context weight state stays 0: one point a word
    }
  }
  const int saved = score;
  const int length = static_cast<int>(phrase_.size()) + 1;
  for (const Key& key : inputKeys_) {
    if (Occurs(exclude_, key.text)) {
      score = 0;
    } else if (Occurs(phrase_, key.text)) {
      if (phraseWeight == -1) phraseWeight = length;
      if (length > phraseWeight) {
        score += 9;
      } else {
        score += 12;
        phraseWeight = length;
      }
    }
  }
  return score == saved ? 0 : score;
}
