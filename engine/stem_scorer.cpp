// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/stem_scorer.h"

#include <algorithm>

#include "engine/list_items.h"
#include "engine/score_weights.h"
#include "engine/text_score.h"

namespace {

// Turns the input and the recent inputs into keys once, then scores records against them one at a
// time. Score stems a record's lists into text and searches it for whole keys, so a word that
// spans items can still match. ScoreKnown walks the raw lists and compares stem ids, reading the
// context only after a phrase match. Both must agree on list length and resets, or the choice
// between them would change the result. The scratch lists are members that the next call
// overwrites, so one scorer cannot score two records at once.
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

StemScorer::StemScorer(StemCache& cache, const CString& input,
                       std::span<const CString> contexts)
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
    // With five context keys and a reset at index 2, first ends as 3 and only keys 3 and 4 can
    // count; a reset in the last key leaves none.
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
  // Repeats and barred words count here too, so this can exceed the size of contextStems_.
  contextSlots_ = static_cast<int>(contextKeys_.size() - first);

  // 64 words of 64 bits cover the 4096 values Sieve can return. Forms the cache meets after this
  // loop set no bit, so a record's context words must be met before the scorer is built.
  formSieve_.assign(64, 0);
  for (const Stem& stem : contextStems_) {
    cache_.ForEachForm(stem.id, [&](std::string_view form) {
      const size_t bit = Sieve(form);
      formSieve_[bit >> 6] |= uint64_t{1} << (bit & 63);
    });
  }
  seen_.resize(contextStems_.size());
}

size_t StemScorer::Sieve(std::string_view text) {
  if (text.empty()) return 0;
  const size_t first = static_cast<unsigned char>(text.front());
  const size_t last = static_cast<unsigned char>(text.back());
  // For "ab" this is 2 << 8 plus 0x61 ^ 0x10 ^ 0x03 = 0x72, which gives 626: bit 50 of
  // formSieve_[9].
  return (text.size() & 15) << 8 | ((first ^ (last << 3) ^ (last >> 5)) & 0xFF);
}

int StemScorer::KnownContextPoints(std::string_view context) {
  std::fill(seen_.begin(), seen_.end(), 0);
  auto see = [&](std::string_view item) {
    const size_t bit = Sieve(item);
    // A clear bit rules the item out and spares the lookup; a set bit may be a collision, so the
    // stem ids still decide.
    if ((formSieve_[bit >> 6] >> (bit & 63) & 1) == 0) return;
    const uint32_t stem = cache_.KnownStemIdOf(item);
    for (size_t j = 0; j < contextStems_.size(); ++j) {
      if (contextStems_[j].id == stem) seen_[j] = 1;
    }
  };
  WalkList(
      context, [](std::string_view) {}, see, [&] { see(std::string_view()); });
  int points = 0;
  for (size_t j = 0; j < contextStems_.size(); ++j) {
    // A stem pays its count once, however often the record repeats it: a word that occurs twice in
    // the recent inputs earns 2, as its two keys do in Score.
    if (seen_[j]) points += contextStems_[j].count;
  }
  return points;
}

int StemScorer::ScoreKnown(const CPhraseRecord& record, int& phraseWeight) {
  phraseStems_.clear();
  excludeStems_.clear();
  size_t length = record.phrase.size() + 1;
  uint32_t last = 0;
  WalkList(
      record.phrase,
      [&](std::string_view word) {
        last = cache_.StemIdOf(word);
        // Swaps the word's size for its stem's, so length ends as in Score: a 10-byte list with
        // one 6-byte word cut to 4 gives 11 - 6 + 4 = 9.
        length = length - word.size() + cache_.StemText(last).size();
      },
      [&](std::string_view) { phraseStems_.push_back(last); },
      [&] { phraseStems_.push_back(cache_.StemIdOf(std::string_view())); });
  WalkList(
      record.exclude, [](std::string_view) {},
      [&](std::string_view item) {
        excludeStems_.push_back(cache_.StemIdOf(item));
      },
      [&] { excludeStems_.push_back(cache_.StemIdOf(std::string_view())); });
  auto holds = [](const std::vector<uint32_t>& stems, uint32_t stem) {
    return std::find(stems.begin(), stems.end(), stem) != stems.end();
  };

  // The phrase pass first: a record it leaves unmatched scores nothing, and
  // it needs the context points only through a reset.
  const int listLength = static_cast<int>(length);
  bool matched = false;
  bool reset = false;
  int added = 0;
  for (const Key& key : inputKeys_) {
    if (holds(excludeStems_, key.stem)) {
      reset = true;
      added = 0;
    } else if (holds(phraseStems_, key.stem)) {
      matched = true;
      AddMatch(added, phraseWeight, listLength);
    }
  }
  // Without a match Score would end on saved or on 0, and both come out as 0.
  if (!matched) return 0;
  const int saved =
      contextKeys_.empty() ? 0 : KnownContextPoints(record.context);
  // A reset wipes the context points too, leaving only what was added after the last excluded
  // word.
  const int score = reset ? added : saved + added;
  return score == saved ? 0 : score;
}

// The word slots of text, lower-cased and stemmed, as keys.
void StemScorer::AddKeys(const CString& text, std::vector<Key>& keys) {
  const std::vector<CString> slots = SplitSlots(text);
  for (const CString& slot : slots) {
    Key key;
    key.text = "|";
    cache_.AppendStemmed(slot, key.text);
    key.text += '|';
    const size_t bar = slot.find('|');
    key.barred = bar != CString::npos;
    // For "ab|cd" this is the stem of "ab"; without a bar, npos keeps the whole slot.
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
      // Only the score is cleared; phraseWeight keeps what earlier matches made of it.
      score = 0;
    } else if (Occurs(phrase_, key.text)) {
      AddMatch(score, phraseWeight, length);
    }
  }
  // Context points alone never let a record score: the input has to change the total.
  return score == saved ? 0 : score;
}
