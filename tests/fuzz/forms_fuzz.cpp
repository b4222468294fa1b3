// SPDX-License-Identifier: GPL-3.0-or-later
// The search by word forms against the plain stem scan: random bases and
// inputs of a few Russian stems and endings, with "|", delimiters and
// capitals, through the index and through the scan, choice and scores.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/brain.h"
#include "tests/fuzz/fuzzed_brain.h"
#include "tests/support/reference_forms.h"

namespace {

// Pieces that join into forms of a few stems (Windows-1251), and the marks
// that split them.
CString Text(FuzzedDataProvider& input, size_t maxPieces) {
  static const char* const kPieces[] = {"\xe4\xe5\xeb",      // дел
                                        "\xea\xed\xe8\xe3",  // книг
                                        "\xe0",
                                        "\xe0\xf5",
                                        "\xe0\xec\xe8",
                                        "\xee",
                                        "\xe8",
                                        "\xee\xe9",
                                        "\xf3",  // а ах ами о и ой у
                                        "\xc4",
                                        "\xb8",  // Д ё
                                        " ",
                                        "|",
                                        ".",
                                        "?",
                                        "-",
                                        "x",
                                        "asdfghjkl"};
  CString text;
  const size_t pieces = input.ConsumeIntegralInRange<size_t>(0, maxPieces);
  for (size_t i = 0; i < pieces; ++i) {
    text += kPieces[input.ConsumeIntegralInRange<size_t>(
        0, std::size(kPieces) - 1)];
  }
  return text;
}

CString WordList(FuzzedDataProvider& input) {
  CString list = "|";
  const size_t words = input.ConsumeIntegralInRange<size_t>(0, 4);
  for (size_t i = 0; i < words; ++i) {
    if (i > 0) list += "|";
    list += Text(input, 3);
  }
  return list;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ReferenceForms reference;
  FuzzedDataProvider input(data, size);
  CBrain brain;
  FillFuzzedBrain(
      input, brain, 10, [](FuzzedDataProvider& in) { return Text(in, 8); }, WordList);
  const CString text = Text(input, 12);
  const ReferenceForms::Search expected = reference.Forms(brain, text);
  if (brain.ScoreEachByForms(text) != expected.scores) std::abort();
  if (brain.FindBestByForms(text) != expected.best) std::abort();
  // And the turn's choice with the option on.
  const int chosen = reference.Chosen(brain, text);
  brain.SetWordForms(true);
  brain.Answer(text);
  if (brain.chosenIndex != chosen) std::abort();
  return 0;
}
