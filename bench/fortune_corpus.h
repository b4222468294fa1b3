// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_BENCH_FORTUNE_CORPUS_H_
#define VAZ_BENCH_FORTUNE_CORPUS_H_

#include <ostream>
#include <string>
#include <vector>

#include "base/cstring.h"
#include "engine/brain.h"

// Question/answer pairs from the Russian fortune collection that Debian
// packages (fortunes-ru, installed by scripts/setup), as a real corpus for
// the benchmarks: a fortune's first line is the question and the rest of it
// the answer; a one-line fortune is answered by the next fortune's first line.
class FortuneCorpus {
 public:
  static constexpr const char* kDefaultFolder = "/usr/share/games/fortunes/ru";

  // Reads every fortune file of folder; empty() tells whether any was found.
  explicit FortuneCorpus(const std::string& folder = kDefaultFolder);

  bool empty() const { return questions_.empty(); }
  size_t size() const { return questions_.size(); }

  // Teaches count pairs to brain through Learn, as typed into the program
  // (normalised, at most 1024 characters), each question becoming the newest
  // recent input as if it had been answered. Beyond the corpus the pairs
  // come again with a number after the question: " 2", " 3"...
  void Teach(CBrain& brain, int count) const;
  // The question of pair index as Teach gave it to Learn.
  CString Question(int index) const;
  // The answer text of pair index, as read (not normalised).
  CString AnswerText(int index) const { return answers_[static_cast<size_t>(index) % answers_.size()]; }
  // The first count pairs as a user teaches them at the console, in UTF-8:
  // each question on a line, then its answer as a correction (".answer"),
  // which is learned whether or not the bot had an answer of its own.
  void WriteLessons(std::ostream& out, int count) const;

 private:
  std::vector<CString> questions_;  // Windows-1251, as typed
  std::vector<CString> answers_;
};

#endif  // VAZ_BENCH_FORTUNE_CORPUS_H_
