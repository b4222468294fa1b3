// SPDX-License-Identifier: GPL-3.0-or-later
// Speed of the answer search against the literal full scan, by base size,
// on generated bases and on the fortune corpus taught through Learn. Prints
// one table per corpus: the search's median and 99th percentile, the literal
// scan's median in the same run and the ratio of the two, Learn, and the
// index's size beside the base file's.
//
//   answer_bench [--corpus=generated|fortunes|all] [--min=N] [--max=N] [--queries=N]
//                              (--min=10000000 --max=10000000 --corpus=generated:
//                               the scale row, some 5 GB of memory and minutes)
//   answer_bench --lessons=N   (prints N fortune pairs as console input;
//                               bench/console_teach times the console on them)
//   answer_bench --build=FILE  (loads a base file, then times indexing it
//                               afresh, as the load does, five times)
//   answer_bench --teach=FILE [--turns=N]
//                              (loads a base file, then a conversation of N
//                               turns, default 4000, that asks each turn
//                               and teaches every other: the first Learn,
//                               Learn and the whole turn by percentile; and
//                               the threads the load was given)

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "base/parallel.h"
#include "bench/base_generator.h"
#include "bench/fortune_corpus.h"
#include "bench/timing.h"
#include "engine/brain.h"
#include "engine/text_utils.h"
#include "storage/base_format.h"
#include "storage/brain_file.h"
#include "storage/index_cache.h"
#include "tests/support/literal_answer.h"
#if __has_include("base/thread_pool.h")
#include "base/thread_pool.h"
#endif

