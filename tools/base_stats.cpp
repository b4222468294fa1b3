// SPDX-License-Identifier: GPL-3.0-or-later
// vaz-base stats: what a base holds.

#include <algorithm>
#include <cstdio>
#include <map>
#include <ostream>
#include <set>

#include "base/codepage.h"
#include "storage/picture_index.h"
#include "tools/base_command.h"

// Reads a base and prints a summary of it, without changing it. One pass over the records collects
// the distinct words, the records per author and the answer counts; the printing then works from
// these totals. The file size comes from the raw content that ReadBase fills in beside the
// records.
int RunStats(BaseCall& call) {
  std::string content;
  std::vector<CPhraseRecord> records;
  if (!call.ReadBase(call.operands[0], content, records))
    return BaseCall::kBadInput;

  std::set<CString> words;
  std::map<CString, int> authors;
  size_t withPicture = 0;
  size_t answersTotal = 0;
  size_t answersMost = 0;
  for (const CPhraseRecord& record : records) {
    size_t start = 0;
    // The phrase is cut at its marks: "|как|дела" gives an empty piece, dropped by the length
    // test, then two words.
    while (start < record.phrase.size()) {
      size_t end = record.phrase.find('|', start);
      if (end == CString::npos) end = record.phrase.size();
      if (end > start) words.insert(record.phrase.substr(start, end - start));
      start = end + 1;
    }
    if (!record.picture.empty()) ++withPicture;
    // The name is counted as carried, so one with a leading blank and the same one without it are
    // two entries.
    ++authors[record.author.str()];
    // Each answer opens with a "|", so counting marks counts answers: "|да|нет" gives 2.
    const auto variants = static_cast<size_t>(
        std::count(record.answers.begin(), record.answers.end(), '|'));
    answersTotal += variants;
    answersMost = std::max(answersMost, variants);
  }

  call.out << "Файл: " << call.operands[0] << '\n'
           << "Размер файла, байт: " << content.size() << '\n'
           << "Записей: " << records.size() << '\n'
           << "Разных слов во фразах: " << words.size() << '\n'
           << "Записей с рисунком: " << withPicture << '\n'
           << "Разных рисунков: " << FirstOfEachPicture(records).size() << '\n';
  char average[32];
  // An empty base prints 0.00 instead of dividing by zero.
  std::snprintf(average, sizeof average, "%.2f",
                records.empty() ? 0.0
                                : static_cast<double>(answersTotal) /
                                      static_cast<double>(records.size()));
  call.out << "Ответов на запись: в среднем " << average << ", наибольшее "
           << answersMost << '\n';

  std::vector<std::pair<int, CString>> byCount;
  for (const auto& [author, count] : authors)
    byCount.emplace_back(count, author);
  // Just the counts are compared, and the stable sort keeps the map's order among equals: A 2, B
  // 5, C 2 come out as B, A, C.
  std::stable_sort(
      byCount.begin(), byCount.end(),
      [](const auto& x, const auto& y) { return x.first > y.first; });
  call.out << "Авторов: " << byCount.size() << " (записей, автор)\n";
  for (const auto& [count, author] : byCount) {
    // A leading blank marks a record taught on this machine and not yet
    // returned by an update.
    const bool local = !author.empty() && author[0] == ' ';
    // The mark has been read into local by now, so it can be cut. A name that was one blank
    // becomes empty and gets the placeholder.
    const CString name = local ? author.substr(1) : author;
    call.out << "  " << count << '\t'
             << (name.empty() ? std::string("(без имени)") : Cp1251ToUtf8(name))
             << (local ? "\t(обучено здесь, ждёт отправки)" : "") << '\n';
  }
  call.out.flush();
  return BaseCall::kDone;
}
