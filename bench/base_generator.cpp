// SPDX-License-Identifier: GPL-3.0-or-later
#include "bench/base_generator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <span>
#include <string_view>

#include "base/codepage.h"
#include "engine/text_utils.h"
#include "storage/base_writer.h"

namespace {

// Syllables a Russian word is made of; the generator chains 1..4 of them.
constexpr std::string_view kSyllables[] = {
    "ка", "ко", "ла", "ли", "ма", "на", "не", "но", "ра", "ро", "ре", "та",
    "то", "ва", "во", "да", "до", "за", "по", "при", "про", "ст", "ть", "ся",
    "ет", "ом", "ой", "ий", "ый", "ах", "ел", "ил", "ен", "ор", "ат", "ус",
    "жи", "ше", "чу", "щи", "бы", "вы", "зе", "ги", "ду", "лю", "мя", "ёж",
};
// The repeated full stop is a weight: three sentences in five end in one. Sentence draws an index
// of 0..4, so the entry count and that range must change together.
constexpr std::string_view kStops[] = {".", ".", ".", "?", "!"};
constexpr std::string_view kNames[] = {
    "Вася", "Петя", "Маша", "Катя", "Олег", "Ира", "Дима", "Аня", "Костя",
    "Лена", "Миша", "Оля", "Саша", "Таня", "Юра", "Женя",
};
constexpr double kZipfExponent = 1.05;

}  // namespace

// Every table is drawn from the one rng_, words first and pictures after, and records continue the
// same stream. Adding, dropping or reordering a draw anywhere therefore changes all that follows
// it for a given seed.
BaseGenerator::BaseGenerator(uint32_t seed) : rng_(seed) {
  std::vector<CString> syllables;
  for (std::string_view s : kSyllables) syllables.push_back(Utf8ToCp1251(s));
  vocabulary_.reserve(kVocabularySize);
  while (static_cast<int>(vocabulary_.size()) < kVocabularySize) {
    const int parts = Uniform(1, 4);
    CString word;
    for (int i = 0; i < parts; ++i) {
      word += syllables[static_cast<size_t>(Uniform(0, static_cast<int>(syllables.size()) - 1))];
    }
    vocabulary_.push_back(std::move(word));  // duplicates only add weight
  }
  // Rank r weighs 1/(r+1)^1.05, so the first word weighs 1 and the second about 0.48. Dividing the
  // running sums by the total leaves them ascending and ending at 1, the order Word's binary
  // search needs.
  cumulative_.resize(vocabulary_.size());
  double sum = 0;
  for (size_t rank = 0; rank < vocabulary_.size(); ++rank) {
    sum += 1.0 / std::pow(static_cast<double>(rank + 1), kZipfExponent);
    cumulative_[rank] = sum;
  }
  for (double& c : cumulative_) c /= sum;

  for (int p = 0; p < kDistinctPictures; ++p) {
    CString picture(CChatBoard::kCellCount, '0');
    const int strokes = Uniform(5, 120);
    // Strokes may hit the same cell again, so their number is only an upper bound on the '1's.
    for (int s = 0; s < strokes; ++s) {
      picture[static_cast<size_t>(Uniform(0, CChatBoard::kCellCount - 1))] = '1';
    }
    pictures_.push_back(std::move(picture));
  }
  for (std::string_view name : kNames) authors_.push_back(Utf8ToCp1251(name));
}

int BaseGenerator::Uniform(int low, int high) {
  // Plain modulo of the engine's output: std::uniform_int_distribution may
  // differ between library versions, and the bases must not.
  const uint32_t span = static_cast<uint32_t>(high - low + 1);
  // Both ends can come up: Uniform(1, 4) has a span of 4, and an engine output of 10 gives 1 + 10
  // % 4 = 3. high must not be below low, as a span of 0 would divide by zero.
  return low + static_cast<int>(rng_() % span);
}

CString BaseGenerator::Word() {
  // Dividing by 2^32 keeps u below 1. The first running sum not less than u names the word, so a
  // word comes up in proportion to its own step in the sums.
  const double u = static_cast<double>(rng_()) / 4294967296.0;
  const auto it = std::lower_bound(cumulative_.begin(), cumulative_.end(), u);
  const size_t rank = std::min(static_cast<size_t>(it - cumulative_.begin()),
                               vocabulary_.size() - 1);
  return vocabulary_[rank];
}

CString BaseGenerator::Sentence(int minWords, int maxWords) {
  const int words = Uniform(minWords, maxWords);
  CString text;
  for (int i = 0; i < words; ++i) {
    if (i > 0) text += ' ';
    text += Word();
  }
  if (!text.empty()) text[0] = UpperChar(text[0]);
  text += kStops[static_cast<size_t>(Uniform(0, 4))];
  return text;
}

CString BaseGenerator::WordList(int words) {
  CString list;
  for (int i = 0; i < words; ++i) {
    list += '|';
    list += Word();
  }
  return list;
}

const CString& BaseGenerator::Picture() {
  return pictures_[static_cast<size_t>(Uniform(0, kDistinctPictures - 1))];
}

CPhraseRecord BaseGenerator::Record() {
  CPhraseRecord record;
  record.phrase = WordList(Uniform(1, 8));
  if (Uniform(0, 19) == 0) record.exclude = WordList(Uniform(1, 2));
  // One record in five gets an empty context, and then the second draw is not made, so records use
  // up differing amounts of the random stream.
  const int contextWords = Uniform(0, 4) == 0 ? 0 : Uniform(2, 20);
  record.context = WordList(contextWords);
  if (Uniform(0, 9) == 0) record.picture = Picture();
  const CString& name = authors_[static_cast<size_t>(
      Uniform(0, static_cast<int>(authors_.size()) - 1))];
  record.author = Uniform(0, 1) == 0 ? " " + name : name;
  const int variants = Uniform(1, 3);
  CString answers;
  for (int v = 0; v < variants; ++v) {
    answers += '|';
    answers += Sentence(1, 8);
  }
  record.answers = answers;
  return record;
}

void BaseGenerator::Fill(CBrain& brain, int count) {
  brain.records.reserve(static_cast<size_t>(brain.recordCount + count));
  for (int i = 0; i < count; ++i) brain.AppendRecord(Record());
  brain.RebuildPictureIndex();
}

bool BaseGenerator::WriteBase(const std::string& file, int count) {
  // A piece of records is a few tens of megabytes of texts: little memory,
  // and few enough writes.
  constexpr int kPieceRecords = 100000;
  const std::string part = file + ".part";
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    std::vector<CPhraseRecord> piece;
    piece.reserve(kPieceRecords);
    std::string bytes;
    // Stops at the first failed write. A count of 250000 goes out as pieces of 100000, 100000 and
    // 50000 records.
    for (int done = 0; done < count && out;) {
      piece.clear();
      const int take = std::min(kPieceRecords, count - done);
      for (int i = 0; i < take; ++i) piece.push_back(Record());
      bytes = base_format::EncodeRecords(piece, bytes.capacity());
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      done += take;
    }
    // Pushes out what is still buffered, so that a late write error, such as a full disk, shows in
    // the check below.
    out.flush();
    if (!out) {
      std::filesystem::remove(part);
      return false;
    }
  }
  // The stream was closed at the end of the block above, before the rename. With an error code
  // passed, a failed rename returns false instead of throwing.
  std::error_code error;
  std::filesystem::rename(part, file, error);
  return !error;
}
