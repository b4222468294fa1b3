// SPDX-License-Identifier: GPL-3.0-or-later
// The scorer and the search against the literal one of tests/support: every
// record's score, and after Answer the whole state the search changes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "engine/brain.h"
#include "tests/fuzz/fuzzed_brain.h"
#include "engine/text_utils.h"
#include "tests/support/literal_answer.h"

namespace {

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
  FillFuzzedBrain(
      input, brain, 8, [](FuzzedDataProvider& in) { return Text(in, 10); }, WordList);
  // Long inputs reach the 100-slot cut.
  const CString text = input.ConsumeBool()
                           ? Text(input, 16)
                           : input.ConsumeRemainingBytesAsString();
  if (brain.ScoreEach(text) != literal::ScanAll(brain, text).scores) std::abort();

  CBrain expected = brain;
  if (brain.Answer(text) != literal::Answer(expected, text)) std::abort();
  if (brain.chosenIndex != expected.chosenIndex || brain.recentInputs != expected.recentInputs ||
      brain.lastAuthor != expected.lastAuthor || brain.board.cells != expected.board.cells) {
    std::abort();
  }
  for (int i = 0; i < brain.recordCount; ++i) {
    if (brain.records[static_cast<size_t>(i)] != expected.records[static_cast<size_t>(i)]) std::abort();
  }
  return 0;
}
