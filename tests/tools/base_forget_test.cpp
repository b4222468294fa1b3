// SPDX-License-Identifier: GPL-3.0-or-later
// vaz-base's commands that take records out of a base and vet what a merge
// brings: forget, remove, refused, and merge with a profile's filter and
// the terminal's review. In process, on real files.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/brain.h"
#include "storage/brain_file.h"
#include "tests/support/record_print.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text.h"
#include "tests/tools/base_tool_fixture.h"

namespace fs = std::filesystem;

namespace {

using Result = ToolResult;

// Runs commands through the fixture and reads the files back to see what they left. A test saves
// bases with Save and R, calls Run, then compares Records or Phrases; the record order is kept, so
// these comparisons check the order too. The list of refused phrases lives beside the base as
// base.rb.refused and carries over from one command to the next, which is why the steps within a
// test depend on their order.
class BaseForgetTest : public BaseToolFixture {
 protected:
  std::vector<std::string> Phrases(const std::string& name) {
    std::vector<std::string> phrases;
    for (const CPhraseRecord& record : Records(name)) {
      phrases.push_back(U(record.phrase));
    }
    return phrases;
  }
};

// Takes UTF-8 and stores Windows-1251, as a base holds it; exclude, context and picture stay
// empty. The author is stored as given, so a leading space in it stays part of the record.
CPhraseRecord R(const std::string& phrase, const std::string& author,
                const std::string& answers) {
  CPhraseRecord record;
  record.phrase = W(phrase);
  record.author = W(author);
  record.answers = W(answers);
  return record;
}

TEST_F(BaseForgetTest, AForgottenPhraseStaysOutOfMergesUntilCleared) {
  Save("base.rb",
       {R("|привет", " Вася", "|Привет."), R("|как|дела", "Петя", "|Хорошо."),
        R("|пока", "Петя", "|Пока.")});
  Save("update.rb",
       {R("|как|дела", "Коля", "|Плохо."), R("|ну", "Коля", "|Ну.")});

  // Case and the question mark do not matter: "Как дела?" finds the record stored as "|как|дела".
  Result r = Run({"forget", P("base.rb"), "--phrase", "Как дела?"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Забыто записей: 1, ответов: 0\n");
  EXPECT_EQ(Phrases("base.rb"), (std::vector<std::string>{"|привет", "|пока"}));
  r = Run({"refused", P("base.rb")});
  EXPECT_EQ(r.out, "|как|дела\n");

  // The update offers "|как|дела" and "|ну"; only the second comes in, because the first is on the
  // refused list.
  r = Run({"merge", P("base.rb"), P("update.rb")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Phrases("base.rb"),
            (std::vector<std::string>{"|привет", "|пока", "|ну"}));

  // Taken off the list, the phrase comes with the next merge again.
  r = Run({"refused", P("base.rb"), "--clear", "как дела"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Run({"refused", P("base.rb")}).out, "");
  // Clearing the last phrase removes the list's file rather than leaving an empty one.
  EXPECT_FALSE(fs::exists(dir_.Path("base.rb.refused")));
  ASSERT_EQ(Run({"merge", P("base.rb"), P("update.rb")}).status, 0);
  EXPECT_EQ(Records("base.rb").back(), R("|как|дела", "Коля", "|Плохо."));
  // The phrase left the list above, so clearing it once more is an error and not a silent success.
  EXPECT_EQ(Run({"refused", P("base.rb"), "--clear", "как дела"}).status, 1);
}

TEST_F(BaseForgetTest, ForgettingAnAnswerKeepsTheRestAndTheOtherRecords) {
  Save("base.rb",
       {R("|как|дела", " Вася", "|Хорошо.|Плохо.|Так себе."),
        R("|как|дела", "Петя", "|Плохо."), R("|как|жизнь", "Петя", "|Плохо.")});
  const std::string old = ReadFile(dir_.Path("base.rb"));
  // Typed as the user would type it; the base holds the normal form.
  Result r = Run(
      {"forget", P("base.rb"), "--phrase", "как дела", "--answer", "плохо"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The base as it was is kept, as a save keeps it.
  EXPECT_EQ(ReadFile(dir_.Path("base.rb.1")), old);
  // Both records of the phrase lose "Плохо.". Вася's keeps two answers, while Петя's had no other
  // and goes whole: one record, two answers. The same answer under "|как|жизнь" is not touched.
  EXPECT_EQ(r.out, "Забыто записей: 1, ответов: 2\n");
  EXPECT_EQ(
      Records("base.rb"),
      (std::vector<CPhraseRecord>{R("|как|дела", " Вася", "|Хорошо.|Так себе."),
                                  R("|как|жизнь", "Петя", "|Плохо.")}));
  // One record of the phrase is left: nothing to refuse.
  EXPECT_EQ(Run({"refused", P("base.rb")}).out, "");

  const std::string before = ReadFile(dir_.Path("base.rb"));
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // An unknown phrase, an answer the phrase does not have, and a phrase without words. Each
  // message opens with the text as it was typed, not its normal form.
  const Case kRefusals[] = {
      {{"--phrase", "как погода"},
       "как погода: в базе нет записи с такой фразой"},
      {{"--phrase", "как дела", "--answer", "Отлично."},
       "Отлично.: у этой фразы нет такого ответа"},
      {{"--phrase", "..."}, "...: во фразе нет слов"},
  };
  for (const Case& c : kRefusals) {
    std::vector<std::string> args = {"forget", P("base.rb")};
    args.insert(args.end(), c.args.begin(), c.args.end());
    r = Run(args);
    EXPECT_EQ(r.status, 1) << c.err;
    EXPECT_EQ(r.err, "vaz-base: " + c.err + "\n");
  }
  EXPECT_EQ(ReadFile(dir_.Path("base.rb")), before);
}

// The name is compared whole, without regard to case or the leading space: " Вася" and "вася" go,
// "Вася Пупкин" stays. The phrases of the removed records join the refused list.
TEST_F(BaseForgetTest, RemoveTakesBackEveryRecordOfOneAuthor) {
  Save("base.rb",
       {R("|а", " Вася", "|1"), R("|б", "Петя", "|2"), R("|в", "вася", "|3"),
        R("|б", "Коля", "|4"), R("|г", "Вася Пупкин", "|5")});
  Result r = Run({"remove", P("base.rb"), "--author", "Вася"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Удалено записей: 2\n");
  EXPECT_EQ(Phrases("base.rb"), (std::vector<std::string>{"|б", "|б", "|г"}));
  EXPECT_EQ(Run({"refused", P("base.rb")}).out, "|а\n|в\n");

  // No record of that author is left, so a second run fails.
  r = Run({"remove", P("base.rb"), "--author", "Вася"});
  EXPECT_EQ(r.status, 1);
  // A base of no records could not be saved as one: refused, left whole.
  const std::string before = ReadFile(dir_.Path("base.rb"));
  Save("one.rb", {R("|а", "Петя", "|1")});
  r = Run({"remove", P("one.rb"), "--author", "Петя"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(Phrases("one.rb"), std::vector<std::string>{"|а"});
  EXPECT_EQ(ReadFile(dir_.Path("base.rb")), before);
}

TEST_F(BaseForgetTest, MergeAppliesTheProfilesFilterAndCountsWhatItLeaves) {
  Save("base.rb", {R("|а", " Вася", "|1")});
  // Five of the seven must fall: "Спамер" and " спамер" by author, and three by the word, found in
  // an answer, in the phrase, and in just one of two answers. "словом" passes, since only whole
  // words count.
  Save("update.rb",
       {R("|б", "Спамер", "|Купи!"), R("|в", "Петя", "|Плохое Слово тут."),
        R("|слово|г", "Петя", "|4"), R("|д", " спамер", "|5"),
        R("|е", "Петя", "|Хорошо.|Слово."), R("|б", "Коля", "|Нормально."),
        R("|ж", "Петя", "|словом")});
  WriteFile(dir_.Path("vaz.INI"),
            W("[Filter]\r\nAuthors=спамер\r\nWords=СЛОВО|мусор\r\n"));
  const Result r =
      Run({"merge", P("base.rb"), P("update.rb"), "--profile", P("vaz.INI")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("[Не принято записей: 5 (фильтр)]\n"), std::string::npos)
      << r.err;
  // The filtered record does not hide a later clean one of its phrase.
  EXPECT_EQ(Records("base.rb"),
            (std::vector<CPhraseRecord>{R("|а", " Вася", "|1"),
                                        R("|б", "Коля", "|Нормально."),
                                        R("|ж", "Петя", "|словом")}));

  // Without a profile there is no filter.
  Save("base.rb", {R("|а", " Вася", "|1")});
  const Result plain = Run({"merge", P("base.rb"), P("update.rb")});
  EXPECT_EQ(plain.err.find("фильтр"), std::string::npos);
  // One record of the base and seven of the update make seven, not eight: "|б" comes twice, and
  // the second is dropped once the first is in.
  EXPECT_EQ(Records("base.rb").size(), 7u);
  EXPECT_EQ(
      Run({"merge", P("base.rb"), P("update.rb"), "--profile", P("none.INI")})
          .status,
      1);
}

TEST_F(BaseForgetTest, ReviewMergesTheRecordsOfTheChosenAuthors) {
  Save("update.rb", {R("|а", "Петя", "|1"), R("|б", "Коля", "|2"),
                     R("|в", "Петя", "|3|33"), R("|г", "", "|4")});
  struct Case {
    std::string typed;
    std::vector<std::string> phrases;
  };
  // An empty line takes everyone, numbers pick authors from the printed list, and 0 takes nobody.
  // In the third case "x" and "9" are no valid choices, so the next line is read until "2" picks
  // Коля.
  const Case kCases[] = {
      {"\n", {"|а", "|б", "|в", "|г"}},
      {"1 3\n", {"|а", "|в", "|г"}},
      {"x\n9\n2\n", {"|б"}},
      {"0\n", {}},
      {"", {}},  // no answer at all accepts nothing
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.typed));
    Save("base.rb", {R("|я", "Вася", "|0")});
    // Declining every author is still a success: the status is 0 in each case, and only "|я"
    // remains in the base.
    const Result r =
        Run({"merge", P("base.rb"), P("update.rb"), "--review"}, c.typed);
    ASSERT_EQ(r.status, 0) << r.err;
    // The list shows one line for each record with its first answer only: "|3|33" appears as "в ->
    // 3". Records without an author form a group of their own, which can be chosen by number like
    // the others.
    EXPECT_NE(
        r.out.find("  1. Петя - записей: 2\n       а -> 1\n       в -> 3\n"
                   "  2. Коля - записей: 1\n"
                   "       б -> 2\n  3. (без имени) - записей: 1\n"),
        std::string::npos)
        << r.out;
    std::vector<std::string> phrases = {"|я"};
    phrases.insert(phrases.end(), c.phrases.begin(), c.phrases.end());
    EXPECT_EQ(Phrases("base.rb"), phrases);
  }
}

TEST_F(BaseForgetTest, OptionsBelongToTheirCommands) {
  Save("base.rb", {R("|а", " Вася", "|1")});
  // Wrong use gives status 2, apart from the 1 of a failed command. vaz.INI is not written in this
  // test, yet stats with --profile gives 2 and not the 1 that merge gives for a missing profile.
  const std::vector<std::vector<std::string>> usage = {
      {"forget", P("base.rb")},
      {"forget", P("base.rb"), "--answer", "1"},
      {"remove", P("base.rb")},
      {"dump", P("base.rb"), "--phrase", "а"},
      {"merge", P("base.rb"), P("base.rb"), "--author", "Вася"},
      {"refused", P("base.rb"), "--review"},
      {"stats", P("base.rb"), "--profile", P("vaz.INI")},
      {"forget", P("base.rb"), "--phrase", "а", "--clear", "а"},
  };
  for (const std::vector<std::string>& args : usage) {
    const Result r = Run(args);
    EXPECT_EQ(r.status, 2) << testing::PrintToString(args);
  }
}

}  // namespace
