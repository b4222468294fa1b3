// SPDX-License-Identifier: GPL-3.0-or-later
// The update merge against the merge as first described: every update
// record compared with every target record 0 .. count - 1 afresh; and, when
// the input asks for it, vetted by a refused list, a filter and a review,
// against the same loop with the vetting's rules written in.

#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/brain.h"
#include "storage/base_format.h"
#include "storage/merge_filter.h"
#include "storage/refused_phrases.h"
#include "storage/status_log.h"
#include "storage/update_merge.h"
#include "tests/fuzz/scratch.h"
#include "tests/support/literal_answer.h"

namespace {

class NullLog : public StatusLog {
 public:
  void AddStatusLine(const CString&) override {}
};

// With refused, filter and keep null, the plain merge.
void LiteralMerge(std::vector<CPhraseRecord>& target,
                  const std::vector<CPhraseRecord>& update,
                  const RefusedPhrases* refused = nullptr,
                  const MergeFilter* filter = nullptr,
                  const std::vector<bool>* keep = nullptr) {
  const size_t first = target.size();
  for (const CPhraseRecord& u : update) {
    const size_t n = target.size();
    bool known = false;
    for (size_t t = 0; t < n; ++t) {
      if (target[t].phrase != u.phrase) continue;
      known = true;
      FieldText& author = target[t].author;
      if (!author.empty() && author[0] == ' ') author.RemovePrefix(1);
    }
    if (known || (refused != nullptr && refused->Contains(u.phrase))) continue;
    if (filter != nullptr && !filter->Accepts(u)) continue;
    target.push_back(u);
  }
  if (keep == nullptr) return;
  std::vector<CPhraseRecord> kept(
      target.begin(), target.begin() + static_cast<std::ptrdiff_t>(first));
  for (size_t i = first; i < target.size(); ++i) {
    if (i - first < keep->size() && (*keep)[i - first]) {
      kept.push_back(target[i]);
    }
  }
  target = kept;
}

// Small alphabets make equal phrases and blank authors common.
CString Text(FuzzedDataProvider& input, bool wordList) {
  static const char kLetters[] = {'a', 'b', ' ', '|', 'A'};
  CString text;
  const size_t length = input.ConsumeIntegralInRange<size_t>(0, 4);
  // A non-empty word list opens with "|", as stored phrases do; length 0 stays fully empty.
  if (wordList && length > 0) text.push_back('|');
  for (size_t i = 0; i < length; ++i) {
    text.push_back(kLetters[input.ConsumeIntegralInRange<size_t>(0, 4)]);
  }
  return text;
}

std::vector<CPhraseRecord> Records(FuzzedDataProvider& input) {
  std::vector<CPhraseRecord> records(input.ConsumeIntegralInRange<size_t>(0, 12));
  for (CPhraseRecord& r : records) {
    r.phrase = Text(input, true);
    r.author = Text(input, false);
    r.answers = Text(input, true);
  }
  return records;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::filesystem::path file =
      ScratchPath("vaz-merge-fuzz", ".rb");
  FuzzedDataProvider input(data, size);
  const std::vector<CPhraseRecord> local = Records(input);
  const bool vetted = input.ConsumeBool();
  RefusedPhrases refused;
  for (size_t n = input.ConsumeIntegralInRange<size_t>(0, 3); n > 0; --n) {
    refused.Add(Text(input, true));
  }
  const MergeFilter filter(Text(input, false), Text(input, false));
  std::vector<bool> keep;
  for (size_t n = input.ConsumeIntegralInRange<size_t>(0, 12); n > 0; --n) {
    keep.push_back(input.ConsumeBool());
  }
  // The update as a file: either records made here or raw bytes.
  const bool raw = input.ConsumeBool();
  const std::string bytes = raw ? input.ConsumeRemainingBytesAsString()
                                : base_format::EncodeRecords(Records(input));
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

  CBrain brain;
  for (const CPhraseRecord& r : local) brain.AppendRecord(r);
  NullLog log;
  std::vector<CPhraseRecord> expected = local;
  if (vetted) {
    MergeVetting vetting;
    vetting.refused = &refused;
    vetting.filter = &filter;
    vetting.review = [&keep](const CString&, std::span<const CPhraseRecord>) {
      return keep;
    };
    MergeUpdateFile(brain, file.string(), log, false, UINT64_MAX, vetting);
    LiteralMerge(expected, base_format::DecodeRecords(bytes), &refused, &filter,
                 &keep);
  } else {
    MergeUpdateFile(brain, file.string(), log, false);
    LiteralMerge(expected, base_format::DecodeRecords(bytes));
  }
  if (brain.recordCount != static_cast<int>(expected.size())) std::abort();
  for (size_t i = 0; i < expected.size(); ++i) {
    if (brain.records[i] != expected[i]) std::abort();
  }
  // The merged records are searched as the literal search finds them: the
  // index took every appended record in.
  for (const CPhraseRecord& r : expected) {
    CBrain literal = brain;
    std::string input(r.phrase);
    for (char& c : input) c = c == '|' ? ' ' : c;
    if (brain.Answer(input) != literal::Answer(literal, input)) std::abort();
    if (brain.chosenIndex != literal.chosenIndex) std::abort();
    if (expected.size() > 8) break;
  }
  return 0;
}
