// SPDX-License-Identifier: GPL-3.0-or-later
// What the user vets in an update: the refused phrases, the filter of
// authors and words, and the review of what would be new. The vetted merge
// is compared with the merge written out record by record, and the refused
// list's file with the bytes it must hold.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "base/file_error.h"
#include "engine/brain.h"
#include "storage/base_format.h"
#include "storage/merge_filter.h"
#include "storage/refused_phrases.h"
#include "storage/update_merge.h"
#include "tests/support/record_print.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text.h"

namespace {

namespace fs = std::filesystem;

// Checks a merge of an update file under vetting by running the same random records through
// MergeUpdateFile and through a slow nested-loop model, then comparing the records, what the
// review was shown and the status lines. The random cases draw on a small pool of words and
// authors, so that every rule of the model has a chance to act. The later tests take the parts of
// the vetting alone: the filter through a table of single records, and the refused list through
// its file in a temporary folder. The log class keeps status lines as converted text, so that they
// compare with plain literals.
class CountingLog : public StatusLog {
 public:
  void AddStatusLine(const CString& text) override { lines.push_back(U(text)); }
  std::vector<std::string> lines;
};

// The merge as the exchange describes it, one update record at a time
// against every record, with the vetting's rules written in: a known phrase
// takes a blank from every record with it whatever the vetting says; a new
// one is passed over when refused or filtered; the review then keeps the
// flagged ones of what was appended.
std::vector<CPhraseRecord> LiteralVettedMerge(
    std::vector<CPhraseRecord> target, const std::vector<CPhraseRecord>& update,
    const RefusedPhrases& refused, const MergeFilter& filter,
    const std::vector<bool>& keep, int& filtered,
    std::vector<CPhraseRecord>& shown) {
  // Records below this index were in memory before the merge. Those from it on came from the
  // update, and only they go to the review.
  const size_t first = target.size();
  filtered = 0;
  for (const CPhraseRecord& u : update) {
    bool known = false;
    // The loop also covers records appended earlier from this same update. If a new "|дом" by "
    // Вася" comes twice, the first is appended and the second finds it known and turns its author
    // into "Вася".
    for (CPhraseRecord& t : target) {
      if (t.phrase != u.phrase) continue;
      known = true;
      if (!t.author.empty() && t.author[0] == ' ') {
        // One blank goes for each matching update record, so "  Коля" needs two matches to become
        // "Коля".
        t.author = t.author.substr(1);
      }
    }
    // The order decides the count: a known or refused phrase leaves here before the filter sees
    // it, so it never adds to filtered, even when its author or words would be filtered too.
    if (known || refused.Contains(u.phrase)) continue;
    if (!filter.Accepts(u)) {
      // A filtered record never enters target, so its phrase stays unknown, and a repeat of it is
      // judged and counted again.
      ++filtered;
      continue;
    }
    target.push_back(u);
  }
  // Taken after the whole update has been gone through, so the review is expected to see authors
  // that repeats have already shortened.
  shown.assign(target.begin() + static_cast<std::ptrdiff_t>(first),
               target.end());
  std::vector<CPhraseRecord> result(
      target.begin(), target.begin() + static_cast<std::ptrdiff_t>(first));
  for (size_t i = first; i < target.size(); ++i) {
    // A record with no flag of its own counts as not kept.
    if (i - first < keep.size() && keep[i - first]) result.push_back(target[i]);
  }
  return result;
}

// Few words and authors, so that phrases come back, blanks are taken and
// the filter finds something.
CPhraseRecord RandomRecord(std::mt19937& random) {
  static const std::vector<std::string> words = {"да",  "нет", "Кот", "кот",
                                                 "дом", "ёж",  "спам"};
  static const std::vector<std::string> authors = {" Вася",  "Вася", " Петя",
                                                   "СПАМЕР", "",     "  Коля"};
  // Builds a list such as "|да|кот" of none to most words. With seven words and at most two in a
  // phrase there are only 57 different phrases, the empty one included, so repeats are common.
  auto list = [&](int most) {
    std::string text;
    for (int n = static_cast<int>(random() % static_cast<unsigned>(most + 1));
         n > 0; --n) {
      text += "|" + words[random() % words.size()];
    }
    return W(text);
  };
  CPhraseRecord r;
  r.phrase = list(2);
  r.author = W(authors[random() % authors.size()]);
  // The fixed ending keeps the answers from being empty, and in about a third of the records it
  // brings in "Кот" as a word for the filter to find.
  r.answers = list(2) + W(random() % 3 == 0 ? "|Кот, ну да." : "|Ну.");
  return r;
}

TEST(MergeVettingTest, VettedMergeIsTheLiteralOne) {
  const TempDir dir;
  std::mt19937 random(7);
  RefusedPhrases refused;
  // The empty phrase is refused as well, since RandomRecord makes many of them.
  for (const char* phrase : {"|да", "|кот|дом", ""}) refused.Add(W(phrase));
  // The entries differ from the pool's authors in case and in the blanks around them, so the
  // filter must even out both to find them.
  const MergeFilter filter(W("спамер| коля "), W("Кот"));
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<CPhraseRecord> memory;
    std::vector<CPhraseRecord> update;
    for (int i = static_cast<int>(random() % 30); i > 0; --i) {
      memory.push_back(RandomRecord(random));
    }
    for (int i = static_cast<int>(random() % 60); i > 0; --i) {
      update.push_back(RandomRecord(random));
    }
    std::vector<bool> keep;
    // An update has at most 59 records here, so 60 flags are enough for whatever is new.
    for (int i = 0; i < 60; ++i) keep.push_back(random() % 3 != 0);
    const bool withReview = round % 2 == 1;

    // What the file holds, which for some records of empty fields is not
    // what was written.
    const std::string content = base_format::EncodeRecords(update);
    // A phrase mark after answers is what starts a new record. One with an empty phrase therefore
    // runs into the record before it: answers "|Ну." and "|Ну." are read as a single "|Ну.|Ну.".
    // The model must start from these records and not from update.
    const std::vector<CPhraseRecord> read = base_format::DecodeRecords(content);
    int filtered = 0;
    std::vector<CPhraseRecord> shown;
    const std::vector<CPhraseRecord> expected = LiteralVettedMerge(
        memory, read, refused, filter,
        withReview ? keep : std::vector<bool>(60, true), filtered, shown);

    CBrain target;
    for (const CPhraseRecord& r : memory) target.AppendRecord(r);
    const fs::path file = dir.Path("daily.rb");
    WriteFile(file, content);
    MergeVetting vetting;
    vetting.refused = &refused;
    vetting.filter = &filter;
    std::vector<CPhraseRecord> reviewed;
    // Even rounds leave the review unset, which must act like a review that keeps everything; the
    // model gets 60 true flags for it.
    if (withReview) {
      vetting.review = [&](const CString& name,
                           std::span<const CPhraseRecord> fresh) {
        EXPECT_EQ(name, file.string());
        reviewed.assign(fresh.begin(), fresh.end());
        // Gives one flag for each fresh record, cut so that the range can't run past the end of
        // keep.
        return std::vector<bool>(
            keep.begin(), keep.begin() + static_cast<std::ptrdiff_t>(std::min(
                                             fresh.size(), keep.size())));
      };
    }
    CountingLog log;
    MergeUpdateFile(target, file.string(), log, false, UINT64_MAX, vetting);

    // The records vector may be longer than the part in use, so only the first recordCount are
    // compared.
    ASSERT_EQ(
        std::vector<CPhraseRecord>(target.records.begin(),
                                   target.records.begin() + target.recordCount),
        expected);
    if (withReview) {
      EXPECT_EQ(reviewed, shown);
    }
    const std::string counted =
        "[Не принято записей: " + std::to_string(filtered) + " (фильтр)]";
    // The line comes once with the total, and not at all when nothing was filtered.
    EXPECT_EQ(std::count(log.lines.begin(), log.lines.end(), counted),
              filtered > 0 ? 1 : 0);
    if (filtered > 0) {
      EXPECT_EQ(log.lines[2], counted);
    }
    std::string why;
    // Asks for an answer first, so that the index is compared with the records as it stands after
    // use.
    target.Answer(W("Кот."));
    EXPECT_TRUE(target.IndexMatchesRecords(&why)) << why;
  }
}

