// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_TESTS_SUPPORT_REFERENCE_FORMS_H_
#define VAZ_TESTS_SUPPORT_REFERENCE_FORMS_H_

// The answer search and the search by word forms written out the plain way,
// sharing nothing with engine/ but the record and brain types: its own
// lower-casing, delimiters, word slots and list search, and its own way to
// the Snowball stemmer (iconv for the code page). The search by forms is
// the answer search run on the stemmed texts: every word made of Russian
// letters, in the input, the recent inputs and each record's phrase, exclude
// and context lists, replaced by its stem. Tests that use it link the
// stemmer library.

#include <iconv.h>
#include <libstemmer.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "engine/brain.h"
#include "tests/support/literal_answer.h"

class ReferenceForms {
 public:
  struct Search {
    std::vector<int> scores;  // by record
    int best = -1;
  };

  ReferenceForms()
      : stemmer_(sb_stemmer_new("russian", "UTF_8")),
        toUtf8_(iconv_open("UTF-8", "CP1251")),
        fromUtf8_(iconv_open("CP1251", "UTF-8")) {
    if (stemmer_ == nullptr || toUtf8_ == reinterpret_cast<iconv_t>(-1) ||
        fromUtf8_ == reinterpret_cast<iconv_t>(-1)) {
      throw std::runtime_error("no stemmer or no iconv");
    }
  }
  ~ReferenceForms() {
    sb_stemmer_delete(stemmer_);
    iconv_close(toUtf8_);
    iconv_close(fromUtf8_);
  }
  ReferenceForms(const ReferenceForms&) = delete;
  ReferenceForms& operator=(const ReferenceForms&) = delete;

  // The search as described, over the texts as they are.
  Search Plain(const CBrain& brain, const std::string& input) {
    return Scan(brain, input, false);
  }
  // The same over the stemmed texts.
  Search Forms(const CBrain& brain, const std::string& input) {
    return Scan(brain, input, true);
  }
  // What Answer chooses with the option on.
  int Chosen(const CBrain& brain, const std::string& input) {
    const int plain = Plain(brain, input).best;
    return plain != -1 ? plain : Forms(brain, input).best;
  }

  std::string Stem(const std::string& word) {
    if (word.empty()) return word;
    for (char c : word) {
      const unsigned char b = static_cast<unsigned char>(c);
      if (b < 0xC0 && b != 0xA8 && b != 0xB8) return word;
    }
    const std::string utf8 = Convert(toUtf8_, word);
    const sb_symbol* stem = sb_stemmer_stem(
        stemmer_, reinterpret_cast<const sb_symbol*>(utf8.data()),
        static_cast<int>(utf8.size()));
    return Convert(
        fromUtf8_,
        std::string(reinterpret_cast<const char*>(stem),
                    static_cast<size_t>(sb_stemmer_length(stemmer_))));
  }
  // text with every run of characters that are neither delimiters nor "|"
  // replaced by its stem.
  std::string View(const std::string& text) {
    std::string out;
    std::string run;
    for (char c : text) {
      if (c == '|' || literal::IsDelimiter(c)) {
        out += Stem(run) + c;
        run.clear();
      } else {
        run += c;
      }
    }
    return out + Stem(run);
  }

 private:
  static std::string Convert(iconv_t cd, const std::string& in) {
    std::string inCopy = in;
    std::string out(in.size() * 4 + 4, '\0');
    char* src = inCopy.data();
    size_t srcLeft = inCopy.size();
    char* dst = out.data();
    size_t dstLeft = out.size();
    if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) == static_cast<size_t>(-1)) {
      throw std::runtime_error("iconv");
    }
    out.resize(out.size() - dstLeft);
    return out;
  }

  // ScoreText as the literal search has it.
  static void ScoreText(int& score, int& weight, const std::string& text,
                        const std::string& positive, const std::string& negative) {
    literal::ScoreKeys(score, weight, literal::Keys(text), positive, negative);
  }

  std::string Texts(const std::string& text, bool stems) {
    return stems ? View(literal::Lowered(text)) : text;
  }
  std::string Lists(const std::string& list, bool stems) {
    return stems ? View(list) : list;
  }

  Search Scan(const CBrain& brain, const std::string& input, bool stems) {
    Search search;
    const std::string text = Texts(input, stems);
    std::vector<std::string> recent;
    for (const CString& entry : brain.recentInputs)
      recent.push_back(Texts(entry, stems));
    int contextWeight = 0;
    int phraseWeight = -1;
    int bestScore = 0;
    for (int i = 0; i < brain.recordCount; ++i) {
      const CPhraseRecord& r = brain.records[static_cast<size_t>(i)];
      int score = 0;
      for (int k = 10 - brain.contextDepth; k < 10 && brain.contextDepth > 0;
           ++k) {
        ScoreText(score, contextWeight, recent[static_cast<size_t>(k)],
                  Lists(r.context.str(), stems) + "|", "|asdfghjkl|");
      }
      const int saved = score;
      ScoreText(score, phraseWeight, text, Lists(r.phrase.str(), stems) + "|",
                Lists(r.exclude.str(), stems) + "|");
      if (score == saved) score = 0;
      search.scores.push_back(score);
      if (score > 0 && score >= bestScore) {
        bestScore = score;
        search.best = i;
      }
    }
    return search;
  }

  sb_stemmer* stemmer_;
  iconv_t toUtf8_;
  iconv_t fromUtf8_;
};

#endif  // VAZ_TESTS_SUPPORT_REFERENCE_FORMS_H_
