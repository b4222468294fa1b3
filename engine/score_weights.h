// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_ENGINE_SCORE_WEIGHTS_H_
#define VAZ_ENGINE_SCORE_WEIGHTS_H_

#include <string_view>

// Points one matched phrase word earns: the full weight for a phrase list no
// longer than the shortest that earned the full weight so far in the search,
// the reduced one for a longer list. The scorer adds them and the index
// bounds with them; both read them here.
inline constexpr int kFullWeight = 12;
inline constexpr int kReducedWeight = 9;

// One matched word: 1 while the weight state is 0 (the context passes);
// otherwise 12 for a list no longer than the shortest full-weight list so
// far, which it then becomes, and 9 for a longer one.
inline void AddMatch(int& score, int& weightState, int listLength) {
  if (weightState == 0) {
    score += 1;
    return;
  }
  if (weightState == -1) weightState = listLength;
  if (listLength > weightState) {
    score += kReducedWeight;
  } else {
    score += kFullWeight;
    weightState = listLength;
  }
}

// The context passes' negative list, the only word that cancels context
// points; Occurs adds its closing "|".
inline constexpr std::string_view kContextNegative = "|asdfghjkl";

#endif  // VAZ_ENGINE_SCORE_WEIGHTS_H_
