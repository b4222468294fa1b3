// SPDX-License-Identifier: GPL-3.0-or-later
// What taking records out costs: a forget and its put-back, which rebuild
// the brain's indices, and a merge vetted by a filter beside the plain one.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

#include "base/codepage.h"
#include "bench/base_generator.h"
#include "engine/brain.h"
#include "storage/brain_file.h"
#include "storage/merge_filter.h"
#include "storage/refused_phrases.h"
#include "storage/status_log.h"
#include "storage/update_merge.h"
#include "tests/support/temp_dir.h"

namespace {

class NullLog : public StatusLog {
 public:
  void AddStatusLine(const CString&) override {}
};

// One record out of the middle of a base and back, then one answer so
// that the search runs on what the rebuild left.
void BM_ForgetAndPutBack(benchmark::State& state) {
  const auto count = static_cast<int>(state.range(0));
  CBrain brain;
  BaseGenerator generator;
  generator.Fill(brain, count);
  brain.RebuildIndex();
  BaseGenerator inputs(7);
  for (auto _ : state) {
    const CPhraseRecord record = brain.RemoveRecord(count / 2);
    brain.InsertRecord(count / 2, record);
    benchmark::DoNotOptimize(brain.Answer(inputs.Sentence(2, 6)));
  }
}
BENCHMARK(BM_ForgetAndPutBack)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);

// An update of new records merged into a loaded base, with no vetting (0)
// or with a refused list and a filter of authors and words (1), which
// decodes each new record before it is taken.
void BM_MergeVetted(benchmark::State& state) {
  const bool vetted = state.range(0) != 0;
  const TempDir dir;
  const CString baseName = dir.Name("base.rb");
  const CString updateName = dir.Name("update.rb");
  {
    BaseGenerator generator(1);
    CBrain base;
    generator.Fill(base, 100000);
    SaveToFile(base, baseName);
    CBrain update;
    BaseGenerator other(2);
    other.Fill(update, 100000);
    SaveToFile(update, updateName);
  }
  RefusedPhrases refused;
  BaseGenerator words(3);
  for (int i = 0; i < 1000; ++i) refused.Add("|" + words.Word());
  const MergeFilter filter(Utf8ToCp1251("Спамер|Рекламщик"),
                           words.Word() + "|" + words.Word());
  MergeVetting vetting;
  if (vetted) {
    vetting.refused = &refused;
    vetting.filter = &filter;
  }
  NullLog log;
  for (auto _ : state) {
    state.PauseTiming();
    auto target = std::make_unique<CBrain>();
    LoadFromFile(*target, baseName);
    state.ResumeTiming();
    MergeUpdateFile(*target, updateName, log, false, MachineMemoryBytes(),
                    vetting);
    state.PauseTiming();
    state.counters["appended"] =
        static_cast<double>(target->recordCount - 100000);
    target.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_MergeVetted)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
