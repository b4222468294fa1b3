// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/recent_words.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>

#include "engine/text_utils.h"
#include "tests/support/literal_answer.h"
#include "tests/support/text.h"

namespace {

using Inputs = std::array<CString, CBrain::kRecentCount>;

// The context of a record Learn makes, as the literal search builds words:
// "|", then each input's words, every input starting after a delimiter.
std::string PlainLessonContext(const Inputs& inputs) {
  std::string context = "|";
  for (const CString& input : inputs) {
    if (input.empty()) continue;
    if (context.back() != '|') context += '|';
    bool afterDelimiter = true;
    for (const char c : literal::Lowered(input)) {
      if (IsDelimiter(c)) {
        if (!afterDelimiter) context += '|';
        afterDelimiter = true;
      } else {
        context += c;
        afterDelimiter = false;
      }
    }
  }
  context.pop_back();
  return context;
}

// Conversations as the console has them (a new input each turn, the oldest
// going), and the other ways the recent inputs change: a slot edited in
// place, the context cleared, an input met again. Inputs that end without a
// delimiter or begin with some carry their state into the next one.
TEST(RecentWordsTest, EqualTheWholeBuildsEveryTurn) {
  const CString texts[] = {W("Привет."),    W("Как дела?"), W("НУ И ЧТО!"),
                           W(".хорошо"),    W("без точки"), W("..."),
                           W(""),           W("a|b"),       W(" ну, да "),
                           W("Ёлка-палка"), W("x"),         W("?да")};
  std::mt19937 rng(2027);
  auto pick = [&]() -> const CString& {
    return texts[rng() % std::size(texts)];
  };
  RecentWords words;
  Inputs inputs;
  for (int turn = 0; turn < 20000; ++turn) {
    switch (rng() % 8) {
      case 0:
        inputs[rng() % inputs.size()] = pick();
        break;
      case 1:
        if (rng() % 8 == 0) inputs.fill(CString());
        break;
      default: {
        for (size_t k = 0; k + 1 < inputs.size(); ++k)
          inputs[k] = inputs[k + 1];
        // Sometimes two texts run together, so that not every input is one
        // the list has met.
        inputs.back() = rng() % 3 == 0 ? pick() + pick() : pick();
      }
    }
    // A turn that teaches builds the lesson's context too, from the same
    // kept words.
    if (rng() % 2 == 0) {
      ASSERT_EQ(std::string(words.OfLesson(inputs)), PlainLessonContext(inputs))
          << "turn " << turn;
    }
    ASSERT_EQ(std::string(words.Of(inputs)), literal::RecentWords(inputs))
        << "turn " << turn;
  }
}

}  // namespace
