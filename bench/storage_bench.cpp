// SPDX-License-Identifier: GPL-3.0-or-later
// Speed and memory of the knowledge base file: loading and saving generated
// bases of 10^5 and 10^6 records (wall clock, so that the save's fsync
// counts), a plain write+fsync of the same number of bytes beside the save,
// the peak memory a load adds, merges of updates by size, and the start-up
// of vaz-console on a base of 10^6 records to its first answer, as a whole
// process.
//
// VAZ_FORTUNE_BASE=FILE adds the rows of the fortune base (answer_bench's
// 10^6 records taught through Learn). VAZ_SCALE_BASE=FILE adds the rows of
// a generated base of 10^7 records (about 2 GB, written to FILE when it is
// not there): the load, its steps, a merge of 10^5 records into it and the
// console's start-up.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/parallel.h"
#include "bench/base_generator.h"
#include "engine/answer_index.h"
#include "engine/brain.h"
#include "base/machine_memory.h"
#include "storage/base_format.h"
#include "storage/brain_file.h"
#include "storage/file_bytes.h"
#include "storage/index_cache.h"
#include "storage/load_limit.h"
#include "storage/picture_index.h"
#include "storage/update_merge.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
constexpr double kMB = 1e6;

// One scratch folder for the whole run, removed at exit.
const TempDir& Scratch() {
  static const TempDir dir;
  return dir;
}

// A generated brain of count records, built once per size and seed.
const CBrain& Generated(int count, uint32_t seed = BaseGenerator::kDefaultSeed) {
  static std::map<std::pair<int, uint32_t>, std::unique_ptr<CBrain>> brains;
  std::unique_ptr<CBrain>& brain = brains[{count, seed}];
  if (!brain) {
    brain = std::make_unique<CBrain>();
    BaseGenerator(seed).Fill(*brain, count);
  }
  return *brain;
}

// The records of the scale rows: the cumulative base of a busy exchange.
constexpr int kScaleRecords = 10000000;

// The generated base of kScaleRecords records that VAZ_SCALE_BASE names
// (made there by the first run that wants it, and kept for the next: it
// takes minutes), or "" when the variable is not set and the scale rows
// are not run.
std::string ScaleBase() {
  const char* name = std::getenv("VAZ_SCALE_BASE");
  return name != nullptr && *name != '\0' ? name : "";
}

// The base file of count records, written once per size; the scale base
// is written straight from the generator, as its records would take
// several times the file's size in memory.
std::string BaseFile(int count) {
  if (count == kScaleRecords && !ScaleBase().empty()) {
    const std::string name = ScaleBase();
    if (!fs::exists(name)) {
      std::fprintf(stderr, "writing %d generated records to %s\n", count, name.c_str());
      if (!BaseGenerator().WriteBase(name, count)) return "";
    }
    return name;
  }
  const std::string name = Scratch().Name("base" + std::to_string(count) + ".rb");
  if (!fs::exists(name)) {
    CBrain copy = Generated(count);
    SaveToFile(copy, name);
  }
  return name;
}

// The fortune base of the answer bench, when VAZ_FORTUNE_BASE names its
// file (10^6 records taught through Learn); "" without it.
std::string FortuneBase() {
  const char* name = std::getenv("VAZ_FORTUNE_BASE");
  return name != nullptr && fs::exists(name) ? name : "";
}

// The base a load bench reads: its argument's number of generated records,
// or the fortune base for 0. "" (and the bench skipped) when that is not
// there.
std::string LoadBenchBase(benchmark::State& state) {
  const std::string name = state.range(0) == 0
                               ? FortuneBase()
                               : BaseFile(static_cast<int>(state.range(0)));
  if (name.empty()) {
    state.SkipWithError(state.range(0) == 0 ? "VAZ_FORTUNE_BASE names no file"
                                            : "the base could not be written");
  }
  return name;
}