TEST(MergeVettingTest, NoVettingIsThePlainMerge) {
  const TempDir dir;
  std::mt19937 random(3);
  for (int round = 0; round < 10; ++round) {
    std::vector<CPhraseRecord> update;
    for (int i = 0; i < 40; ++i) update.push_back(RandomRecord(random));
    WriteFile(dir.Path("u.rb"), base_format::EncodeRecords(update));
    CBrain plain;
    CBrain vetted;
    for (int i = 0; i < 10; ++i) {
      // Drawn once and given to both brains; two draws would give them different memories.
      const CPhraseRecord r = RandomRecord(random);
      plain.AppendRecord(r);
      vetted.AppendRecord(r);
    }
    CountingLog plainLog;
    CountingLog vettedLog;
    const RefusedPhrases none;
    const MergeFilter open;
    MergeVetting vetting;
    vetting.refused = &none;
    vetting.filter = &open;
    // The false keeps the file in place, as the second merge has to read it too.
    MergeUpdateFile(plain, dir.Name("u.rb"), plainLog, false);
    MergeUpdateFile(vetted, dir.Name("u.rb"), vettedLog, false, UINT64_MAX,
                    vetting);
    ASSERT_EQ(vetted.recordCount, plain.recordCount);
    for (int i = 0; i < plain.recordCount; ++i) {
      ASSERT_EQ(vetted.records[static_cast<size_t>(i)],
                plain.records[static_cast<size_t>(i)]);
    }
    EXPECT_EQ(vettedLog.lines, plainLog.lines);
  }
}

