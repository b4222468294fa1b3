// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_TESTS_FUZZ_FUZZED_BRAIN_H_
#define VAZ_TESTS_FUZZ_FUZZED_BRAIN_H_

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>

#include "engine/brain.h"

// A brain made from the fuzzer's bytes: a context depth, some recent
// inputs (recent(input) each), and up to maxRecords records whose phrase,
// and sometimes exclude and context, are list(input), each answering "|a".
template <typename MakeText, typename MakeList>
void FillFuzzedBrain(FuzzedDataProvider& input, CBrain& brain, size_t maxRecords,
                     MakeText recent, MakeList list) {
  brain.SetContextDepth(input.ConsumeIntegralInRange<int>(0, 10));
  for (CString& text : brain.recentInputs) {
    if (input.ConsumeBool()) text = recent(input);
  }
  const size_t records = input.ConsumeIntegralInRange<size_t>(0, maxRecords);
  for (size_t i = 0; i < records; ++i) {
    CPhraseRecord r;
    r.phrase = list(input);
    if (input.ConsumeBool()) r.exclude = list(input);
    if (input.ConsumeBool()) r.context = list(input);
    r.answers = "|a";
    brain.AppendRecord(r);
  }
}

#endif  // VAZ_TESTS_FUZZ_FUZZED_BRAIN_H_
