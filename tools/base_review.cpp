// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/base_review.h"

#include <istream>
#include <map>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>

#include "base/codepage.h"
#include "engine/brain.h"
#include "engine/text_utils.h"

namespace {

// Phrases shown for each author.
constexpr size_t kShownPhrases = 3;

// Blanks are dropped for display alone: " Anna" and "Anna" look the same here but stay two groups,
// since grouping uses the name as carried.
std::string AuthorShown(const CString& author) {
  size_t first = 0;
  while (first < author.size() && author[first] == ' ') ++first;
  return first == author.size() ? std::string("(без имени)")
                                : Cp1251ToUtf8(author.substr(first));
}

// The authors a reply names, or nullopt when it is not a valid answer.
std::optional<std::vector<bool>> ParseChoice(const std::string& line,
                                             size_t authors) {
  std::istringstream words(line);
  std::string word;
  // A blank line starts with every author chosen, any other line with none. The loop below finds
  // no words in a blank line, so that choice stands.
  std::vector<bool> chosen(authors,
                           line.find_first_not_of(" \t") == std::string::npos);
  while (words >> word) {
    size_t used = 0;
    long number = -1;
    try {
      number = std::stol(word, &used);
    } catch (const std::exception&) {
      return std::nullopt;
    }
    // The used length catches trailing characters: "2x" parses as 2 but uses one character of two.
    // With three authors "1 3" marks the first and third, while "4" and "-1" make the whole reply
    // invalid.
    if (used != word.size() || number < 0 ||
        static_cast<size_t>(number) > authors) {
      return std::nullopt;
    }
    // Zero is valid but marks nobody, so "0 2" means the same as "2".
    if (number > 0) chosen[static_cast<size_t>(number - 1)] = true;
  }
  return chosen;
}

// An author's records, indices into the reviewed ones.
struct AuthorGroup {
  CString author;  // as the records carry it
  std::vector<size_t> records;
};

// The map finds an author's place, and the vector keeps the order of first appearance. Authors A,
// B, A give A with records 0 and 2, then B with record 1.
std::vector<AuthorGroup> GroupByAuthor(std::span<const CPhraseRecord> fresh) {
  std::vector<AuthorGroup> groups;
  std::map<std::string, size_t> byAuthor;
  for (size_t i = 0; i < fresh.size(); ++i) {
    const std::string author = fresh[i].author.str();
    // The size before the push is the index the new group will get, so the push must follow at
    // once.
    auto [at, made] = byAuthor.try_emplace(author, groups.size());
    if (made) groups.push_back({author, {}});
    groups[at->second].records.push_back(i);
  }
  return groups;
}

}  // namespace

// The result is parallel to fresh, one flag for each record; the indices in the groups turn chosen
// authors back into records.
std::vector<bool> ReviewInTerminal(const CString& fileName,
                                   std::span<const CPhraseRecord> fresh,
                                   std::istream& in, std::ostream& out) {
  const std::vector<AuthorGroup> groups = GroupByAuthor(fresh);
  out << "Новые записи в " << Cp1251ToUtf8(fileName) << ": " << fresh.size()
      << '\n';
  for (size_t g = 0; g < groups.size(); ++g) {
    out << "  " << g + 1 << ". " << AuthorShown(groups[g].author)
        << " - записей: " << groups[g].records.size() << '\n';
    for (size_t k = 0; k < groups[g].records.size() && k < kShownPhrases; ++k) {
      const CPhraseRecord& record = fresh[groups[g].records[k]];
      CString answers = record.answers.str();
      out << "       " << Cp1251ToUtf8(ListAsWords(record.phrase.str()))
          << " -> " << Cp1251ToUtf8(TakeNextAnswer(answers)) << '\n';
    }
  }
  std::vector<bool> keep(fresh.size(), false);
  std::string line;
  for (;;) {
    out << "Принять: Enter - всё, номера авторов через пробел, 0 - ничего: "
        << std::flush;
    if (!std::getline(in, line)) {
      out << '\n';
      return keep;
    }
    // A carriage return left on a bare Enter would not count as blank in ParseChoice, and the
    // reply would accept nothing instead of everything.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (const auto chosen = ParseChoice(line, groups.size())) {
      for (size_t g = 0; g < groups.size(); ++g) {
        if (!(*chosen)[g]) continue;
        for (const size_t i : groups[g].records) keep[i] = true;
      }
      return keep;
    }
  }
}
