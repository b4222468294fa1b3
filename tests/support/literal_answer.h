// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_TESTS_SUPPORT_LITERAL_ANSWER_H_
#define VAZ_TESTS_SUPPORT_LITERAL_ANSWER_H_

// The answer search written again from its rules, step by step and the
// plain way: lower-casing, word slots, the substring look-ups, the weight
// state, the full scan, the picture hand-over, the context update, the
// recent inputs and the answer variant. It calls nothing of engine/: it only
// reads and writes the brain's members and the records' fields, so that a
// fault in the engine's scorer, its index or its helpers cannot hide by
// being in the oracle too. The tests, the fuzz targets and the bench compare
// the engine's search with it.

#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/brain.h"

namespace literal {

inline constexpr int kRecent = 10;
inline constexpr size_t kMaxSlots = 100;
inline constexpr int kCells = 609;
inline constexpr size_t kKeptContextItems = 10;

// The 17 delimiters; every other byte is a word character.
inline bool IsDelimiter(char c) {
  constexpr std::string_view kDelimiters = " !\"%'*+,-./:;=?\\~";
  return kDelimiters.find(c) != std::string_view::npos;
}

// The Windows-1251 capitals and their small letters, byte by byte.
inline char Lower(char c) {
  const auto b = static_cast<unsigned char>(c);
  if (b >= 0x41 && b <= 0x5A) return static_cast<char>(b + 0x20);
  if (b >= 0xC0 && b <= 0xDF) return static_cast<char>(b + 0x20);
  static constexpr unsigned char kPairs[][2] = {
      {0xA8, 0xB8}, {0x80, 0x90}, {0x81, 0x83}, {0x8A, 0x9A}, {0x8C, 0x9C}, {0x8D, 0x9D},
      {0x8E, 0x9E}, {0x8F, 0x9F}, {0xA1, 0xA2}, {0xA3, 0xBC}, {0xA5, 0xB4}, {0xAA, 0xBA},
      {0xAF, 0xBF}, {0xB2, 0xB3}, {0xBD, 0xBE}};
  for (const auto& pair : kPairs) {
    if (b == pair[0]) return static_cast<char>(pair[1]);
  }
  return c;
}

inline std::string Lowered(std::string_view text) {
  std::string lower;
  for (const char c : text) lower += Lower(c);
  return lower;
}

// The word slots of a text: none for the empty text; else slot 0 open
// before the first character, a word character after a delimiter opening
// the next, at most 100.
inline std::vector<std::string> Slots(std::string_view text) {
  std::vector<std::string> slots;
  if (text.empty()) return slots;
  slots.emplace_back();
  bool afterDelimiter = false;
  for (const char c : Lowered(text)) {
    if (IsDelimiter(c)) {
      afterDelimiter = true;
      continue;
    }
    if (afterDelimiter) {
      if (slots.size() == kMaxSlots) break;
      slots.emplace_back();
      afterDelimiter = false;
    }
    slots.back() += c;
  }
  return slots;
}

// A text's slots as the keys they are looked up by, "|" + word + "|".
inline std::vector<std::string> Keys(std::string_view text) {
  std::vector<std::string> keys;
  for (const std::string& word : Slots(text)) keys.push_back("|" + word + "|");
  return keys;
}

// ScoreText for a text whose keys are given: the scan splits each text
// once, not once a record.
inline void ScoreKeys(int& score, int& weight, const std::vector<std::string>& keys,
                      const std::string& positive, const std::string& negative) {
  for (const std::string& key : keys) {
    if (negative.find(key) != std::string::npos) {
      score = 0;
    } else if (positive.find(key) != std::string::npos) {
      if (weight == 0) {
        score += 1;
        continue;
      }
      const int length = static_cast<int>(positive.size());
      if (weight == -1) weight = length;
      if (length > weight) {
        score += 9;
      } else {
        score += 12;
        weight = length;
      }
    }
  }
}

inline void ScoreText(int& score, int& weight, std::string_view text, const std::string& positive,
                      const std::string& negative) {
  ScoreKeys(score, weight, Keys(text), positive, negative);
}

// What the full scan gives: every record's score and the chosen record.
struct Scan {
  std::vector<int> scores;
  int best = -1;
};

inline Scan ScanAll(const CBrain& brain, std::string_view input) {
  Scan scan;
  int contextWeight = 0;
  int phraseWeight = -1;
  int bestScore = 0;
  std::vector<std::vector<std::string>> recentKeys;
  for (int k = kRecent - brain.contextDepth; brain.contextDepth > 0 && k <= kRecent - 1; ++k) {
    recentKeys.push_back(Keys(brain.recentInputs[static_cast<size_t>(k)]));
  }
  const std::vector<std::string> inputKeys = Keys(input);
  for (int i = 0; i < brain.recordCount; ++i) {
    const CPhraseRecord& r = brain.records[static_cast<size_t>(i)];
    int score = 0;
    const std::string context = std::string(r.context) + "|";
    for (const std::vector<std::string>& keys : recentKeys) {
      ScoreKeys(score, contextWeight, keys, context, "|asdfghjkl|");
    }
    const int saved = score;
    ScoreKeys(score, phraseWeight, inputKeys, std::string(r.phrase) + "|",
              std::string(r.exclude) + "|");
    if (score == saved) score = 0;
    scan.scores.push_back(score);
    if (score > 0 && score >= bestScore) {
      bestScore = score;
      scan.best = i;
    }
  }
  return scan;
}

inline std::string GridText(const CBrain& brain) {
  std::string text;
  bool any = false;
  for (int i = 0; i < kCells; ++i) {
    const bool set = brain.board.cells[static_cast<size_t>(i)] != 0;
    text += set ? '1' : '0';
    any = any || set;
  }
  return any ? text : std::string();
}

inline void GridFromText(CBrain& brain, std::string_view text) {
  if (text.empty()) {
    brain.board.cells.fill(0);
    return;
  }
  const size_t n = std::min<size_t>(text.size(), kCells);
  for (size_t i = 0; i < n; ++i) brain.board.cells[i] = text[i] == '1' ? 1 : 0;
}

// The first record of each distinct non-empty picture, in record order.
inline void RebuildPictureIndex(CBrain& brain) {
  std::vector<int> firsts;
  std::set<std::string> seen;
  for (int i = 0; i < brain.recordCount; ++i) {
    const std::string picture(brain.records[static_cast<size_t>(i)].picture);
    if (!picture.empty() && seen.insert(picture).second) firsts.push_back(i);
  }
  brain.pictureIndex = firsts;
  brain.pictureCount = static_cast<int>(firsts.size());
  brain.galleryCursor = 0;
}

// The words the recent inputs add to a chosen record's context.
inline std::string RecentWords(
    const std::array<CString, CBrain::kRecentCount>& inputs) {
  std::string words;
  bool afterDelimiter = true;
  for (const CString& entry : inputs) {
    if (entry.empty()) continue;
    if (words.empty() || words.back() != '|') words += '|';
    for (const char c : Lowered(entry)) {
      if (IsDelimiter(c)) {
        if (!afterDelimiter) words += '|';
        afterDelimiter = true;
      } else {
        words += c;
        afterDelimiter = false;
      }
    }
  }
  if (!words.empty()) words.pop_back();
  return words;
}

inline void UpdateRecordContext(CBrain& brain, int index) {
  const std::string words = RecentWords(brain.recentInputs);
  const std::string old(brain.records[static_cast<size_t>(index)].context);
  size_t tail = 0;
  size_t bars = 0;
  for (size_t i = old.size(); i-- > 1;) {
    if (old[i] == '|' && ++bars == kKeptContextItems) {
      tail = i;
      break;
    }
  }
  brain.records[static_cast<size_t>(index)].context = old.substr(tail) + words;
}

inline std::string TakeNextAnswer(std::string& answers) {
  const size_t p = answers.find('|', 1);
  if (p == std::string::npos) return answers.empty() ? std::string() : answers.substr(1);
  const std::string first = answers.substr(0, p);
  answers = answers.substr(p) + first;
  return first.substr(1);
}

// The whole of Answer on brain: the hand-over, the scan, and the chosen
// record's picture, context, recent inputs, authors and variant.
inline std::string Answer(CBrain& brain, std::string_view input) {
  if (brain.chosenIndex != -1) {
    CPhraseRecord& chosen = brain.records[static_cast<size_t>(brain.chosenIndex)];
    const std::string grid = GridText(brain);
    if (std::string_view(chosen.picture) != grid) {
      chosen.picture = grid;
      RebuildPictureIndex(brain);
    }
  }
  const int best = ScanAll(brain, input).best;
  brain.chosenIndex = best;
  if (best == -1) return std::string();
  CPhraseRecord& record = brain.records[static_cast<size_t>(best)];
  GridFromText(brain, record.picture);
  UpdateRecordContext(brain, best);
  for (int k = 0; k + 1 < kRecent; ++k) {
    brain.recentInputs[static_cast<size_t>(k)] = brain.recentInputs[static_cast<size_t>(k + 1)];
  }
  brain.recentInputs[kRecent - 1] = CString(input);
  brain.previousAuthor = brain.lastAuthor;
  brain.lastAuthor = CString(record.author);
  std::string answers(record.answers);
  const std::string reply = TakeNextAnswer(answers);
  record.answers = answers;
  return reply;
}

}  // namespace literal

#endif  // VAZ_TESTS_SUPPORT_LITERAL_ANSWER_H_