// Resident and peak resident memory of this process, in bytes, from
// /proc/self/status; the peak can be reset to the current size.
size_t StatusKb(const char* key,
                const std::string& file = "/proc/self/status") {
  std::ifstream status(file);
  std::string line;
  const std::string prefix = std::string(key) + ":";
  while (std::getline(status, line)) {
    if (line.rfind(prefix, 0) == 0) return std::stoul(line.substr(prefix.size()));
  }
  return 0;
}
size_t Resident() { return StatusKb("VmRSS") * 1024; }
size_t PeakResident() { return StatusKb("VmHWM") * 1024; }
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

constexpr char kLoadOnce[] = "--load-once";
constexpr char kLoadOnceCached[] = "--load-once-cached";
constexpr char kLoadSteps[] = "--load-steps";

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
      .count();
}

// In a process of its own (this program run with kLoadSteps): the steps of
// LoadBase one after the other, each timed, with the picture index also
// built the one-thread way beside. Prints the seconds of: reading the file,
// the plan (the memory estimate and the records of each part), decoding, the
// answer index, the picture index on several threads, the same on one.
int LoadSteps(const char* name) {
  CBrain brain;
  using Clock = std::chrono::steady_clock;
  auto start = Clock::now();
  FileBytes content;
  int error = 0;
  if (content.Read(name, MachineMemoryBytes(), error) != ReadStatus::kRead) {
    return 1;
  }
  const double read = SecondsSince(start);
  start = Clock::now();
  const base_format::LoadPlan plan = base_format::PlanLoad(
      content.view(), base_format::DecodeParts(content.view().size(), true));
  if (!PlanFits(plan, content.view().size(), MachineMemoryBytes())) return 1;
  const double estimate = SecondsSince(start);
  start = Clock::now();
  base_format::PictureNotes notes;
  std::vector<AnswerIndex::ContextSignature> signatures;
  size_t overwritten = 0;
  const size_t count = base_format::DecodeInto(
      content.view(), plan, brain.records, brain.recordTexts,
      {.minSize = kInitialRecords,
       .consumed = &FileBytes::ReleaseRange,
       .context = &content,
       .pictures = &notes,
       .signatures = &signatures,
       .overwritten = &overwritten});
  content.GiveTo(brain.recordTexts, overwritten);
  brain.recordCount = static_cast<int>(count);
  const double decode = SecondsSince(start);
  start = Clock::now();
  brain.RebuildIndex(std::move(signatures));
  const double index = SecondsSince(start);
  start = Clock::now();
  brain.SetPictureIndex(FirstOfEachNotedPicture(brain.RecordsInUse(), notes));
  const double pictures = SecondsSince(start);
  const std::vector<int> parallel = brain.pictureIndex;
  start = Clock::now();
  brain.RebuildPictureIndex();
  const double picturesSerial = SecondsSince(start);
  if (parallel != brain.pictureIndex) return 1;
  std::printf("%.6f %.6f %.6f %.6f %.6f %.6f\n", read, estimate, decode, index,
              pictures, picturesSerial);
  std::fflush(stdout);
  ::_exit(0);
}

// What the loaded records hold, in bytes: the part of the record array in
// use, the arena's texts, the texts with blocks of their own (with their
// header and the allocator's share), and the answer index.
struct Holdings {
  size_t array = 0;
  size_t arena = 0;
  size_t owned = 0;
  size_t index = 0;
};

Holdings HoldingsOf(const CBrain& brain) {
  Holdings held;
  held.array = brain.records.size() * sizeof(CPhraseRecord);
  held.arena = brain.recordTexts.UsedBytes();
  held.owned = OwnedTextBytes(brain);
  held.index = brain.IndexMemoryBytes();
  return held;
}

// In a process of its own (this program run with kLoadOnce), so that memory
// freed earlier in the run cannot hide what the load takes and the C
// library's heaps are as fresh as when the program starts: prints the
// resident memory before the load, the peak during it and the resident
// memory after it, in bytes, the load's wall-clock time in seconds, and
// the Holdings of the loaded brain.
int LoadOnce(const char* name) {
  CBrain brain;
  ResetPeak();
  const size_t before = Resident();
  const auto start = std::chrono::steady_clock::now();
  if (!LoadFromFile(brain, name)) return 1;
  const std::chrono::duration<double> elapsed =
      std::chrono::steady_clock::now() - start;
  const size_t peak = PeakResident();
  const size_t after = Resident();
  const Holdings held = HoldingsOf(brain);
  std::printf("%zu %zu %zu %.6f %zu %zu %zu %zu\n", before, peak, after,
              elapsed.count(), held.array, held.arena, held.owned, held.index);
  std::fflush(stdout);
  // The records are not freed: the measure is over.
  ::_exit(0);
}

