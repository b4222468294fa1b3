// Speed of the answer search and of learning, and memory per record, on
// generated bases of 10^4..10^6 records.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <memory>
#include <vector>

#include "bench/base_generator.h"
#include "engine/brain.h"

namespace {

constexpr int kInputs = 256;

// Resident set size of this process in bytes, 0 when unreadable.
double ResidentBytes() {
  std::FILE* file = std::fopen("/proc/self/statm", "r");
  if (file == nullptr) return 0;
  long pages = 0;
  long resident = 0;
  const int read = std::fscanf(file, "%ld %ld", &pages, &resident);
  std::fclose(file);
  if (read != 2) return 0;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

// Heap bytes one record holds: the object and its strings' buffers (short
// strings live inside the object and add nothing).
double RecordBytes(const CPhraseRecord& record) {
  size_t bytes = sizeof(CPhraseRecord);
  for (const CString* field : {&record.phrase, &record.exclude, &record.context,
                               &record.picture, &record.author, &record.answers}) {
    if (field->capacity() > CString().capacity()) bytes += field->capacity() + 1;
  }
  return static_cast<double>(bytes);
}

struct Fixture {
  std::unique_ptr<CBrain> brain;
  std::vector<CString> inputs;
  double rssPerRecord = 0;
  double heapPerRecord = 0;
  double scoredPercent = 0;  // records with a non-zero score, over the inputs
};

// One base per size, built once and kept for every run of that size.
Fixture& BaseOfSize(int records) {
  static std::map<int, Fixture> fixtures;
  auto it = fixtures.find(records);
  if (it != fixtures.end()) return it->second;
  Fixture& fixture = fixtures[records];
  BaseGenerator generator;
  const double before = ResidentBytes();
  fixture.brain = std::make_unique<CBrain>();
  generator.Fill(*fixture.brain, records);
  const double after = ResidentBytes();
  fixture.rssPerRecord = (after - before) / records;
  double heap = 0;
  for (int i = 0; i < records; ++i) heap += RecordBytes(fixture.brain->records[i]);
  fixture.heapPerRecord = heap / records;
  fixture.brain->SetContextDepth(2);
  for (int i = 0; i < kInputs; ++i) fixture.inputs.push_back(generator.Sentence(1, 6));
  double scored = 0;
  for (int i = 0; i < 8; ++i) {
    for (int score : fixture.brain->ScoreEach(fixture.inputs[i])) scored += score > 0 ? 1 : 0;
  }
  fixture.scoredPercent = 100.0 * scored / (8.0 * records);
  return fixture;
}

void BM_Answer(benchmark::State& state) {
  Fixture& fixture = BaseOfSize(static_cast<int>(state.range(0)));
  CBrain& brain = *fixture.brain;
  size_t next = 0;
  int answered = 0;
  for (auto _ : state) {
    CString reply = brain.Answer(fixture.inputs[next]);
    answered += reply.empty() ? 0 : 1;
    benchmark::DoNotOptimize(reply);
    next = (next + 1) % fixture.inputs.size();
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["records"] = static_cast<double>(brain.recordCount);
  state.counters["answered%"] =
      100.0 * answered / static_cast<double>(state.iterations());
  state.counters["scored%"] = fixture.scoredPercent;
  state.counters["heap_B/rec"] = fixture.heapPerRecord;
  state.counters["rss_B/rec"] = fixture.rssPerRecord;
}
BENCHMARK(BM_Answer)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// The same scores computed the plain way, one ScoreText call per pass with
// the searched lists built for every record: the yardstick for Answer.
void BM_ScorePlain(benchmark::State& state) {
  Fixture& fixture = BaseOfSize(static_cast<int>(state.range(0)));
  const CBrain& brain = *fixture.brain;
  const CString negative = "|asdfghjkl|";
  size_t next = 0;
  for (auto _ : state) {
    const CString& input = fixture.inputs[next];
    int contextWeight = 0;
    int phraseWeight = -1;
    int best = -1;
    int bestScore = 0;
    for (int i = 0; i < brain.recordCount; ++i) {
      const CPhraseRecord& r = brain.records[i];
      int score = 0;
      for (int k = CBrain::kRecentCount - brain.contextDepth; k < CBrain::kRecentCount; ++k) {
        ScoreText(score, contextWeight, brain.recentInputs[k], r.context + "|", negative);
      }
      const int saved = score;
      ScoreText(score, phraseWeight, input, r.phrase + "|", r.exclude + "|");
      if (score == saved) score = 0;
      if (score > 0 && score >= bestScore) {
        bestScore = score;
        best = i;
      }
    }
    benchmark::DoNotOptimize(best);
    next = (next + 1) % fixture.inputs.size();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ScorePlain)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The public one-text scoring, for comparison with the search's own path.
void BM_ScoreText(benchmark::State& state) {
  BaseGenerator generator;
  const CPhraseRecord record = generator.Record();
  const CString positive = record.phrase + "|";
  const CString negative = record.exclude + "|";
  const CString input = generator.Sentence(3, 3);
  for (auto _ : state) {
    int score = 0;
    int weight = -1;
    ScoreText(score, weight, input, positive, negative);
    benchmark::DoNotOptimize(score);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ScoreText);

void BM_Learn(benchmark::State& state) {
  BaseGenerator generator;
  std::vector<CString> sentences;
  for (int i = 0; i < kInputs; ++i) sentences.push_back(generator.Sentence(1, 8));
  CBrain brain;
  brain.userName = "user";
  for (int k = 0; k < CBrain::kRecentCount; ++k) brain.recentInputs[k] = sentences[k];
  size_t next = 0;
  for (auto _ : state) {
    brain.Learn(sentences[next], sentences[(next + 1) % sentences.size()]);
    next = (next + 1) % sentences.size();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Learn);

}  // namespace

BENCHMARK_MAIN();
