#include "storage/base_format.h"

#include <algorithm>
#include <array>

namespace base_format {
namespace {

enum FieldIndex : int {
  kNoField = -1,
  kPhrase = 0,
  kExclude,
  kContext,
  kPicture,
  kAuthor,
  kAnswers,
};

// Field that each byte opens, or kNoField for a text byte. A table keeps the
// scan to one lookup per byte.
constexpr std::array<signed char, 256> kFieldOfByte = [] {
  std::array<signed char, 256> table{};
  table.fill(kNoField);
  table[kPhraseMark] = kPhrase;
  table[kExcludeMark] = kExclude;
  table[kContextMark] = kContext;
  table[kPictureMark] = kPicture;
  table[kAuthorMark] = kAuthor;
  table[kAnswersMark] = kAnswers;
  return table;
}();

int FieldOf(char c) { return kFieldOfByte[static_cast<unsigned char>(c)]; }

void AppendWordList(const CString& list, unsigned char mark,
                    std::string& out) {
  const size_t start = out.size();
  out += list;
  std::replace(out.begin() + static_cast<std::ptrdiff_t>(start), out.end(),
               '|', static_cast<char>(mark));
}

void AppendMarked(const CString& text, unsigned char mark, std::string& out) {
  if (text.empty()) return;
  out.push_back(static_cast<char>(mark));
  out += text;
}

}  // namespace

void AppendPlainRecord(const CPhraseRecord& record, std::string& out) {
  AppendWordList(record.phrase, kPhraseMark, out);
  AppendWordList(record.exclude, kExcludeMark, out);
  AppendWordList(record.context, kContextMark, out);
  AppendMarked(record.picture, kPictureMark, out);
  AppendMarked(record.author, kAuthorMark, out);
  AppendWordList(record.answers, kAnswersMark, out);
}

void Scramble(std::string& bytes) {
  for (char& c : bytes) {
    c = static_cast<char>(static_cast<unsigned char>(c) - kScrambleOffset);
  }
}

void Unscramble(std::string& bytes) {
  for (char& c : bytes) {
    c = static_cast<char>(static_cast<unsigned char>(c) + kScrambleOffset);
  }
}

std::string EncodeRecords(std::span<const CPhraseRecord> records,
                          size_t reserve) {
  std::string out;
  out.reserve(reserve);
  for (const CPhraseRecord& record : records) AppendPlainRecord(record, out);
  Scramble(out);
  return out;
}

std::vector<CPhraseRecord> DecodePlain(std::string_view plain) {
  std::vector<CPhraseRecord> records;
  CPhraseRecord pending;
  // Pointers into pending, which stays the same object for the whole scan.
  const std::array<CString*, 6> fields = {
      &pending.phrase,  &pending.exclude, &pending.context,
      &pending.picture, &pending.author,  &pending.answers};
  int current = kNoField;
  const size_t size = plain.size();
  size_t i = 0;
  while (i < size) {
    const int mark = FieldOf(plain[i]);
    if (mark != kNoField) {
      if (mark == kPhrase && current == kAnswers) {
        records.push_back(std::move(pending));
        pending = CPhraseRecord();
      }
      current = mark;
      // The mark stands for the '|' it replaced; picture and author keep no
      // '|' at all.
      if (current != kPicture && current != kAuthor) {
        fields[current]->push_back('|');
      }
      ++i;
      continue;
    }
    // Copy the whole run of text bytes up to the next mark at once.
    size_t end = i + 1;
    while (end < size && FieldOf(plain[end]) == kNoField) ++end;
    const std::string_view run = plain.substr(i, end - i);
    if (current == kPicture || current == kAuthor) {
      CString& field = *fields[current];
      for (char c : run) {
        if (c != '|') field.push_back(c);
      }
    } else if (current != kNoField) {
      fields[current]->append(run);
    }
    i = end;
  }
  records.push_back(std::move(pending));
  return records;
}

std::vector<CPhraseRecord> DecodeRecords(std::string_view content) {
  std::string plain(content);
  Unscramble(plain);
  return DecodePlain(plain);
}

}  // namespace base_format