struct FreshLoad {
  double peak = 0;      // beyond what the process held before
  double resident = 0;  // the same, once loaded
  double seconds = 0;
  Holdings held;
};

// cached: the load takes the index from the cache beside the base.
FreshLoad MeasureFreshLoad(const std::string& name, bool cached = false) {
  const std::string command = fs::read_symlink("/proc/self/exe").string() +
                              " " + std::string(cached ? kLoadOnceCached : kLoadOnce) +
                              " '" + name + "'";
  FreshLoad load;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    size_t before = 0;
    size_t peak = 0;
    size_t after = 0;
    double seconds = 0;
    Holdings& held = load.held;
    if (std::fscanf(pipe, "%zu %zu %zu %lf %zu %zu %zu %zu", &before, &peak,
                    &after, &seconds, &held.array, &held.arena, &held.owned,
                    &held.index) == 8) {
      load.peak = static_cast<double>(peak - before);
      load.resident = static_cast<double>(after - before);
      load.seconds = seconds;
    }
    ::pclose(pipe);
  }
  return load;
}

void BM_Load(benchmark::State& state) {
  const std::string name = LoadBenchBase(state);
  if (name.empty()) return;
  const auto bytes = static_cast<double>(fs::file_size(name));
  auto brain = std::make_unique<CBrain>();
  for (auto _ : state) {
    if (!LoadFromFile(*brain, name)) state.SkipWithError("load failed");
    state.PauseTiming();
    brain = std::make_unique<CBrain>();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
  // The median of five loads in fresh processes, with the memory of the
  // last.
  std::vector<double> seconds;
  FreshLoad load;
  for (int run = 0; run < 5; ++run) {
    load = MeasureFreshLoad(name);
    seconds.push_back(load.seconds);
  }
  std::sort(seconds.begin(), seconds.end());
  state.counters["file_MB"] = bytes / kMB;
  state.counters["fresh_ms"] = seconds[2] * 1e3;
  state.counters["fresh_GBps"] = seconds[2] > 0 ? bytes / seconds[2] / 1e9 : 0;
  state.counters["peak_x_file"] = load.peak / bytes;
  state.counters["resident_x_file"] = load.resident / bytes;
  // Where the resident memory goes, as shares of the file: the record
  // array, the texts in the arena and in blocks of their own, the answer
  // index, and the rest (allocator slack, the picture index, pages of the
  // file not yet given back).
  const Holdings& held = load.held;
  state.counters["array_x_file"] = static_cast<double>(held.array) / bytes;
  state.counters["arena_x_file"] = static_cast<double>(held.arena) / bytes;
  state.counters["owned_x_file"] = static_cast<double>(held.owned) / bytes;
  state.counters["index_x_file"] = static_cast<double>(held.index) / bytes;
  state.counters["rest_x_file"] =
      (load.resident - static_cast<double>(held.array + held.arena +
                                           held.owned + held.index)) /
      bytes;
}
BENCHMARK(BM_Load)->Arg(100000)->Arg(1000000)->Arg(0)->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A load that takes the answer index from the cache beside its base, read
// through a link in the scratch folder so that the cache lies there:
// first_ms is the load before, which builds the index and writes the
// cache, cache_x_file the cache's size as a share of the base's; the
// memory, as BM_Load gives it, of a load from the cache in a fresh process.
void BM_LoadFromIndexCache(benchmark::State& state) {
  const std::string base = LoadBenchBase(state);
  if (base.empty()) return;
  const fs::path name = Scratch().Path("cached" + std::to_string(state.range(0)) + ".rb");
  if (!fs::exists(name)) fs::create_symlink(fs::absolute(base), name);
  KeepIndexCaches(true);
  fs::remove(IndexCache::PathOf(name));
  auto brain = std::make_unique<CBrain>();
  const auto start = std::chrono::steady_clock::now();
  if (!LoadFromFile(*brain, name.string())) state.SkipWithError("load failed");
  state.counters["first_ms"] = SecondsSince(start) * 1e3;
  for (auto _ : state) {
    state.PauseTiming();
    brain = std::make_unique<CBrain>();
    state.ResumeTiming();
    if (!LoadFromFile(*brain, name.string())) state.SkipWithError("load failed");
  }
  const auto bytes = static_cast<double>(fs::file_size(base));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
  state.counters["cache_x_file"] =
      static_cast<double>(fs::file_size(IndexCache::PathOf(name))) / bytes;
  KeepIndexCaches(false);
  const FreshLoad load = MeasureFreshLoad(name.string(), true);
  state.counters["fresh_ms"] = load.seconds * 1e3;
  state.counters["peak_x_file"] = load.peak / bytes;
  state.counters["resident_x_file"] = load.resident / bytes;
  state.counters["index_x_file"] = static_cast<double>(load.held.index) / bytes;
}
BENCHMARK(BM_LoadFromIndexCache)->Arg(1000000)->Arg(0)->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The steps of a load in fresh processes, medians of five, in ms: read
// (reading the file), estimate (the plan: the memory check and the records
// of each part the decode counts on), decode, index (the
// answer index), pictures (the picture index; pictures_1t the one-thread
// rebuild beside it; the decode hashes the pictures for it), and the whole
// without the answer index. The time is the whole load.
void BM_LoadSteps(benchmark::State& state) {
  const std::string name = LoadBenchBase(state);
  if (name.empty()) return;
  const std::string command = fs::read_symlink("/proc/self/exe").string() +
                              " " + std::string(kLoadSteps) + " '" + name + "'";
  constexpr int kSteps = 6;
  std::vector<std::vector<double>> runs(kSteps);
  std::vector<double> wholes;
  std::vector<double> withoutIndex;
  for (auto _ : state) {
    for (int run = 0; run < 5; ++run) {
      FILE* pipe = ::popen(command.c_str(), "r");
      double step[kSteps] = {};
      const bool ok = pipe != nullptr &&
                      std::fscanf(pipe, "%lf %lf %lf %lf %lf %lf", &step[0],
                                  &step[1], &step[2], &step[3], &step[4],
                                  &step[5]) == kSteps;
      if (pipe != nullptr) ::pclose(pipe);
      if (!ok) {
        state.SkipWithError("load steps failed");
        return;
      }
      for (int k = 0; k < kSteps; ++k) runs[static_cast<size_t>(k)].push_back(step[k]);
      const double whole = step[0] + step[1] + step[2] + step[3] + step[4];
      wholes.push_back(whole);
      withoutIndex.push_back(whole - step[3]);
    }
  }
  auto median = [](std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2] * 1e3;
  };
  const char* const names[kSteps] = {"read_ms",  "estimate_ms", "decode_ms",
                                     "index_ms", "pictures_ms", "pictures_1t_ms"};
  for (int k = 0; k < kSteps; ++k) {
    state.counters[names[k]] = median(runs[static_cast<size_t>(k)]);
  }
  const auto bytes = static_cast<double>(fs::file_size(name));
  const double whole = median(wholes);
  const double noIndex = median(withoutIndex);
  state.counters["whole_ms"] = whole;
  state.counters["whole_GBps"] = bytes / whole / 1e6;
  state.counters["no_index_ms"] = noIndex;
  state.counters["no_index_GBps"] = bytes / noIndex / 1e6;
}
BENCHMARK(BM_LoadSteps)->Arg(1000000)->Arg(0)->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// A save of a generated base over the file of its last round, wall clock
// with the syncs. peak_x_file is the most memory a save added beyond what
// the process held before it, as a share of the file.
void BM_Save(benchmark::State& state) {
  CBrain brain = Generated(static_cast<int>(state.range(0)));
  const std::string name = Scratch().Name("saved.rb");
  double extra = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ResetPeak();
    const size_t before = Resident();
    state.ResumeTiming();
    SaveToFile(brain, name);
    state.PauseTiming();
    extra = std::max(extra, static_cast<double>(PeakResident()) -
                                static_cast<double>(before));
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() *
                          static_cast<int64_t>(brain.baseFileSize));
  const auto bytes = static_cast<double>(brain.baseFileSize);
  state.counters["file_MB"] = bytes / kMB;
  state.counters["peak_MB"] = extra / kMB;
  state.counters["peak_x_file"] = extra / bytes;
}
BENCHMARK(BM_Save)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// What keeping the old base costs a save of 100000 records: range 0 the
// plain rename, 1 the rename with three backups (a link and three renames),
// 2 the write in place of a base with a second link, after a copy of it is
// kept. The in-place content is staged in shared memory of the file's size
// first, which the resident peak (peak_x_file) does not count.
void BM_SaveKeepingTheOld(benchmark::State& state) {
  CBrain brain = Generated(100000);
  const int how = static_cast<int>(state.range(0));
  const std::string name = Scratch().Name("kept.rb");
  SaveToFile(brain, name);
  const std::string twin = Scratch().Name("kept-twin.rb");
  fs::remove(twin);
  if (how == 2) fs::create_hard_link(name, twin);
  double extra = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ResetPeak();
    const size_t before = Resident();
    state.ResumeTiming();
    SaveReport report;
    const bool wrote = SaveBase(brain, name, how == 0 ? 0 : 3, report);
    state.PauseTiming();
    if (!wrote || report.inPlace != (how == 2)) {
      state.SkipWithError("not saved the way asked");
    }
    extra = std::max(extra, static_cast<double>(PeakResident()) -
                                static_cast<double>(before));
    state.ResumeTiming();
  }
  const auto bytes = static_cast<double>(brain.baseFileSize);
  state.counters["file_MB"] = bytes / kMB;
  state.counters["peak_x_file"] = extra / bytes;
}
BENCHMARK(BM_SaveKeepingTheOld)->Arg(0)->Arg(1)->Arg(2)
    ->Unit(benchmark::kMillisecond)->UseRealTime();

