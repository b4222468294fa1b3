// The scorer against the literal scan: every record's context passes and
// phrase pass, slot by slot, with plain substring searches.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "engine/brain.h"
#include "engine/text_utils.h"

namespace {

// Adds the hits of one text to score. A weightState of 0 makes each hit worth 1. Otherwise it
// holds the length of the list that last earned 12, or -1 before the first hit. From -1, a hit in
// "|a|b|" (length 5) gives 12 and stores 5; a later hit in a list of length 7 gives 9 and leaves
// 5; one of length 3 gives 12 and stores 3.
void LiteralScoreText(int& score, int& weightState, const CString& text,
                      const CString& positive, const CString& negative) {
  if (text.empty()) return;
  CString lower = text;
  LowerText(lower);
  // The first slot exists before any letter, so ".a" yields an empty word and "a". The empty word
  // is searched as "||", which matches a list with an empty item.
  std::vector<CString> slots(1);
  bool afterDelimiter = false;
  for (const char c : lower) {
    if (IsDelimiter(c)) {
      afterDelimiter = true;
      continue;
    }
    if (afterDelimiter) {
      // The 101st word ends the scan, and the rest of the text counts for nothing.
      if (slots.size() == 100) break;
      slots.emplace_back();
      afterDelimiter = false;
    }
    slots.back().push_back(c);
  }
  for (const CString& word : slots) {
    const CString key = "|" + word + "|";
    // Tested first, so a word in both lists counts as negative. The reset also wipes what earlier
    // words and passes added, but later words may score again.
    if (negative.find(key) != CString::npos) {
      score = 0;
    } else if (positive.find(key) != CString::npos) {
      if (weightState == 0) {
        score += 1;
      } else {
        const int length = static_cast<int>(positive.size());
        if (weightState == -1) weightState = length;
        if (length > weightState) {
          score += 9;
        } else {
          score += 12;
          weightState = length;
        }
      }
    }
  }
}

std::vector<int> LiteralScores(const CBrain& brain, const CString& input) {
  std::vector<int> scores;
  // Both weights carry over from record to record, so the order of records matters. The context
  // weight starts at 0 and stays there, which keeps context hits at 1 each.
  int contextWeight = 0;
  int phraseWeight = -1;
  for (int i = 0; i < brain.recordCount; ++i) {
    const CPhraseRecord& r = brain.records[i];
    int score = 0;
    if (brain.contextDepth > 0) {
      // The newest depth of ten slots is read from the end: depth 3 takes 7, 8 and 9.
      for (int k = 10 - brain.contextDepth; k <= 9; ++k) {
        LiteralScoreText(score, contextWeight, brain.recentInputs[k],
                         r.context + "|", "|asdfghjkl|");
      }
    }
    const int saved = score;
    LiteralScoreText(score, phraseWeight, input, r.phrase + "|",
                     r.exclude + "|");
    // Context alone never selects a record: a phrase pass that leaves the score unchanged brings
    // it to 0.
    if (score == saved) score = 0;
    scores.push_back(score);
  }
  return scores;
}

// Few letters and many delimiters, so that words repeat and match.
CString Text(FuzzedDataProvider& input, size_t maxLength) {
  static const char kAlphabet[] = {'a', 'b', 'A', ' ', '|', '.', '\xe0',
                                   '\xc0', '-', 'c', '?', 'x'};
  CString text;
  const size_t length = input.ConsumeIntegralInRange<size_t>(0, maxLength);
  for (size_t i = 0; i < length; ++i) {
    text.push_back(kAlphabet[input.ConsumeIntegralInRange<size_t>(
        0, sizeof kAlphabet - 1)]);
  }
  return text;
}

CString WordList(FuzzedDataProvider& input) {
  CString list;
  bool after = true;
  AppendWords(list, after, Text(input, 12));
  // Sometimes an empty item, as a phrase that ends in "|" has.
  if (input.ConsumeBool() && input.ConsumeBool()) list += "|";
  return list;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  CBrain brain;
  brain.SetContextDepth(input.ConsumeIntegralInRange<int>(0, 10));
  for (CString& recent : brain.recentInputs) {
    if (input.ConsumeBool()) recent = Text(input, 10);
  }
  const size_t records = input.ConsumeIntegralInRange<size_t>(0, 8);
  for (size_t i = 0; i < records; ++i) {
    CPhraseRecord r;
    r.phrase = WordList(input);
    if (input.ConsumeBool()) r.exclude = WordList(input);
    if (input.ConsumeBool()) r.context = WordList(input);
    r.answers = "|a";
    brain.AppendRecord(r);
  }
  // Long inputs reach the 100-slot cut.
  const CString text = input.ConsumeBool()
                           ? Text(input, 16)
                           : input.ConsumeRemainingBytesAsString();
  if (brain.ScoreEach(text) != LiteralScores(brain, text)) std::abort();

  // The search picks the highest score, the later record on a tie.
  const std::vector<int> scores = LiteralScores(brain, text);
  // Stays -1 when no record scores above 0; scores of 12, 0, 12 give 2.
  int best = -1;
  int bestScore = 0;
  for (int i = 0; i < static_cast<int>(scores.size()); ++i) {
    if (scores[i] > 0 && scores[i] >= bestScore) {
      best = i;
      bestScore = scores[i];
    }
  }
  brain.Answer(text);
  if (brain.chosenIndex != best) std::abort();
  return 0;
}
