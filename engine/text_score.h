// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_ENGINE_TEXT_SCORE_H_
#define VAZ_ENGINE_TEXT_SCORE_H_

#include <vector>

#include "base/cstring.h"

// The word slots of text, lower-cased, at most 100; slot 0 is empty when the
// text begins with a delimiter. An empty text has no slots at all.
std::vector<CString> SplitSlots(const CString& text);

// Scores one text: each of its (at most 100) word slots is looked up as
// "|" + word + "|" in the negative list (resets score to 0) and then in the
// positive list (adds 1 when weightState is 0, else 9 or 12 by list length).
// The lists are searched as given; callers pass them with the closing "|".
void ScoreText(int& score, int& weightState, const CString& text,
               const CString& positive, const CString& negative);

#endif  // VAZ_ENGINE_TEXT_SCORE_H_