// What the disk gives for the bytes of the save: one buffer of the same size
// written to a new file and synced, nothing else.
void BM_WriteAndSync(benchmark::State& state) {
  const auto bytes = static_cast<size_t>(
      fs::file_size(BaseFile(static_cast<int>(state.range(0)))));
  const std::string buffer(bytes, 'x');
  const std::string name = Scratch().Name("plain.bin");
  for (auto _ : state) {
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    size_t done = 0;
    while (done < bytes) {
      const ssize_t put = ::write(fd, buffer.data() + done, bytes - done);
      if (put <= 0) break;
      done += static_cast<size_t>(put);
    }
    if (done != bytes || ::fsync(fd) != 0) state.SkipWithError("write failed");
    ::close(fd);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
  state.counters["file_MB"] = static_cast<double>(bytes) / kMB;
}
BENCHMARK(BM_WriteAndSync)->Arg(100000)->Arg(1000000)
    ->Unit(benchmark::kMillisecond)->UseRealTime();

// An update of range(1) records merged into a memory of range(0). Half the
// update's phrases are already in the memory (the update comes from other
// users who were taught much the same), half are new. extra_MB is the peak
// memory the merge adds beyond the memory it ends with.
void BM_Merge(benchmark::State& state) {
  const auto targetCount = static_cast<int>(state.range(0));
  const auto updateCount = static_cast<int>(state.range(1));
  const std::string name = Scratch().Name(
      "update" + std::to_string(targetCount) + "_" +
      std::to_string(updateCount) + ".rb");
  if (!fs::exists(name)) {
    // The scale base's phrases come from its file: its generated records
    // would take several times the memory of the loaded ones.
    std::unique_ptr<CBrain> loaded;
    if (targetCount == kScaleRecords) {
      loaded = std::make_unique<CBrain>();
      LoadFromFile(*loaded, BaseFile(targetCount));
    }
    const CBrain& memory = loaded ? *loaded : Generated(targetCount);
    CBrain update;
    BaseGenerator(BaseGenerator::kDefaultSeed + 1).Fill(update, updateCount);
    for (int i = 0; i < updateCount; i += 2) {
      update.records[static_cast<size_t>(i)].phrase =
          memory.records[static_cast<size_t>(i * 7 % targetCount)].phrase;
    }
    SaveToFile(update, name);
  }

  class NullLog : public StatusLog {
   public:
    void AddStatusLine(const CString&) override {}
  } log;
  double extra = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // The memory as the program has it: loaded from its base file.
    auto target = std::make_unique<CBrain>();
    LoadFromFile(*target, BaseFile(targetCount));
    ResetPeak();
    const size_t before = Resident();
    state.ResumeTiming();
    MergeUpdateFile(*target, name, log, false);
    state.PauseTiming();
    const size_t after = Resident();
    extra = std::max(extra, static_cast<double>(PeakResident()) -
                                static_cast<double>(std::max(after, before)));
    state.counters["appended"] =
        static_cast<double>(target->recordCount - targetCount);
    target.reset();
    state.ResumeTiming();
  }
  const auto bytes = static_cast<double>(fs::file_size(name));
  state.counters["update_MB"] = bytes / kMB;
  state.counters["extra_MB"] = extra / kMB;
  state.counters["extra_x_update"] = extra / bytes;
}
BENCHMARK(BM_Merge)
    ->Args({100000, 10000})
    ->Args({1000000, 100000})
    ->Args({1000000, 2500000})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// One start of vaz-console in home, to its first answer.
