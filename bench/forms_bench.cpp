// SPDX-License-Identifier: GPL-3.0-or-later
// The search by word forms on the fortune corpus taught through Learn.
// An evaluation set made from the corpus: for questions taught into the
// base, variants in which one word, or every word that can be, is replaced
// by another form of the same stem that occurs somewhere in the corpus, and
// that one word alone in another form. Prints, by base size: how many
// variants are answered with the record the question was taught into, and
// with its pair (that record or a numbered copy, whose answer is the same),
// without and with the option; how many the option answers with another
// pair; the fallback's and the whole turn's times; the stem index's build
// time and its memory beside the answer index's.
//
//   forms_bench [--min=N] [--max=N] [--questions=N]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "bench/fortune_corpus.h"
#include "bench/timing.h"
#include "engine/brain.h"
#include "engine/stemmer.h"
#include "engine/text_utils.h"

namespace {

using bench::Clock;
using bench::Milliseconds;
using bench::Percentile;

// The lower-cased words of text, each with where it starts.
std::vector<std::pair<size_t, CString>> Words(const CString& text) {
  std::vector<std::pair<size_t, CString>> words;
  CString lower = text;
  LowerText(lower);
  for (size_t i = 0; i < lower.size();) {
    if (IsDelimiter(lower[i]) || lower[i] == '|') {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < lower.size() && !IsDelimiter(lower[end]) && lower[end] != '|')
      ++end;
    words.emplace_back(i, lower.substr(i, end - i));
    i = end;
  }
  return words;
}

// Every Russian word of the corpus, grouped by stem.
class Forms {
 public:
  explicit Forms(const FortuneCorpus& corpus) {
    RussianStemmer stemmer;
    std::set<CString> seen;
    for (int i = 0; i < static_cast<int>(corpus.size()); ++i) {
      for (const CString& text : {corpus.Question(i), corpus.AnswerText(i)}) {
        for (const auto& [at, word] : Words(text)) {
          if (!RussianStemmer::IsRussianWord(word) || !seen.insert(word).second)
            continue;
          const CString stem = stemmer.Stem(word);
          stemOf_[word] = stem;
          byStem_[stem].push_back(word);
        }
      }
    }
  }
  // Another form of word's stem, or "" when the corpus has none.
  CString Other(const CString& word, std::mt19937& rng) const {
    const auto stem = stemOf_.find(word);
    if (stem == stemOf_.end()) return CString();
    std::vector<CString> others;
    for (const CString& form : byStem_.at(stem->second)) {
      if (form != word) others.push_back(form);
    }
    if (others.empty()) return CString();
    return others[rng() % others.size()];
  }

