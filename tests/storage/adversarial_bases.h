// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_TESTS_STORAGE_ADVERSARIAL_BASES_H_
#define VAZ_TESTS_STORAGE_ADVERSARIAL_BASES_H_

#include <cstdint>
#include <string>
#include <vector>

#include "engine/phrase_record.h"
#include "storage/base_format.h"

// Bases built to cost a load as much memory as their size allows, each in
// its own way, and an ordinary one for comparison.
enum class AdversarialKind {
  kEmptyRecords,     // two-byte records, nothing in them
  kOneLongAnswer,    // one record, all of it one answer
  kDistinctWords,    // one phrase of words none repeats
  kShortPhrases,     // two-word phrases, all different
  kLongPhrases,      // phrases of 200 words
  kDistinctPictures, // a picture of its own in every record
  kLongContexts,     // contexts of thousands of items
  kOrdinary,         // phrases of a few common words, as people teach
};

inline const char* KindName(AdversarialKind kind) {
  switch (kind) {
    case AdversarialKind::kEmptyRecords: return "EmptyRecords";
    case AdversarialKind::kOneLongAnswer: return "OneLongAnswer";
    case AdversarialKind::kDistinctWords: return "DistinctWords";
    case AdversarialKind::kShortPhrases: return "ShortPhrases";
    case AdversarialKind::kLongPhrases: return "LongPhrases";
    case AdversarialKind::kDistinctPictures: return "DistinctPictures";
    case AdversarialKind::kLongContexts: return "LongContexts";
    case AdversarialKind::kOrdinary: return "Ordinary";
  }
  return "";
}

// The n-th of many different words of lower-case Latin letters.
inline std::string NthWord(uint64_t n) {
  std::string word = "w";
  do {
    word += static_cast<char>('a' + n % 26);
    n /= 26;
  } while (n != 0);
  return word;
}

// The file content (scrambled) of a base of kind, about bytes long; the
// ordinary one has records records instead.
inline std::string AdversarialBase(AdversarialKind kind, size_t bytes,
                                   size_t records = 300000) {
  std::vector<CPhraseRecord> base;
  switch (kind) {
    case AdversarialKind::kEmptyRecords:
      base.assign(bytes / 2, CPhraseRecord{"|", "", "", "", "", "|"});
      break;
    case AdversarialKind::kOneLongAnswer:
      base.push_back({"|long", "", "", "", "", "|" + std::string(bytes, 'a')});
      break;
    case AdversarialKind::kDistinctWords: {
      std::string phrase;
      for (uint64_t n = 0; phrase.size() < bytes; ++n) phrase += "|" + NthWord(n);
      base.push_back({phrase, "", "", "", "", "|a"});
      break;
    }
    case AdversarialKind::kShortPhrases: {
      size_t size = 0;
      for (uint64_t n = 0; size < bytes; ++n) {
        base.push_back({"|" + NthWord(2 * n) + "|" + NthWord(2 * n + 1), "", "", "", "", "|a"});
        size += base.back().phrase.size() + 3;
      }
      break;
    }
    case AdversarialKind::kLongPhrases: {
      size_t size = 0;
      for (uint64_t n = 0; size < bytes; ++n) {
        std::string phrase;
        for (uint64_t w = 0; w < 200; ++w) phrase += "|" + NthWord(n * 200 + w);
        size += phrase.size() + 3;
        base.push_back({phrase, "", "", "", "", "|a"});
      }
      break;
    }
    case AdversarialKind::kDistinctPictures: {
      for (uint64_t n = 0; base.size() * 620 < bytes; ++n) {
        std::string picture(609, '0');
        for (size_t bit = 0; bit < 20; ++bit) {
          if ((n >> bit & 1) != 0) picture[bit * 30] = '1';
        }
        base.push_back({"|p" + std::to_string(n), "", "", picture, "", "|a"});
      }
      break;
    }
    case AdversarialKind::kLongContexts: {
      std::string context;
      for (uint64_t w = 0; w < 3000; ++w) context += "|" + NthWord(w);
      for (size_t size = 0; size < bytes; size += context.size() + 10) {
        base.push_back({"|q" + std::to_string(base.size()), "", context, "", "", "|a"});
      }
      break;
    }
    case AdversarialKind::kOrdinary: {
      uint64_t state = 12345;
      auto next = [&state] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return state >> 33;
      };
      for (size_t n = 0; n < records; ++n) {
        std::string phrase;
        for (uint64_t w = 3 + next() % 4; w > 0; --w) phrase += "|" + NthWord(next() % 20000);
        std::string context;
        for (uint64_t w = next() % 8; w > 0; --w) context += "|" + NthWord(next() % 20000);
        base.push_back({phrase, "", context, "", " vasya",
                        "|answer " + std::to_string(n) + "|" + NthWord(next() % 20000)});
      }
      break;
    }
  }
  return base_format::EncodeRecords(base);
}

#endif  // VAZ_TESTS_STORAGE_ADVERSARIAL_BASES_H_