struct ConsoleStart {
  bool answered = false;
  double seconds = 0;
  double peak = 0;
  double resident = 0;
};
ConsoleStart StartConsole(const fs::path& home) {
  ConsoleStart run;
  const std::string config = "XDG_CONFIG_HOME=" + (home / "config").string();
  const std::string data = "XDG_DATA_HOME=" + (home / "data").string();
  // Written afresh each time: the console writes its profile at exit.
  std::ofstream(home / "config" / "vaz" / "vaz.INI")
      << "[Main]\nBaseFile=zodOrad.rb\nChatFile=chat.txt\nUserName=bench\n"
         "SaveBase=0\nSaveChat=0\nViewStartDialog=1\nAutoUpdatePeriod=0\n"
         "Context=2\n";
  int input[2];
  int output[2];
  if (::pipe(input) != 0 || ::pipe(output) != 0) return run;
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(input[0], 0);
    ::dup2(output[1], 1);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 2);
    ::close(input[1]);
    ::close(output[0]);
    if (::chdir(home.c_str()) != 0) ::_exit(126);
    char* const argv[] = {const_cast<char*>(VAZ_CONSOLE), nullptr};
    char* const envp[] = {const_cast<char*>(config.c_str()),
                          const_cast<char*>(data.c_str()),
                          const_cast<char*>("LANG=C.UTF-8"), nullptr};
    ::execve(VAZ_CONSOLE, argv, envp);
    ::_exit(127);
  }
  ::close(input[0]);
  ::close(output[1]);
  const std::string question = "Привет, как дела?\n";
  const bool asked = ::write(input[1], question.data(), question.size()) > 0;
  // Three load lines, the user's line and the answer.
  int lines = 0;
  char buffer[4096];
  while (lines < 5) {
    const ssize_t got = ::read(output[0], buffer, sizeof buffer);
    if (got <= 0) break;
    for (ssize_t i = 0; i < got; ++i) lines += buffer[i] == '\n' ? 1 : 0;
  }
  const std::chrono::duration<double> elapsed =
      std::chrono::steady_clock::now() - start;
  run.seconds = elapsed.count();
  // Read while the console waits for its next line: the fork's copy of
  // this process counts in the child's accounting up to the exec, its
  // status after the exec counts only the console.
  const std::string status = "/proc/" + std::to_string(child) + "/status";
  run.peak = static_cast<double>(StatusKb("VmHWM", status)) * 1024;
  run.resident = static_cast<double>(StatusKb("VmRSS", status)) * 1024;
  ::close(input[1]);
  while (::read(output[0], buffer, sizeof buffer) > 0) {
  }
  ::close(output[0]);
  int exitStatus = 0;
  ::waitpid(child, &exitStatus, 0);
  run.answered = asked && lines >= 5;
  return run;
}

