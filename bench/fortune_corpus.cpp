// SPDX-License-Identifier: GPL-3.0-or-later
#include "bench/fortune_corpus.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/codepage.h"
#include "engine/text_utils.h"

namespace {

// What the input field keeps of a typed line.
constexpr size_t kInputLimit = 1024;

// Lines of one fortune without its attribution ("-- Author") and with runs
// of blanks folded; empty lines dropped.
std::vector<std::string> FortuneLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::string folded;
    for (char c : line) {
      const bool blank = c == ' ' || c == '\t' || c == '\r';
      // Leading blanks go because folded is still empty, repeated ones because it already ends in
      // a space: "\t a  b" becomes "a b".
      if (blank && (folded.empty() || folded.back() == ' ')) continue;
      folded += blank ? ' ' : c;
    }
    while (!folded.empty() && folded.back() == ' ') folded.pop_back();
    if (folded.empty() || folded.starts_with("--")) continue;
    lines.push_back(folded);
  }
  return lines;
}

// Converts before cutting: in Windows-1251 each character is one byte, so the limit counts
// characters and cannot split one, as a cut in UTF-8 could.
CString Typed(const std::string& utf8) {
  CString text = Utf8ToCp1251(utf8);
  BlankControlCharacters(text);
  if (text.size() > kInputLimit) text.resize(kInputLimit);
  return text;
}

}  // namespace

FortuneCorpus::FortuneCorpus(const std::string& folder) {
  std::error_code error;
  std::vector<std::filesystem::path> files;
  // With the error code, a folder that cannot be opened yields no entries instead of throwing, and
  // the corpus stays empty.
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    // The .dat files are indices, the .u8 names links to the same texts.
    const std::string name = entry.path().filename().string();
    if (!entry.is_regular_file() || entry.is_symlink() || name.ends_with(".dat")) continue;
    files.push_back(entry.path());
  }
  // Directory order is unspecified; sorting keeps each pair's index the same from run to run.
  std::sort(files.begin(), files.end());
  std::vector<std::vector<std::string>> fortunes;
  for (const auto& path : files) {
    std::ifstream in(path);
    std::string text;
    std::string line;
    while (std::getline(in, line)) {
      if (line == "%") {
        auto lines = FortuneLines(text);
        if (!lines.empty()) fortunes.push_back(std::move(lines));
        text.clear();
      } else {
        text += line + '\n';
      }
    }
    // The last fortune of a file may have no closing "%" line.
    auto lines = FortuneLines(text);
    if (!lines.empty()) fortunes.push_back(std::move(lines));
  }
  // The last fortune asks no question, since a one-line one would have no next to answer it.
  // Written as f + 1 so that an empty list does not wrap below zero.
  for (size_t f = 0; f + 1 < fortunes.size(); ++f) {
    const auto& lines = fortunes[f];
    std::string answer;
    for (size_t i = 1; i < lines.size(); ++i) answer += (i > 1 ? " " : "") + lines[i];
    if (answer.empty()) answer = fortunes[f + 1].front();
    const CString question = Typed(lines.front());
    // Skipped before either push, so questions_ and answers_ stay parallel.
    if (HasNoWord(question)) continue;
    questions_.push_back(question);
    answers_.push_back(Typed(answer));
  }
}

// Needs a non-empty corpus and an index of at least 0. With 100 pairs, index 205 is pair 5 in
// round 2, so its question ends in " 3".
CString FortuneCorpus::Question(int index) const {
  const size_t pair = static_cast<size_t>(index) % questions_.size();
  const int round = index / static_cast<int>(questions_.size());
  CString typed = questions_[pair];
  if (round > 0) typed += " " + std::to_string(round + 1);
  return NormalizeInput(typed);
}

void FortuneCorpus::Teach(CBrain& brain, int count) const {
  brain.records.reserve(static_cast<size_t>(brain.recordCount + count));
  for (int i = 0; i < count; ++i) {
    const CString question = Question(i);
    brain.Learn(question,
                NormalizeInput(answers_[static_cast<size_t>(i) % answers_.size()]));
    // Shifts towards the oldest slot, 0, whose text drops out. This follows Learn, so while a pair
    // is learned the newest recent input is still the question before it.
    for (int k = 0; k + 1 < CBrain::kRecentCount; ++k) {
      brain.recentInputs[static_cast<size_t>(k)] =
          std::move(brain.recentInputs[static_cast<size_t>(k + 1)]);
    }
    brain.recentInputs[CBrain::kRecentCount - 1] = question;
  }
}

// Answers are joined with spaces, so each pair takes exactly two lines.
void FortuneCorpus::WriteLessons(std::ostream& out, int count) const {
  for (int i = 0; i < count; ++i) {
    out << Cp1251ToUtf8(Question(i)) << "\n."
        << Cp1251ToUtf8(answers_[static_cast<size_t>(i) % answers_.size()]) << '\n';
  }
}