namespace {

using bench::Clock;
using bench::Milliseconds;
using bench::Percentile;

struct Options {
  std::string corpus = "all";
  int minRecords = 1000;
  int maxRecords = 1000000;
  int queries = 200;
};

// How many literal scans a base of this size gets: enough for a median,
// few enough that a million records take under a minute.
int LiteralSamples(int records) {
  if (records <= 1000) return 200;
  if (records <= 10000) return 40;
  if (records <= 100000) return 9;
  return 3;
}

struct Row {
  int records = 0;
  double answerMedian = 0;
  double answerP99 = 0;
  double literalMedian = 0;
  double learnMicros = 0;
  double indexBytes = 0;  // per record
  double baseBytes = 0;   // per record, the base file
  double buildMs = 0;     // indexing the whole base, as a load does
  int mismatches = 0;
};

// Runs the conversation of queries (twice over) on brain, timing Answer on
// every call and the literal scan before the first calls.
Row Measure(CBrain& brain, const std::vector<CString>& queries,
            const std::function<std::pair<CString, CString>(int)>& lesson) {
  Row row;
  row.records = brain.recordCount;
  // Its size only: at 10^7 records the file's content would be 2 GB more
  // memory.
  const size_t file = base_format::EncodedSize(brain.RecordsInUse());
  row.baseBytes = static_cast<double>(file) / brain.recordCount;
  const Clock::time_point buildStart = Clock::now();
  brain.RebuildIndex();
  row.buildMs = Milliseconds(Clock::now() - buildStart);
  row.indexBytes = static_cast<double>(brain.IndexMemoryBytes()) / brain.recordCount;

  brain.SetContextDepth(2);
  const int literalSamples = LiteralSamples(brain.recordCount);
  std::vector<double> answers;
  std::vector<double> literals;
  const int calls = 2 * static_cast<int>(queries.size());
  for (int call = 0; call < calls; ++call) {
    const CString& input = queries[static_cast<size_t>(call) % queries.size()];
    int expected = -2;
    if (call < literalSamples) {
      const Clock::time_point start = Clock::now();
      expected = literal::ScanAll(brain, input).best;
      literals.push_back(Milliseconds(Clock::now() - start));
    }
    const Clock::time_point start = Clock::now();
    const CString reply = brain.Answer(input);
    answers.push_back(Milliseconds(Clock::now() - start));
    if (expected != -2 && expected != brain.chosenIndex) ++row.mismatches;
  }
  row.answerMedian = Percentile(answers, 0.5);
  row.answerP99 = Percentile(answers, 0.99);
  row.literalMedian = Percentile(literals, 0.5);

  constexpr int kLessons = 2000;
  std::vector<double> learns;
  for (int i = 0; i < kLessons; ++i) {
    const auto [question, answer] = lesson(i);
    const Clock::time_point start = Clock::now();
    brain.Learn(question, answer);
    learns.push_back(Milliseconds(Clock::now() - start) * 1000.0);
  }
  row.learnMicros = Percentile(learns, 0.5);
  return row;
}

void PrintHeader(const char* corpus) {
  std::printf("\n%s\n\n", corpus);
  std::printf("| records | Answer median | Answer p99 | literal scan | ratio | Learn | "
              "index B/rec | base file B/rec | index build |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|\n");
}

void PrintRow(const Row& row) {
  std::printf("| %d | %.3f ms | %.3f ms | %.2f ms | %.0fx | %.1f us | %.0f | %.0f | %.0f ms |%s\n",
              row.records, row.answerMedian, row.answerP99, row.literalMedian,
              row.literalMedian / row.answerMedian, row.learnMicros, row.indexBytes,
              row.baseBytes, row.buildMs,
              row.mismatches != 0 ? " MISMATCH with the literal scan" : "");
  std::fflush(stdout);
}

std::vector<int> Sizes(const Options& options) {
  std::vector<int> sizes;
  for (int64_t n = 1000; n <= options.maxRecords; n *= 10) {
    if (n >= options.minRecords) sizes.push_back(static_cast<int>(n));
  }
  return sizes;
}

int RunGenerated(const Options& options) {
  int mismatches = 0;
  PrintHeader("Generated bases (bench/base_generator)");
  for (int n : Sizes(options)) {
    BaseGenerator generator;
    auto brain = std::make_unique<CBrain>();
    generator.Fill(*brain, n);
    std::vector<CString> queries;
    for (int i = 0; i < options.queries; ++i) queries.push_back(generator.Sentence(1, 6));
    const Row row = Measure(*brain, queries, [&](int) {
      return std::make_pair(generator.Sentence(1, 8), generator.Sentence(1, 8));
    });
    PrintRow(row);
    mismatches += row.mismatches;
  }
  return mismatches;
}

int RunFortunes(const Options& options) {
  const FortuneCorpus corpus;
  if (corpus.empty()) {
    std::printf("\nNo fortunes in %s (scripts/setup installs fortunes-ru).\n",
                FortuneCorpus::kDefaultFolder);
    return 0;
  }
  int mismatches = 0;
  char title[160];
  std::snprintf(title, sizeof title,
                "Fortune corpus (%zu question/answer pairs, repeated with numbers)",
                corpus.size());
  PrintHeader(title);
  for (int n : Sizes(options)) {
    auto brain = std::make_unique<CBrain>();
    brain->userName = "bench";
    corpus.Teach(*brain, n);
    // The questions are drawn from those taught, as a user asks again.
    std::mt19937 rng(20261222);
    std::vector<CString> queries;
    for (int i = 0; i < options.queries; ++i) {
      queries.push_back(corpus.Question(static_cast<int>(rng() % static_cast<unsigned>(n))));
    }
    const Row row = Measure(*brain, queries, [&](int i) {
      return std::make_pair(corpus.Question(n + i), corpus.Question(i));
    });
    PrintRow(row);
    mismatches += row.mismatches;
  }
  return mismatches;
}

// The index build of a loaded base on its own: the median of five, once
// working out the context signatures and once given them, as a load gives
// them from its decode threads.
int RunBuild(const std::string& file) {
  auto brain = std::make_unique<CBrain>();
  if (!LoadFromFile(*brain, file)) {
    std::fprintf(stderr, "cannot load %s\n", file.c_str());
    return 1;
  }
  std::vector<AnswerIndex::ContextSignature> signatures;
  signatures.reserve(static_cast<size_t>(brain->recordCount));
  for (const CPhraseRecord& record : brain->RecordsInUse()) {
    signatures.push_back(AnswerIndex::SignatureOf(record.context));
  }
  for (const bool given : {false, true}) {
    std::vector<double> builds;
    for (int run = 0; run < 5; ++run) {
      // Into a brain that never had an index, as after a load: freeing the
      // old one is no part of the measure.
      auto fresh = std::make_unique<CBrain>();
      fresh->records = std::move(brain->records);
      fresh->recordTexts = std::move(brain->recordTexts);
      fresh->recordCount = brain->recordCount;
      brain = std::move(fresh);
      const Clock::time_point start = Clock::now();
      if (given) {
        brain->RebuildIndex(signatures);
      } else {
        brain->RebuildIndex();
      }
      builds.push_back(Milliseconds(Clock::now() - start));
    }
    std::printf("%d records: index build %s median %.1f ms (min %.1f, max %.1f)\n",
                brain->recordCount, given ? "given signatures" : "signing contexts",
                Percentile(builds, 0.5), Percentile(builds, 0), Percentile(builds, 1));
  }
  return 0;
}

// The threads the thread policy gives this process and what a load of
// file took of them.
void PrintThreadPolicy(const CBrain& brain) {
  std::printf(
      "usable cores %u; an index build of %d records asks for %u threads",
      UsableCores(), brain.recordCount,
      ThreadsFor(static_cast<size_t>(brain.recordCount), 1, kMaxThreads));
#if __has_include("base/thread_pool.h")
  std::printf("; the pool started %u threads for the whole load",
              ThreadPool::Shared().Threads());
#endif
  std::printf("\n");
}

// A conversation on a loaded base: every turn asks a question the base was
// taught (a user asking again), every other turn then teaches a new pair,
// and the question becomes the newest recent input, as at the console.
int RunTeach(const std::string& file, int turns) {
  const FortuneCorpus corpus;
  if (corpus.empty()) return 1;
  auto brain = std::make_unique<CBrain>();
  brain->userName = "bench";
  const Clock::time_point loadStart = Clock::now();
  if (!LoadFromFile(*brain, file)) {
    std::fprintf(stderr, "cannot load %s\n", file.c_str());
    return 1;
  }
  const double loadMs = Milliseconds(Clock::now() - loadStart);
  PrintThreadPolicy(*brain);
  brain->SetContextDepth(2);
  std::mt19937 rng(20270102);
  std::vector<double> learns;
  std::vector<double> whole;
  for (int turn = 0; turn < turns; ++turn) {
    const CString question = corpus.Question(
        static_cast<int>(rng() % static_cast<unsigned>(brain->recordCount)));
    const Clock::time_point start = Clock::now();
    const CString reply = brain->Answer(question);
    if (turn % 2 == 0) {
      const CString lesson = corpus.Question(brain->recordCount + turn);
      const Clock::time_point learnStart = Clock::now();
      brain->Learn(question, lesson);
      learns.push_back(Milliseconds(Clock::now() - learnStart));
    }
    for (size_t k = 0; k + 1 < CBrain::kRecentCount; ++k) {
      brain->recentInputs[k] = std::move(brain->recentInputs[k + 1]);
    }
    brain->recentInputs[CBrain::kRecentCount - 1] = question;
    whole.push_back(Milliseconds(Clock::now() - start));
  }
  std::printf(
      "%d records: load %.0f ms; first Learn %.3f ms; "
      "Learn median %.4f ms, p99 %.4f ms, max %.3f ms; "
      "whole turn median %.4f ms, p99 %.4f ms, max %.3f ms (%d turns)\n",
      brain->recordCount, loadMs, learns.empty() ? 0.0 : learns.front(),
      Percentile(learns, 0.5), Percentile(learns, 0.99), Percentile(learns, 1),
      Percentile(whole, 0.5), Percentile(whole, 0.99), Percentile(whole, 1),
      turns);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  PadThreadHeaps();  // before any thread starts
  // Its loads build the index, as before there were caches, and leave
  // nothing beside the base they read.
  KeepIndexCaches(false);
  Options options;
  std::string teach;
  int turns = 4000;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.starts_with("--corpus=")) {
      options.corpus = arg.substr(9);
    } else if (arg.starts_with("--lessons=")) {
      const FortuneCorpus corpus;
      if (corpus.empty()) return 1;
      corpus.WriteLessons(std::cout, std::atoi(arg.c_str() + 10));
      return 0;
    } else if (arg.starts_with("--build=")) {
      return RunBuild(arg.substr(8));
    } else if (arg.starts_with("--teach=")) {
      teach = arg.substr(8);
    } else if (arg.starts_with("--turns=")) {
      turns = std::max(1, std::atoi(arg.c_str() + 8));
    } else if (arg.starts_with("--min=")) {
      options.minRecords = std::atoi(arg.c_str() + 6);
    } else if (arg.starts_with("--max=")) {
      options.maxRecords = std::atoi(arg.c_str() + 6);
    } else if (arg.starts_with("--queries=")) {
      options.queries = std::max(1, std::atoi(arg.c_str() + 10));
    } else {
      std::fprintf(stderr,
                   "usage: answer_bench [--corpus=generated|fortunes|all] "
                   "[--min=N] [--max=N] [--queries=N] | --lessons=N | "
                   "--build=FILE | --teach=FILE [--turns=N]\n");
      return 2;
    }
  }
  if (!teach.empty()) return RunTeach(teach, turns);
  std::printf("Answer on bases of 10^3..%d records, context depth 2; %d queries, asked "
              "twice in one conversation; the literal scan runs before the first calls.\n",
              options.maxRecords, options.queries);
  int mismatches = 0;
  if (options.corpus == "generated" || options.corpus == "all") mismatches += RunGenerated(options);
  if (options.corpus == "fortunes" || options.corpus == "all") mismatches += RunFortunes(options);
  return mismatches == 0 ? 0 : 1;
}