// vaz-console from its start to its first answer: a fresh profile and data
// folder holding the base (range(0): 0 the generated base of 10^6 records,
// 1 the fortune base, 2 the scale base), one question on standard input;
// the time runs until the answer line has come out. range(1) 0: the base has
// no index cache (the start builds the index and writes one), 1: it has one,
// made by a start before the timed ones. The profile saves nothing at exit.
// The console's peak and resident memory are read from its status once it
// has answered.
void BM_ConsoleFirstAnswer(benchmark::State& state) {
  const std::string base = state.range(0) == 1 ? FortuneBase()
                            : state.range(0) == 2 ? BaseFile(kScaleRecords)
                                                  : BaseFile(1000000);
  if (base.empty()) {
    state.SkipWithError(state.range(0) == 1 ? "VAZ_FORTUNE_BASE names no file"
                                            : "the base could not be written");
    return;
  }
  const fs::path home =
      Scratch().Path("console" + std::to_string(state.range(0)));
  fs::create_directories(home / "config" / "vaz");
  fs::create_directories(home / "data" / "vaz");
  const fs::path copy = home / "data" / "vaz" / "zodOrad.rb";
  if (!fs::exists(copy)) fs::create_symlink(fs::absolute(base), copy);
  const fs::path cache = IndexCache::PathOf(copy);
  fs::remove(cache);
  const bool warm = state.range(1) != 0;
  if (warm && !StartConsole(home).answered) state.SkipWithError("no answer");

  double peak = 0;
  double resident = 0;
  for (auto _ : state) {
    if (!warm) fs::remove(cache);
    const ConsoleStart run = StartConsole(home);
    if (!run.answered) state.SkipWithError("no answer");
    state.SetIterationTime(run.seconds);
    peak = std::max(peak, run.peak);
    resident = std::max(resident, run.resident);
  }
  const auto bytes = static_cast<double>(fs::file_size(base));
  state.counters["base_MB"] = bytes / kMB;
  state.counters["peak_MB"] = peak / kMB;
  state.counters["peak_x_file"] = peak / bytes;
  state.counters["resident_x_file"] = resident / bytes;
  if (fs::exists(cache)) {
    state.counters["cache_x_file"] = static_cast<double>(fs::file_size(cache)) / bytes;
  }
}
BENCHMARK(BM_ConsoleFirstAnswer)->Args({0, 0})->Args({0, 1})->Args({1, 0})->Args({1, 1})
    ->UseManualTime()->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  PadThreadHeaps();  // before any thread starts
  // Every load bench but those of the cache measures the load that builds
  // the answer index, and leaves nothing beside its base.
  KeepIndexCaches(false);
  if (argc == 3 && std::string(argv[1]) == kLoadOnce) return LoadOnce(argv[2]);
  if (argc == 3 && std::string(argv[1]) == kLoadOnceCached) {
    KeepIndexCaches(true);
    return LoadOnce(argv[2]);
  }
  if (argc == 3 && std::string(argv[1]) == kLoadSteps) return LoadSteps(argv[2]);
  if (!ScaleBase().empty()) {
    // The scale rows, only when asked for: they take minutes, and the
    // first run writes a base of some 2 GB.
    benchmark::RegisterBenchmark("BM_Load", BM_Load)->Arg(kScaleRecords)
        ->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("BM_LoadFromIndexCache", BM_LoadFromIndexCache)
        ->Arg(kScaleRecords)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
    benchmark::RegisterBenchmark("BM_LoadSteps", BM_LoadSteps)->Arg(kScaleRecords)
        ->Unit(benchmark::kMillisecond)->Iterations(1);
    benchmark::RegisterBenchmark("BM_Merge", BM_Merge)->Args({kScaleRecords, 100000})
        ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
    benchmark::RegisterBenchmark("BM_ConsoleFirstAnswer", BM_ConsoleFirstAnswer)
        ->Args({2, 0})->Args({2, 1})
        ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