 private:
  std::map<CString, CString> stemOf_;
  std::map<CString, std::vector<CString>> byStem_;
};

enum class Kind { kOneWord, kEveryWord, kWordAlone };

// question with one replaceable word (every one; only that word, alone)
// replaced by another form; "" when none can be.
CString Variant(const CString& question, const Forms& forms, Kind kind,
                std::mt19937& rng) {
  std::vector<std::pair<size_t, CString>> words = Words(question);
  std::vector<std::pair<size_t, CString>> replaceable;
  for (const auto& [at, word] : words) {
    if (!forms.Other(word, rng).empty()) replaceable.emplace_back(at, word);
  }
  if (replaceable.empty()) return CString();
  if (kind != Kind::kEveryWord)
    replaceable = {replaceable[rng() % replaceable.size()]};
  if (kind == Kind::kWordAlone)
    return NormalizeInput(forms.Other(replaceable[0].second, rng) + "?");
  CString variant = question;
  // From the end, so the earlier positions stay where they were.
  for (auto w = replaceable.rbegin(); w != replaceable.rend(); ++w) {
    variant.replace(w->first, w->second.size(), forms.Other(w->second, rng));
  }
  return NormalizeInput(variant);
}

// A variant is answered with its question's record, or with the question's
// pair: that record or one of its numbered copies (the base repeats the
// corpus with a number after each question), whose answer is the same.
struct Tally {
  int variants = 0;
  int recordOff = 0;     // answered with the question's record, option off
  int recordOn = 0;      // and on
  int pairOff = 0;       // answered with the question's pair, option off
  int pairOn = 0;        // and on
  int otherByForms = 0;  // the option answered with another pair
  int byForms = 0;       // the option answered at all
  std::vector<double> fallback;  // when it ran
  std::vector<double> forced;    // run on every variant
  std::vector<double> turnOn;
};

// The conversation before each variant: two other questions of the corpus.
struct Before {
  CString older;
  CString newer;
  void Set(CBrain& brain) const {
    brain.ClearContext();
    brain.recentInputs[CBrain::kRecentCount - 2] = older;
    brain.recentInputs[CBrain::kRecentCount - 1] = newer;
  }
};

void Evaluate(CBrain& brain, const CString& variant, int question, int pairs,
              const Before& before, Tally& tally) {
  ++tally.variants;
  before.Set(brain);
  {
    const Clock::time_point start = Clock::now();
    brain.FindBestByForms(variant);
    tally.forced.push_back(Milliseconds(Clock::now() - start));
  }
  brain.SetWordForms(false);
  Clock::time_point start = Clock::now();
  brain.Answer(variant);
  const double off = Milliseconds(Clock::now() - start);
  const int chosenOff = brain.chosenIndex;
  auto same = [&](int record) {
    return record >= 0 && record % pairs == question % pairs;
  };
  if (chosenOff != -1) {
    if (chosenOff == question) {
      ++tally.recordOff;
      ++tally.recordOn;
    }
    if (same(chosenOff)) {
      ++tally.pairOff;
      ++tally.pairOn;
    }
    tally.turnOn.push_back(off);
    return;
  }
  brain.SetWordForms(true);
  start = Clock::now();
  const int byForms = brain.FindBestByForms(variant);
  tally.fallback.push_back(Milliseconds(Clock::now() - start));
  before.Set(brain);
  start = Clock::now();
  brain.Answer(variant);
  tally.turnOn.push_back(Milliseconds(Clock::now() - start));
  if (brain.chosenIndex != byForms)
    std::printf("MISMATCH: Answer chose %d, the search by forms %d\n",
                brain.chosenIndex, byForms);
  if (byForms == -1) return;
  ++tally.byForms;
  if (byForms == question) ++tally.recordOn;
  ++(same(byForms) ? tally.pairOn : tally.otherByForms);
}

double Share(int part, int whole) {
  return whole == 0 ? 0 : 100.0 * part / whole;
}

void PrintRow(const char* kind, int records, const Tally& t) {
  std::printf(
      "| %d | %s | %d | %.1f / %.1f %% | %.1f / %.1f %% | %.1f %% | %.1f %% | "
      "%.3f / %.3f ms | %.3f / %.3f ms | %.3f / %.3f ms |\n",
      records, kind, t.variants, Share(t.recordOff, t.variants),
      Share(t.recordOn, t.variants), Share(t.pairOff, t.variants),
      Share(t.pairOn, t.variants), Share(t.otherByForms, t.variants),
      Share(t.byForms, t.variants), Percentile(t.fallback, 0.5),
      Percentile(t.fallback, 0.99), Percentile(t.forced, 0.5),
      Percentile(t.forced, 0.99), Percentile(t.turnOn, 0.5),
      Percentile(t.turnOn, 0.99));
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  int minRecords = 100000;
  int maxRecords = 1000000;
  int questions = 500;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.starts_with("--min=")) {
      minRecords = std::atoi(arg.c_str() + 6);
    } else if (arg.starts_with("--max=")) {
      maxRecords = std::atoi(arg.c_str() + 6);
    } else if (arg.starts_with("--questions=")) {
      questions = std::max(1, std::atoi(arg.c_str() + 12));
    } else {
      std::fprintf(stderr,
                   "usage: forms_bench [--min=N] [--max=N] [--questions=N]\n");
      return 2;
    }
  }
  const FortuneCorpus corpus;
  if (corpus.empty()) {
    std::printf("No fortunes in %s (scripts/setup installs fortunes-ru).\n",
                FortuneCorpus::kDefaultFolder);
    return 0;
  }
  const Forms forms(corpus);
  std::printf(
      "Fortune corpus, %zu pairs; %d questions of the base, each with a "
      "variant of one word "
      "replaced, one of every replaceable word replaced and that one word "
      "alone in another form; context "
      "depth 2, the two recent inputs two other questions of the corpus.\n\n",
      corpus.size(), questions);
  std::printf(
      "| records | variant | variants | its record, off / on | its pair, off "
      "/ on | another pair by forms | answered by forms | fallback when it "
      "ran, median / p99 | fallback run on every variant, median / p99 | "
      "whole turn, option on, median / p99 |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|---|\n");
  std::vector<std::string> memory;
  for (int n = minRecords; n <= maxRecords; n *= 10) {
    auto brain = std::make_unique<CBrain>();
    brain->userName = "bench";
    corpus.Teach(*brain, n);
    brain->RebuildIndex();
    brain->SetContextDepth(2);
    const Clock::time_point start = Clock::now();
    brain->SetWordForms(true);
    const double buildMs = Milliseconds(Clock::now() - start);
    const double answerIndex = static_cast<double>(brain->IndexMemoryBytes());
    const double stemIndex =
        static_cast<double>(brain->FormsIndexMemoryBytes());
    const double stemCache =
        static_cast<double>(brain->FormsCacheMemoryBytes());
    char line[400];
    std::snprintf(line, sizeof line,
                  "| %d | %.1f MB (%.0f B/rec) | %.1f MB (%.0f B/rec, %.0f %%) "
                  "| %.1f MB (%.0f %%) | %.0f %% | %.0f ms |",
                  n, answerIndex / 1e6, answerIndex / n, stemIndex / 1e6,
                  stemIndex / n, 100 * stemIndex / answerIndex, stemCache / 1e6,
                  100 * stemCache / answerIndex,
                  100 * (stemIndex + stemCache) / answerIndex, buildMs);
    memory.push_back(line);

    std::mt19937 rng(20270102);
    Tally one;
    Tally every;
    Tally alone;
    const int distinct = std::min(n, static_cast<int>(corpus.size()));
    for (int q = 0; q < questions; ++q) {
      // A question of the corpus's first round, taught as record index.
      const int index =
          static_cast<int>(rng() % static_cast<unsigned>(distinct));
      const CString question = corpus.Question(index);
      const int pairs = static_cast<int>(corpus.size());
      const CString v1 = Variant(question, forms, Kind::kOneWord, rng);
      const CString v2 = Variant(question, forms, Kind::kEveryWord, rng);
      const CString v3 = Variant(question, forms, Kind::kWordAlone, rng);
      const Before before{corpus.Question(static_cast<int>(
                              rng() % static_cast<unsigned>(distinct))),
                          corpus.Question(static_cast<int>(
                              rng() % static_cast<unsigned>(distinct)))};
      if (!v1.empty()) Evaluate(*brain, v1, index, pairs, before, one);
      if (!v2.empty()) Evaluate(*brain, v2, index, pairs, before, every);
      if (!v3.empty()) Evaluate(*brain, v3, index, pairs, before, alone);
    }
    PrintRow("one word", n, one);
    PrintRow("every word", n, every);
    PrintRow("the word alone", n, alone);
  }
  std::printf(
      "\n| records | answer index | stem index | stem cache | both vs answer "
      "index | stem index build |\n");
  std::printf("|---|---|---|---|---|---|\n");
  for (const std::string& line : memory) std::printf("%s\n", line.c_str());
  return 0;
}
