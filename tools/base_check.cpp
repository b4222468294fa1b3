// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/base_check.h"

#include <span>

#include "engine/chat_board.h"
#include "storage/base_format.h"

// Tests a base by writing its records out again and comparing the result with the stored bytes.
// The first differing byte limits how far record offsets can be relied on, so records starting up
// to it are checked for faults of their own before the difference itself is reported.
std::optional<std::string> FindRecordFault(const CPhraseRecord& record) {
  if (record.phrase.empty()) return "запись без фразы";
  if (record.answers.empty()) return "запись без ответа";
  if (!record.picture.empty() &&
      (record.picture.size() != static_cast<size_t>(CChatBoard::kCellCount) ||
       record.picture.view().find_first_not_of("01") != std::string_view::npos)) {
    return "рисунок не из 609 клеток (" +
           std::to_string(record.picture.size()) + " знаков)";
  }
  return std::nullopt;
}

std::optional<BaseDamage> FindDamage(
    std::string_view content, const std::vector<CPhraseRecord>& records) {
  if (content.empty()) return BaseDamage{0, 0, "файл пуст"};

  // Where each record starts in the file the writer would make; up to the
  // first difference that is where it starts in this file too.
  std::string rewritten;
  rewritten.reserve(content.size());
  std::vector<size_t> starts;
  for (const CPhraseRecord& record : records) {
    starts.push_back(rewritten.size());
    base_format::AppendPlainRecord(record, rewritten);
  }
  base_format::Scramble(rewritten);

  size_t differs = 0;
  const size_t common = std::min(rewritten.size(), content.size());
  while (differs < common && rewritten[differs] == content[differs]) ++differs;
  const bool same = differs == common && rewritten.size() == content.size();

  // Runs even when the bytes agree, since a faulty record can be rewritten unchanged.
  for (size_t i = 0; i < records.size(); ++i) {
    // A record starting exactly at the difference is still checked: all bytes before it agree.
    if (!same && starts[i] > differs) break;
    if (const auto fault = FindRecordFault(records[i])) {
      return BaseDamage{starts[i], static_cast<int>(i), *fault};
    }
  }
  if (same) return std::nullopt;

  // Finds the last record starting at or before the difference: with starts 0, 40 and 90, byte 57
  // gives record 1 and byte 90 gives record 2. Without records it stays 0.
  size_t record = 0;
  while (record + 1 < starts.size() && starts[record + 1] <= differs) ++record;
  std::string plainFirst(1, content[0]);
  base_format::Unscramble(plainFirst);
  if (differs == 0 &&
      static_cast<unsigned char>(plainFirst[0]) != base_format::kPhraseMark) {
    return BaseDamage{0, 0, "файл не начинается с записи: это не база знаний"};
  }
  return BaseDamage{differs, static_cast<int>(record),
                    "поля записи не в том порядке, в каком их пишет программа"};
}