// One record and the two lists it is judged by. The name becomes part of the test's name, so it
// must be unique and hold only letters and digits.
struct FilterCase {
  const char* name;
  const char* authors;
  const char* words;
  CPhraseRecord record;
  bool accepted;
};

// The record's texts stand in field order: phrase, exclude, context, picture, author, answers.
// Rows that expect true matter as much as the others: "|котик" and "Скот" both contain "кот", yet
// must pass, because only whole words count.
const FilterCase kFilterCases[] = {
    {"EmptyFilterTakesAll",
     "",
     "",
     {W("|кот"), "", "", "", W(" Вася"), W("|Мяу.")},
     true},
    {"AuthorWithoutItsBlankAnyCase",
     "вася",
     "",
     {W("|кот"), "", "", "", W(" ВАСЯ"), "|1"},
     false},
    {"AuthorWholeNameOnly",
     "Вася",
     "",
     {W("|кот"), "", "", "", W("Вася Пупкин"), "|1"},
     true},
    {"SeveralAuthors",
     "Петя | Вася",
     "",
     {W("|кот"), "", "", "", W("Вася"), "|1"},
     false},
    {"WordInThePhrase",
     "",
     "кот",
     {W("|большой|кот"), "", "", "", "", "|1"},
     false},
    {"WordInAnyAnswerInAnyCase",
     "",
     "мяу",
     {W("|кот"), "", "", "", "", W("|Гав.|Мяу!")},
     false},
    {"PartOfAWordIsNoWord",
     "",
     "кот",
     {W("|котик"), "", "", "", "", W("|Скот.")},
     true},
    {"EntryOfTwoWordsRefusesEach",
     "",
     "злой пёс",
     {W("|пёс"), "", "", "", "", "|1"},
     false},
    {"ContextAndExcludeNotLookedAt",
     "",
     "кот",
     {W("|пёс"), W("|кот"), W("|кот"), "", "", "|1"},
     true},
    {"YoIsNotFoldedAsWordListsDoNot",
     "",
     "ёж",
     {W("|еж"), "", "", "", "", "|1"},
     true},
};

class MergeFilterTest : public testing::TestWithParam<FilterCase> {};

