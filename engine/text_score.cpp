// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/text_score.h"

#include "engine/score_weights.h"
#include "engine/text_utils.h"

namespace {

// Cuts a text into at most 100 lower-cased slots and scores them in order against lists whose
// items stand between bars.
constexpr size_t kMaxSlots = 100;

}  // namespace

std::vector<CString> SplitSlots(const CString& text) {
  std::vector<CString> slots;
  if (text.empty()) return slots;
  CString lower = text;
  LowerText(lower);
  // This slot exists before any word is read, so a text that opens with a delimiter gets an empty
  // first slot, while a trailing delimiter adds none.
  slots.emplace_back();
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
  return slots;
}

void ScoreText(int& score, int& weightState, const CString& text,
               const CString& positive, const CString& negative) {
  for (const CString& word : SplitSlots(text)) {
    const CString key = "|" + word + "|";
    // Tested first, so a word in both lists resets the score. The bars keep "cat" from matching
    // inside "|cats|".
    if (negative.find(key) != CString::npos) {
      score = 0;
    } else if (positive.find(key) != CString::npos) {
      AddMatch(score, weightState, static_cast<int>(positive.size()));
    }
  }
}
