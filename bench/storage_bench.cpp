// Speed of loading and saving generated bases of 10^5 and 10^6 records, and
// of merging an update of 10^4 records into a memory of 10^5.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "storage/brain_file.h"
#include "bench/base_generator.h"
#include "engine/brain.h"
#include "storage/update_merge.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// One scratch folder for the whole run, removed at exit.
const TempDir& Scratch() {
  static const TempDir dir;
  return dir;
}

// A generated brain of count records, built once per size.
const CBrain& Generated(int count) {
  static std::map<int, std::unique_ptr<CBrain>> brains;
  std::unique_ptr<CBrain>& brain = brains[count];
  if (!brain) {
    brain = std::make_unique<CBrain>();
    BaseGenerator(BaseGenerator::kDefaultSeed).Fill(*brain, count);
  }
  return *brain;
}

// The base file of count records, written once per size.
std::string BaseFile(int count) {
  const std::string name = Scratch().Name("base" + std::to_string(count) + ".rb");
  if (!fs::exists(name)) {
    CBrain copy = Generated(count);
    SaveToFile(copy, name);
  }
  return name;
}

void BM_Load(benchmark::State& state) {
  const std::string name = BaseFile(static_cast<int>(state.range(0)));
  const auto bytes = static_cast<int64_t>(fs::file_size(name));
  CBrain brain;
  for (auto _ : state) {
    if (!LoadFromFile(brain, name)) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(brain.recordCount);
  }
  state.SetBytesProcessed(state.iterations() * bytes);
  state.counters["file_MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_Load)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_Save(benchmark::State& state) {
  CBrain brain = Generated(static_cast<int>(state.range(0)));
  const std::string name = Scratch().Name("saved.rb");
  for (auto _ : state) SaveToFile(brain, name);
  state.SetBytesProcessed(state.iterations() *
                          static_cast<int64_t>(brain.baseFileSize));
  state.counters["file_MB"] = static_cast<double>(brain.baseFileSize) / 1e6;
}
BENCHMARK(BM_Save)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// Half the update's phrases are already in the memory (the update comes
// from other users who were taught much the same), half are new.
void BM_Merge(benchmark::State& state) {
  constexpr int kTarget = 100000;
  constexpr int kUpdate = 10000;
  const CBrain& memory = Generated(kTarget);
  CBrain update;
  BaseGenerator(BaseGenerator::kDefaultSeed + 1).Fill(update, kUpdate);
  for (int i = 0; i < kUpdate; i += 2) {
    update.records[static_cast<size_t>(i)].phrase =
        memory.records[static_cast<size_t>(i * 7)].phrase;
  }
  const std::string name = Scratch().Name("update.rb");
  SaveToFile(update, name);

  class NullLog : public StatusLog {
   public:
    void AddStatusLine(const CString&) override {}
  } log;
  for (auto _ : state) {
    state.PauseTiming();
    CBrain target = memory;
    state.ResumeTiming();
    MergeUpdateFile(target, name, log, false);
    benchmark::DoNotOptimize(target.recordCount);
    state.PauseTiming();
    state.counters["appended"] =
        static_cast<double>(target.recordCount - kTarget);
    target = CBrain();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_Merge)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
