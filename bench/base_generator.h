// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_BENCH_BASE_GENERATOR_H_
#define VAZ_BENCH_BASE_GENERATOR_H_

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "base/cstring.h"
#include "engine/brain.h"
#include "engine/phrase_record.h"

// Deterministic knowledge bases for benchmarks: the same seed gives the same
// records, byte for byte, on every run. Words are Russian-like syllable
// chains in Windows-1251, drawn with a Zipf-like skew (a few very common
// words, a long tail of rare ones), as in a base taught by real users.
class BaseGenerator {
 public:
  static constexpr uint32_t kDefaultSeed = 20240611;
  static constexpr int kVocabularySize = 20000;
  static constexpr int kDistinctPictures = 64;

  explicit BaseGenerator(uint32_t seed = kDefaultSeed);

  // One lower-case word of the vocabulary, skewed towards the common ones.
  CString Word();
  // A typed sentence as NormalizeInput leaves it: capitalised, ending in a
  // stop, with minWords..maxWords words ("Как дела?").
  CString Sentence(int minWords, int maxWords);
  // A record as Learn and a few base merges leave it: phrase of 1..8 words,
  // context of 0..20 words, sometimes an exclude list and a picture, 1..3
  // answer variants, an author with or without the leading blank.
  CPhraseRecord Record();
  // Appends count records to brain and rebuilds its picture index.
  void Fill(CBrain& brain, int count);
  // Writes the base file that Fill(brain, count) and a save would give, byte
  // for byte, without holding the records: a piece at a time, under a
  // temporary name renamed to file once whole, so that a run cut short never
  // leaves a shorter base for the next one to take. False when it could not
  // be written.
  bool WriteBase(const std::string& file, int count);
  // A grid text of 609 '0'/'1' from a small set of distinct pictures.
  const CString& Picture();

 private:
  int Uniform(int low, int high);  // inclusive
  CString WordList(int words);     // "|w1|w2..."

  std::mt19937 rng_;
  std::vector<CString> vocabulary_;
  std::vector<double> cumulative_;  // Zipf weights, running sum, normalised
  std::vector<CString> pictures_;
  std::vector<CString> authors_;
};

#endif  // VAZ_BENCH_BASE_GENERATOR_H_
