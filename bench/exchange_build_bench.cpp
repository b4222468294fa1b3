// SPDX-License-Identifier: GPL-3.0-or-later
// The exchange server's build: a cumulative base of 10^6 records from 10^4
// exports of 100 records (time and peak memory), and the indexed build side
// by side with merging each export in turn through MergeUpdateFile, the
// straightforward path, on 10^2 and 10^3 exports.

#include <benchmark/benchmark.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "bench/base_generator.h"
#include "engine/brain.h"
#include "exchange/exchange_log.h"
#include "storage/brain_file.h"
#include "storage/update_merge.h"
#include "tests/support/temp_dir.h"
#include "tools/exchange_build.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRecordsPerExport = 100;
constexpr int kRepeatsPerExport = 5;

const TempDir& Scratch() {
  static const TempDir dir;
  return dir;
}

// count exports of 100 new phrases each, plus 5 records whose phrases an
// earlier export brought, the oldest a month back; one folder per count.
fs::path Exports(int count) {
  static std::map<int, fs::path> made;
  fs::path& upload = made[count];
  if (!upload.empty()) return upload;
  upload = Scratch().Path("upload" + std::to_string(count));
  fs::create_directories(upload);
  BaseGenerator generator;
  const std::time_t now = std::time(nullptr);
  std::vector<CString> earlier;
  for (int e = 0; e < count; ++e) {
    CBrain brain;
    for (int r = 0; r < kRecordsPerExport; ++r) {
      CPhraseRecord record = generator.Record();
      // A word of its own keeps the phrase apart from the generator's.
      record.phrase += "|n" + std::to_string(e * kRecordsPerExport + r);
      if (earlier.size() < 1000) earlier.push_back(record.phrase.str());
      if (!record.author.starts_with(' ')) record.author = " " + record.author;
      brain.AppendRecord(record);
    }
    // And some phrases that earlier exports brought already.
    for (int r = 0; r < kRepeatsPerExport && e > 0; ++r) {
      CPhraseRecord record = generator.Record();
      record.phrase = earlier[static_cast<size_t>(e * 7 + r) % earlier.size()];
      if (!record.author.starts_with(' ')) record.author = " " + record.author;
      brain.AppendRecord(record);
    }
    const std::time_t when =
        now - 30 * 24 * 3600 + e * (30 * 24 * 3600 / count);
    std::tm local{};
    localtime_r(&when, &local);
    char stamp[16];
    std::strftime(stamp, sizeof stamp, "%d%m%y%H%M%S", &local);
    const fs::path file =
        upload / ("user" + std::to_string(e) + "_" + stamp + ".rb");
    SaveToFile(brain, file.string());
    fs::last_write_time(file, fs::file_time_type::clock::now() -
                                  std::chrono::seconds(now - when));
  }
  return upload;
}

// The process's peak resident memory since the last reset, in MiB.
void ResetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }
double PeakMemoryMiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) {
      return std::stod(line.substr(6)) / 1024.0;
    }
  }
  return 0;
}

void BM_BuildExchange(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const fs::path upload = Exports(count);
  const fs::path download = Scratch().Path("download" + std::to_string(count));
  ExchangeBuildOptions options;
  options.upload = upload;
  options.download = download;
  options.rejected = Scratch().Path("rejected");
  options.now = std::time(nullptr);
  double peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(download);
    fs::create_directories(download);
    ResetPeakMemory();
    state.ResumeTiming();
    std::ostringstream log;
    if (BuildExchange(options, log, log) != 0)
      state.SkipWithError(log.str().c_str());
    state.PauseTiming();
    peak = std::max(peak, PeakMemoryMiB());
    state.ResumeTiming();
  }
  CBrain cumulative;
  LoadFromFile(cumulative, (download / "cumulative.rb").string());
  state.counters["records"] = cumulative.recordCount;
  state.counters["peak_MiB"] = peak;
  state.counters["cumulative_MiB"] =
      static_cast<double>(fs::file_size(download / "cumulative.rb")) /
      1048576.0;
}
BENCHMARK(BM_BuildExchange)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// The run after: nothing new in Upload, so every update base is compared
// with the one in Download and left as it is. Runs on BM_BuildExchange's
// folders.
void BM_BuildExchangeAgain(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  ExchangeBuildOptions options;
  options.upload = Exports(count);
  options.download = Scratch().Path("download" + std::to_string(count));
  options.rejected = Scratch().Path("rejected");
  options.now = std::time(nullptr);
  double peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ResetPeakMemory();
    state.ResumeTiming();
    std::ostringstream log;
    if (BuildExchange(options, log, log) != 0 ||
        log.str().find("cumulative.rb: без изменений") == std::string::npos) {
      state.SkipWithError(log.str().c_str());
    }
    state.PauseTiming();
    peak = std::max(peak, PeakMemoryMiB());
    state.ResumeTiming();
  }
  state.counters["peak_MiB"] = peak;
}
BENCHMARK(BM_BuildExchangeAgain)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// The cumulative base only, by the straightforward path: every export
// merged in turn into one memory, which is then written.
void BM_BuildByMergeUpdateFile(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const fs::path upload = Exports(count);
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(upload))
    files.push_back(entry.path());
  std::sort(files.begin(), files.end(),
            [](const fs::path& x, const fs::path& y) {
              return fs::last_write_time(x) < fs::last_write_time(y);
            });
  for (auto _ : state) {
    CBrain target;
    ExchangeLog log;
    for (const fs::path& file : files) {
      MergeUpdateFile(target, file.string(), log, false);
    }
    for (int i = 0; i < target.recordCount; ++i) {
      FieldText& author = target.records[static_cast<size_t>(i)].author;
      if (author.starts_with(' ')) author.RemovePrefix(1);
    }
    SaveToFile(target, Scratch().Name("merged.rb"));
    state.counters["records"] = target.recordCount;
  }
}
BENCHMARK(BM_BuildByMergeUpdateFile)
    ->Arg(100)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