TEST_P(MergeFilterTest, AcceptsAsTheWordListsCompare) {
  const FilterCase& c = GetParam();
  const MergeFilter filter(W(c.authors), W(c.words));
  EXPECT_EQ(filter.Accepts(c.record), c.accepted);
}

INSTANTIATE_TEST_SUITE_P(Cases, MergeFilterTest,
                         testing::ValuesIn(kFilterCases), [](const auto& test) {
                           return std::string(test.param.name);
                         });

TEST(MergeFilterTest, ListsSplitAndJoinAsTheProfileKeepsThem) {
  // Bars and line ends both separate entries, blanks around an entry are dropped, and entries with
  // nothing left vanish, so this text gives three names.
  EXPECT_EQ(MergeFilter::SplitList(W(" Вася |Петя\r\nКоля||  ")),
            (std::vector<CString>{W("Вася"), W("Петя"), W("Коля")}));
  EXPECT_EQ(MergeFilter::JoinList({W("Вася"), W("Петя")}), W("Вася|Петя"));
  // A list of nothing but blanks and bars has no entries, so the filter counts as empty.
  EXPECT_TRUE(MergeFilter(W(" | "), "").empty());
}

TEST(RefusedPhrasesTest, FileHoldsOnePhraseALineAndReadsBack) {
  const TempDir dir;
  const CString name = RefusedPhrases::FileOf(dir.Name("base.rb"));
  EXPECT_EQ(name, dir.Name("base.rb.refused"));
  RefusedPhrases refused;
  ASSERT_TRUE(refused.Load(name));  // missing: empty
  EXPECT_TRUE(refused.empty());
  EXPECT_TRUE(refused.Add(W("|как|дела")));
  EXPECT_FALSE(refused.Add(W("|как|дела")));
  EXPECT_TRUE(refused.Add(""));
  // A phrase with a line end in it would read back as two, so it is not taken.
  EXPECT_FALSE(refused.Add(W("|два\nслова")));
  EXPECT_TRUE(refused.Add(W("|ёж")));
  refused.Save(name);
  // Phrases stand in the order they were added, and the empty one is a line of its own with
  // nothing before its CRLF.
  EXPECT_EQ(ReadFile(dir.Path("base.rb.refused")),
            W("|как|дела\r\n\r\n|ёж\r\n"));
  struct stat info {};
  ASSERT_EQ(::stat(dir.Path("base.rb.refused").c_str(), &info), 0);
  // Only the owner may read and write the list.
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  RefusedPhrases back;
  ASSERT_TRUE(back.Load(name));
  EXPECT_EQ(back.phrases(), refused.phrases());
  // Lines ended by LF alone, and a last line without its end, read the same.
  WriteFile(dir.Path("base.rb.refused"), W("|как|дела\n\n|ёж"));
  ASSERT_TRUE(back.Load(name));
  EXPECT_EQ(back.phrases(), refused.phrases());

  // Remove tells whether the phrase was there, and the empty phrase is an entry like any other.
  EXPECT_TRUE(back.Remove(""));
  EXPECT_FALSE(back.Remove(W("|нет")));
  EXPECT_TRUE(back.Contains(W("|ёж")));
  EXPECT_FALSE(back.Contains(""));
  back.Remove(W("|как|дела"));
  back.Remove(W("|ёж"));
  back.Save(name);
  // Saving a list with no entries removes the file. A list holding just the empty phrase is a
  // different case, as that one has a line to write.
  EXPECT_FALSE(fs::exists(dir.Path("base.rb.refused")));
}

TEST(RefusedPhrasesTest, AListThatCannotBeReadOrWrittenSaysSo) {
  const TempDir dir;
  // A folder under the list's name exists but can't be read as a file, so Load must fail, where a
  // missing file gives an empty list and succeeds.
  fs::create_directory(dir.Path("base.rb.refused"));
  RefusedPhrases refused;
  EXPECT_FALSE(refused.Load(dir.Name("base.rb.refused")));
  // Save needs an entry to write here, since an empty list has its file removed instead.
  refused.Add("|x");
  EXPECT_THROW(refused.Save(dir.Name("gone/base.rb.refused")), FileError);
}

}  // namespace
