// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/base_tool.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "app/main_logic.h"
#include "engine/brain.h"
#include "engine/text_utils.h"
#include "exchange/exchange_log.h"
#include "storage/base_format.h"
#include "storage/brain_file.h"
#include "storage/update_merge.h"
#include "tests/support/fake_window.h"
#include "tests/support/record_print.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text.h"
#include "tests/tools/base_tool_fixture.h"

namespace fs = std::filesystem;

namespace {

using Result = ToolResult;
// Runs the commands in process and, where it can, takes the expected result from the program's own
// code rather than from written-out records. Import is compared with MainWindowLogic taking the
// same turns, merge with MergeUpdateFile, and why with the record CBrain::Answer picks; dump and
// build are checked against each other byte by byte. The random bases come from fixed seeds, so a
// failure repeats. Throughout, status 0 means done, 1 a failure over files or data, and 2 wrong
// use.
class BaseToolTest : public BaseToolFixture {};

// Records as the program writes them: any text without marks or "|" where a
// field cannot hold one, a phrase and an answer in every record.
std::vector<CPhraseRecord> RandomBase(std::mt19937& random, int count) {
  // Tab separates the fields of a tsv line, and the quote and the backslash have a meaning of
  // their own in JSON, so a dump that did not escape them would not build back. "|" is left out
  // because it separates the items of a list.
  const std::string letters =
      W("абвгдеёжзийклмнопрстуфхцчшщъыьэюяАБВЯabcXYZ09 .,!?\\\"\t\x7f\x98\x0e");
  // The length runs from 0 to most, both included, so a list can hold an empty item, which is a
  // bare "|".
  auto text = [&](size_t most) {
    std::string s;
    const size_t n = random() % (most + 1);
    for (size_t i = 0; i < n; ++i) s += letters[random() % letters.size()];
    return s;
  };
  // nonEmpty adds one to the count instead of setting a floor: list(3, true) gives 1 to 4 items,
  // list(4, false) 0 to 4.
  auto list = [&](int most, bool nonEmpty) {
    std::string s;
    const int n = static_cast<int>(random() % static_cast<unsigned>(most + 1)) +
                  (nonEmpty ? 1 : 0);
    for (int i = 0; i < n; ++i) s += "|" + text(6);
    return s;
  };
  std::vector<CPhraseRecord> records;
  for (int i = 0; i < count; ++i) {
    CPhraseRecord r;
    r.phrase = list(3, true);
    r.exclude = list(1, false);
    r.context = list(4, false);
    // About one record in three has a picture, so bases mix records with and without one; a
    // picture is always 609 cells of '0' or '1'.
    if (random() % 3 == 0) {
      CString picture(609, '0');
      for (char& c : picture) c = random() % 2 ? '1' : '0';
      r.picture = picture;
    }
    // Half of the authors surely begin with a space, which the dump has to carry, since a record
    // taught here differs from a received one by it.
    r.author = random() % 2 ? " " + text(8) : text(8);
    r.answers = list(3, true);
    records.push_back(r);
  }
  return records;
}

TEST_F(BaseToolTest, DumpThenBuildGivesTheSameBytes) {
  // One generator runs through all rounds, so each round's base depends on the draws before it.
  // Changing what RandomBase draws changes every later round.
  std::mt19937 random(14);
  for (int round = 0; round < 20; ++round) {
    Save("base.rb", RandomBase(random, 1 + round % 7));
    for (const char* format : {"tsv", "jsonl"}) {
      std::vector<std::string> dump = {"dump", P("base.rb"), "--format",
                                       format};
      // Odd rounds dump jsonl with --pictures and even ones without, so both ways of writing a
      // picture must build back to the same bytes.
      if (std::string(format) == "jsonl" && round % 2)
        dump.push_back("--pictures");
      const Result dumped = Run(dump);
      ASSERT_EQ(dumped.status, 0) << dumped.err;
      WriteFile(dir_.Path("dump.txt"), dumped.out);
      const Result built = Run(
          {"build", P("dump.txt"), "-o", P("again.rb"), "--format", format});
      ASSERT_EQ(built.status, 0) << built.err;
      ASSERT_EQ(ReadFile(dir_.Path("again.rb")), ReadFile(dir_.Path("base.rb")))
          << format << " round " << round << "\n"
          << dumped.out;
    }
  }
}

TEST_F(BaseToolTest, BuildNamesTheLineThatIsWrong) {
  // The first line has five tabs and so six fields; the second has three tabs, four fields. The
  // good first line must not leave an output file behind.
  WriteFile(dir_.Path("in.tsv"), "|a\t\t\t\t\t|b\n|c\t\t\t\n");
  const Result r = Run({"build", P("in.tsv"), "-o", P("out.rb")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "vaz-base: " + P("in.tsv") + ":2: нужно 6 полей через табуляцию\n");
  EXPECT_FALSE(fs::exists(dir_.Path("out.rb")));
}

// The oracle is the program itself on the settings of a first run: a user
// starts a new dialogue and types the question; the bot asks for an answer
// and the user types it (or, when the bot answers by itself, types it after
// a ".").
TEST_F(BaseToolTest, ImportTeachesEachPairAsTheTurnLearnsIt) {
  // Texts that learning may change on the way: odd case and spacing, a leading point, "|" inside a
  // question and an answer, _NAME_, and very long words. Only agreement with the program is
  // checked, so no learned form is written out here.
  const std::vector<std::pair<std::string, std::string>> pairs = {
      {"как дела", "хорошо"},
      {"  ЁЛКА,  зелёная!!", ".точка в начале ответа уходит"},
      {"Привет|Здравствуй", "Привет, _NAME_!|Здравствуй."},
      {"много " + std::string(2000, 'x'), "ответ"},
      {"вопрос", std::string(1500, 'y') + " ответ"},
  };
  std::string tsv;
  // The file's lines end in CR LF while the window below is given the bare text, so import must
  // come to the same records in spite of the CR.
  for (const auto& [question, answer] : pairs)
    tsv += question + "\t" + answer + "\r\n";
  WriteFile(dir_.Path("pairs.tsv"), tsv);

  const Result r =
      Run({"import", P("pairs.tsv"), "-o", P("base.rb"), "--user", "Вася"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "Изучено пар: 5, пропущено: 0\n");

  FakeWindow window;
  MainWindowLogic logic(&window);
  logic.settings.LoadFrom(fs::path());
  // The same name as --user above. The author is part of the comparison, so the two must stay
  // equal.
  logic.settings.UserName = W("Вася");
  logic.ApplyStartSettings(0);
  for (const auto& [question, answer] : pairs) {
    // Import gives every pair a dialogue of its own unless told otherwise; without this call the
    // later records would get a context here that import does not give them.
    logic.OnNewDialog();
    window.field = W(question);
    logic.OnEnter();
    window.field = W(logic.awaitingAnswer ? answer : "." + answer);
    logic.OnEnter();
  }
  // Stops the test before the range below, which takes five records from the start and would run
  // past the end if fewer were learned.
  ASSERT_EQ(logic.brain.GetRecordCount(), 5);
  EXPECT_EQ(Records("base.rb"),
            std::vector<CPhraseRecord>(logic.brain.records.begin(),
                                       logic.brain.records.begin() + 5));

  // A second import adds to the base.
  WriteFile(dir_.Path("more.tsv"), "ещё\tраз\n");
  ASSERT_EQ(Run({"import", P("more.tsv"), "-o", P("base.rb")}).status, 0);
  EXPECT_EQ(Records("base.rb").size(), 6u);
  // Without --user the author is the default name, again with the leading space of a record taught
  // here.
  EXPECT_EQ(Records("base.rb").back().author, W(" Незнамо кто"));
}

TEST_F(BaseToolTest, ImportSkipsWhatTheProgramRefusesAndStopsAtBadLines) {
  // The first line has no words in its question, the second none in its answer. Such pairs are
  // skipped with a message and the import still succeeds.
  WriteFile(dir_.Path("pairs.tsv"), "???\tнет\nда\t...\nкак\tтак\n");
  Result r = Run({"import", P("pairs.tsv"), "-o", P("base.rb")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "vaz-base: " + P("pairs.tsv") +
                       ":1: пропущено: в вопросе или ответе нет слов\n"
                       "vaz-base: " +
                       P("pairs.tsv") +
                       ":2: пропущено: в вопросе или ответе нет слов\n"
                       "Изучено пар: 1, пропущено: 2\n");
  EXPECT_EQ(Records("base.rb").size(), 1u);

  // A line without exactly two fields is an error of the file, not a pair to skip: the whole
  // import stops, and the good first line is not saved either.
  for (const std::string bad : {"вопрос без ответа\n", "a\tb\tc\n"}) {
    WriteFile(dir_.Path("bad.tsv"), "ok\tok\n" + bad);
    r = Run({"import", P("bad.tsv"), "-o", P("new.rb")});
    EXPECT_EQ(r.status, 1) << bad;
    EXPECT_NE(r.err.find(P("bad.tsv") + ":2: "), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir_.Path("new.rb")));
  }
}

TEST_F(BaseToolTest, MergeFollowsTheExchangeRulesAndKeepsTheUpdates) {
  Save("base.rb", {{"|a", "", "", "", W(" Вася"), "|1"}});
  Save("u1.rb", {{"|a", "", "", "", "x", "|2"}, {"|b", "", "", "", "y", "|3"}});
  Save("u2.rb", {{"|b", "", "", "", "z", "|4"}, {"|c", "", "", "", "", "|5"}});

  // The same merges with the exchange center's own log, for comparison.
  CBrain oracle;
  ASSERT_TRUE(LoadFromFile(oracle, P("base.rb")));
  ExchangeLog log;
  // The command below reads the same files after this loop, so the updates must outlive it.
  // missing.rb is merged here too, to put its failure in the log that the command's messages are
  // compared with.
  for (const char* update : {"u1.rb", "u2.rb", "missing.rb"}) {
    MergeUpdateFile(oracle, P(update), log, false);
  }

  const Result r =
      Run({"merge", P("base.rb"), P("u1.rb"), P("u2.rb"), P("missing.rb")});
  // The status tells of the missing file, yet the two updates that could be read are merged and
  // saved, as the comparison of records below shows.
  EXPECT_EQ(r.status, 1);  // one update could not be read
  std::string lines;
  for (const CString& line : log.Lines()) lines += U(line) + "\n";
  EXPECT_EQ(r.err, lines);
  EXPECT_EQ(
      Records("base.rb"),
      std::vector<CPhraseRecord>(oracle.records.begin(),
                                 oracle.records.begin() + oracle.recordCount));
  // The update brought "|a" as well. The base keeps its own record of that phrase, but the author
  // has lost the leading space, so it no longer counts as waiting to be sent.
  EXPECT_EQ(Records("base.rb")[0].author, W("Вася"));
  EXPECT_TRUE(fs::exists(dir_.Path("u1.rb")));
  EXPECT_TRUE(fs::exists(dir_.Path("u2.rb")));

  // An update merged before is no error, though it has nothing new to bring.
  EXPECT_EQ(Run({"merge", P("base.rb"), P("u1.rb")}).status, 0);
}

TEST_F(BaseToolTest, StatsCountsRecordsWordsPicturesAndAuthors) {
  const CString picture(609, '1');
  // The words are как, дела and жизнь, with как and жизнь each used twice: 3. Two records share
  // one picture. The answers are 2 + 1 + 3 = 6 over 3 records, hence 2.00. The leading space of "
  // Вася" is not printed but turned into the note after the name.
  Save("base.rb",
       {{W("|как|дела"), "", "", picture, W(" Вася"), W("|Хорошо.|Так.")},
        {W("|как|жизнь"), "", "", picture, W(" Вася"), "|1"},
        {W("|жизнь"), "", "", "", W("Петя"), "|1|2|3"}});
  const Result r = Run({"stats", P("base.rb")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Файл: " + P("base.rb") +
                       "\n"
                       "Размер файла, байт: " +
                       std::to_string(fs::file_size(dir_.Path("base.rb"))) +
                       "\n"
                       "Записей: 3\n"
                       "Разных слов во фразах: 3\n"
                       "Записей с рисунком: 2\n"
                       "Разных рисунков: 1\n"
                       "Ответов на запись: в среднем 2.00, наибольшее 3\n"
                       "Авторов: 2 (записей, автор)\n"
                       "  2\tВася\t(обучено здесь, ждёт отправки)\n"
                       "  1\tПетя\n");
}

// why must name the record the search itself picks, ties included.
TEST_F(BaseToolTest, WhyPutsTheRecordTheSearchChoosesFirst) {
  std::mt19937 random(7);
  const std::vector<std::string> words = {"как", "дела", "жизнь", "привет",
                                          "ты"};
  for (int round = 0; round < 30; ++round) {
    std::vector<CPhraseRecord> records;
    for (int i = 0; i < 6; ++i) {
      CPhraseRecord r;
      // The bound is drawn anew at each check, so the phrase has one to three words: the first
      // check always passes, the second two times in three, the third one time in three, the
      // fourth never. Drawing it once beforehand would change the sequence the seed gives.
      for (int n = 0; n < 1 + static_cast<int>(random() % 3); ++n) {
        r.phrase += W("|" + words[random() % words.size()]);
      }
      if (random() % 2) r.context = W("|" + words[random() % words.size()]);
      // The answer is the record's own number, so the reply tells which record gave it even when
      // two records have the same phrase.
      r.answers = "|" + std::to_string(i);
      records.push_back(r);
    }
    Save("base.rb", records);
    const std::string input =
        words[random() % words.size()] + " " + words[random() % words.size()];
    const std::string context = words[random() % words.size()];

    const Result r =
        Run({"why", P("base.rb"), input, "--context", context, "--depth", "1"});
    ASSERT_EQ(r.status, 0) << r.err;

    CBrain brain;
    ASSERT_TRUE(LoadFromFile(brain, P("base.rb")));
    brain.SetContextDepth(1);
    // Sets by hand what --context and --depth 1 give the command. Context and input are both
    // normalized first, since the records hold words in their normal form.
    brain.recentInputs[9] = NormalizeInput(W(context));
    const CString reply = brain.Answer(NormalizeInput(W(input)));
    if (brain.chosenIndex < 0) {
      EXPECT_NE(r.out.find("Ни одна запись не подходит"), std::string::npos)
          << r.out;
      continue;
    }
    // Finds the end of the table's heading and takes the row after it. If there is no heading,
    // both searches give npos, adding one wraps to 0, and the first line of the output is compared
    // instead, which then fails the check.
    const size_t first = r.out.find('\n', r.out.find("ответ\n")) + 1;
    const std::string line =
        r.out.substr(first, r.out.find('\n', first) - first);
    // The row's end is compared: number, phrase and answer. The score before them is left out, as
    // the search gives no score here to compare it with. Save keeps the order, so chosenIndex also
    // fits records.
    const std::string expected = "\t" + std::to_string(brain.chosenIndex) +
                                 "\t" + U(records[brain.chosenIndex].phrase) +
                                 "\t" + U(reply);
    EXPECT_TRUE(line.ends_with(expected)) << r.out << "wanted " << expected;
  }
}

// --forms adds the scores by stems, which the window's option answers with
// when no record answers as the words stand.
TEST_F(BaseToolTest, WhyFormsShowsTheScoresByStems) {
  Save("base.rb", {{W("|твои|дела"), "", "", "", " x", W("|Хорошо.")},
                   {W("|дела"), "", "", "", " x", W("|Идут.")},
                   {W("|книга"), "", "", "", " x", W("|Толстая.")}});
  // By stems "твоих делах" meets both words of record 0 and one of record 1, which gives 24 and
  // 12. "книга" is found as it stands, so the second table is marked as not needed. "приветствую"
  // fits neither way.
  const struct {
    const char* input;
    std::string out;
  } kCases[] = {
      {"твоих делах",
       "Ввод: Твоих делах.\n"
       "Ни одна запись не подходит: Zur попросит ответ.\n"
       "По формам слов (пункт \"Понимать формы слов\"):\n"
       "счёт\tзапись\tфраза\tответ\n"
       "24\t0\t|твои|дела\tХорошо.\n"
       "12\t1\t|дела\tИдут.\n"},
      {"книга",
       "Ввод: Книга.\n"
       "счёт\tзапись\tфраза\tответ\n"
       "12\t2\t|книга\tТолстая.\n"
       "По формам слов (не нужно: ответ найден и без них):\n"
       "счёт\tзапись\tфраза\tответ\n"
       "12\t2\t|книга\tТолстая.\n"},
      {"приветствую",
       "Ввод: Приветствую.\n"
       "Ни одна запись не подходит: Zur попросит ответ.\n"
       "По формам слов (пункт \"Понимать формы слов\"):\n"
       "Ни одна запись не подходит и по формам слов.\n"},
  };
  for (const auto& c : kCases) {
    const Result r = Run({"why", P("base.rb"), c.input, "--forms"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
  }
  // --forms belongs to why, and another command refuses it as wrong use.
  EXPECT_EQ(Run({"stats", P("base.rb"), "--forms"}).status, 2);
}

TEST_F(BaseToolTest, CheckExitsOneWithWhereTheFileIsDamaged) {
  Save("base.rb",
       {{"|a", "", "", "", " x", "|b"}, {"|c", "", "", "", " x", "|d"}});
  Result r = Run({"check", P("base.rb")});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, P("base.rb") + ": цела, записей: 2\n");

  std::string bytes = ReadFile(dir_.Path("base.rb"));
  // A record here takes 7 bytes: two for "|a", a mark and two more for " x", two for "|b". Cutting
  // two bytes takes the second record's answer, so the damage is reported at byte 7, where record
  // 1 begins, counting from 0.
  WriteFile(dir_.Path("cut.rb"), bytes.substr(0, bytes.size() - 2));
  r = Run({"check", P("cut.rb")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "vaz-base: " + P("cut.rb") +
                       ": повреждена: байт 7, запись 1: запись без ответа\n");
}

// A character the code page lacks becomes "?", as one typed into the window
// does; a question opening with "." is a correction to the program, and the
// import says so.
TEST_F(BaseToolTest, ImportGoesOnPastWhatTheProgramWouldChange) {
  WriteFile(dir_.Path("pairs.tsv"),
            "рамка \u2555 тут\tда\n"
            ".- Мама, что значит\tничего\n"
            "\xff\tнет\n"
            "как\tтак\n");
  const Result r = Run({"import", P("pairs.tsv"), "-o", P("base.rb")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err,
            "vaz-base: " + P("pairs.tsv") +
                ":1: знаки вне кодировки Windows-1251 (или не UTF-8) заменены "
                "на \"?\"\n"
                "vaz-base: " +
                P("pairs.tsv") +
                ":2: пропущено: вопрос начинается с \".\", а так программа "
                "принимает поправку, а не вопрос\n"
                "vaz-base: " +
                P("pairs.tsv") +
                ":3: знаки вне кодировки Windows-1251 (или не UTF-8) заменены "
                "на \"?\"\n"
                "vaz-base: " +
                P("pairs.tsv") +
                ":3: пропущено: в вопросе или ответе нет слов\n"
                "Изучено пар: 2, пропущено: 2\n");
  const std::vector<CPhraseRecord> records = Records("base.rb");
  ASSERT_EQ(records.size(), 2u);
  // "?" is no letter, so the phrase has the words around it.
  EXPECT_EQ(records[0].phrase, W("|рамка|тут"));
}

// The context of a record is what the bot answered in the dialogue before
// it: a new dialogue for every pair starts with none, one running dialogue
// carries it on.
TEST_F(BaseToolTest, ImportConversationKeepsTheDialoguesContext) {
  WriteFile(dir_.Path("pairs.tsv"),
            "привет\tздравствуй\nпривет\tи тебе\nкак дела\tхорошо\n");
  ASSERT_EQ(Run({"import", P("pairs.tsv"), "-o", P("one.rb")}).status, 0);
  // The same file with --conversation, which may stand before the file name. The first two pairs
  // ask the same question, so the bot already knows an answer at the second.
  ASSERT_EQ(
      Run({"import", "--conversation", P("pairs.tsv"), "-o", P("talk.rb")})
          .status,
      0);
  const std::vector<CPhraseRecord> one = Records("one.rb");
  const std::vector<CPhraseRecord> talk = Records("talk.rb");
  ASSERT_EQ(one.size(), 3u);
  ASSERT_EQ(talk.size(), 3u);
  // The known question was answered, so the answer came after a ".".
  EXPECT_EQ(one[1].context, W("|привет"));
  EXPECT_EQ(one[1].answers, W("|И тебе."));
  // The third pair opens a fresh dialogue in one.rb and has no context, while in talk.rb the
  // dialogue goes on and "|привет" is still there.
  EXPECT_EQ(one[2].context, "");
  EXPECT_EQ(talk[2].context, W("|привет"));
}

TEST_F(BaseToolTest, ImportRefusesAUserNameTheFileCannotHold) {
  WriteFile(dir_.Path("pairs.tsv"), "как\tтак\n");
  // A name goes into the file between marks that are single low bytes, so one inside it would
  // split the record: a line feed is 0x0A, the byte that opens an answer, and 0x05 opens an
  // author.
  for (const char* user : {"Вася\nПетя", "Вася\x01", "Ва|ся", "Вася\x05"}) {
    const Result r =
        Run({"import", P("pairs.tsv"), "-o", P("base.rb"), "--user", user});
    // Status 2 marks the name as a wrong argument, and the base is not created although the pairs
    // are good.
    EXPECT_EQ(r.status, 2) << user;
    EXPECT_NE(r.err.find("--user: в имени не может быть"), std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists(dir_.Path("base.rb")));
  }
}

// Each line fixes one mistake a hand-written file may hold; the record it
// would make could not be read back as it is.
TEST_F(BaseToolTest, BuildRefusesARecordThatWouldNotReadBack) {
  const CString clear(609, '0');
  const struct {
    const char* line;
    const char* fault;
  } cases[] = {
      {"привет\t\t\t\t\t|ответ", "поле phrase: нужно начало с \"|\""},
      {"|привет\t\t\t\t\t|раз\\nдва", "поле answers: знак \\x0A"},
      {"|привет\t\t\t0101\t\t|ответ", "поле picture: рисунок - 609 знаков"},
      {"|привет\t\t\t\tВа|ся\t|ответ", "поле author: знак \"|\""},
      {"|привет\t\t\t\t\t", "поле answers: запись без ответа"},
      {"\t\t\t\t\t|ответ", "поле phrase: запись без фразы"},
      {"|привет\t|a\\x02b\t\t\t\t|ответ", "поле exclude: знак \\x02"},
  };
  for (const auto& c : cases) {
    WriteFile(dir_.Path("in.tsv"),
              "|да\t\t\t\t\t|нет\n" + std::string(c.line) + "\n");
    const Result r = Run({"build", P("in.tsv"), "-o", P("out.rb")});
    EXPECT_EQ(r.status, 1) << c.line;
    EXPECT_TRUE(
        r.err.starts_with("vaz-base: " + P("in.tsv") + ":2: " + c.fault))
        << c.line << ": " << r.err;
    EXPECT_FALSE(fs::exists(dir_.Path("out.rb")));
  }
}

// A clear pad of 609 cells is a picture of its own, not the empty one.
TEST_F(BaseToolTest, APictureOfClearCellsComesBackWhole) {
  Save("base.rb", {{"|a", "", "", CString(609, '0'), " x", "|b"}});
  for (const char* format : {"jsonl", "tsv"}) {
    const Result dumped =
        Run(std::string(format) == "jsonl"
                ? std::vector<std::string>{"dump", P("base.rb"),
                                           "--format=jsonl", "--pictures"}
                : std::vector<std::string>{"dump", P("base.rb")});
    ASSERT_EQ(dumped.status, 0) << dumped.err;
    // Build reads the dump from standard input. Had the dump turned 609 clear cells into an empty
    // field, the new file would lack the picture and differ in its bytes.
    const Result built = Run(
        {"build", "-", "-o", P("again.rb"), "--format=" + std::string(format)},
        dumped.out);
    ASSERT_EQ(built.status, 0) << built.err;
    EXPECT_EQ(ReadFile(dir_.Path("again.rb")), ReadFile(dir_.Path("base.rb")))
        << format;
  }
}

// A base the writer would not make as it is: a dump of it would build a
// different file, so dump says so and wants --force.
TEST_F(BaseToolTest, DumpOfABaseNotInTheWritersFormWantsForce) {
  Save("base.rb",
       {{"|a", "", "", "", " x", "|b"}, {"|c", "", "", "", " x", "|d"}});
  const std::string bytes = ReadFile(dir_.Path("base.rb"));
  // Cuts off the last record's answer. Decoding still yields something to dump, but build could
  // not make these bytes from it.
  WriteFile(dir_.Path("odd.rb"), bytes.substr(0, bytes.size() - 2));
  Result r = Run({"dump", P("odd.rb")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("build из этого вывода даст другой файл"),
            std::string::npos)
      << r.err;
  // The refusal comes before any output, so a redirected dump does not end up holding part of a
  // base.
  EXPECT_EQ(r.out, "");
  r = Run({"dump", "--force", P("odd.rb")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out, "");
}

// getopt_long's conventions: "--opt=value", options anywhere, "--" ends
// them, "-" for standard input and output, and why's input taken as it
// stands.
TEST_F(BaseToolTest, ArgumentsFollowTheUsualConventions) {
  Save("base.rb", {{W("|мама|что|значит"), "", "", "", " x", W("|Ничего.")}});
  const std::string base = ReadFile(dir_.Path("base.rb"));
  // The text begins with a dash and must still be taken as the input, with or without "--" before
  // it, and not as an option.
  const std::string input = "- Мама, что значит...";
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{
           {"why", P("base.rb"), input},
           {"why", P("base.rb"), "--", input},
           {"why", "--depth=0", P("base.rb"), input},
           {"why", P("base.rb"), input, "--depth", "0"},
           {"--", "why", P("base.rb"), input},
       }) {
    // Every spelling must find record 0; the score before it is not looked at.
    const Result r = Run(args);
    EXPECT_EQ(r.status, 0) << testing::PrintToString(args) << r.err;
    EXPECT_NE(r.out.find("\t0\t|мама|что|значит\tНичего."), std::string::npos)
        << testing::PrintToString(args) << r.out;
  }
  // "-" reads the base from standard input.
  for (const char* command : {"dump", "stats", "check"}) {
    const Result r = Run({command, "-"}, base);
    EXPECT_EQ(r.status, 0) << command << r.err;
    EXPECT_NE(r.out, "") << command;
  }
  EXPECT_EQ(Run({"why", "-", "мама"}, base).status, 0);
  const Result jsonl = Run({"dump", "--format=jsonl", P("base.rb")});
  ASSERT_EQ(jsonl.status, 0) << jsonl.err;
  // "-o -" writes the base to standard output.
  const Result built =
      Run({"build", "--format=jsonl", "-o", "-", "-"}, jsonl.out);
  EXPECT_EQ(built.status, 0) << built.err;
  EXPECT_EQ(built.out, base);
  // "-" must mean the stream here as well: a file of that name in the working folder would show
  // that it was taken as a path.
  EXPECT_FALSE(fs::exists("-"));
  // --version is obeyed even after a complete command: the output begins with the version line and
  // not with the dump.
  const Result version = Run({"dump", P("base.rb"), "--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_TRUE(version.out.starts_with("vaz-base ")) << version.out;
}

// The system's reasons in the tools' own Russian.
TEST_F(BaseToolTest, ErrorsGiveTheirReasonInRussian) {
  WriteFile(dir_.Path("pairs.tsv"), "как\tтак\n");
  // Import creates the output's missing folder itself, and under /proc that fails even for root,
  // so the test does not depend on who runs it.
  const Result r = Run({"import", P("pairs.tsv"), "-o", "/proc/nope/base.rb"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "vaz-base: /proc/nope/base.rb: не удалось создать папку "
            "/proc/nope: Нет такого файла или каталога\n");
}

// dump, stats and check keep to the limit a load keeps to (here the
// process's address space): a base of two-byte records, whose records take
// a hundred and fifty times its file, is refused with one message instead
// of running out of memory.
TEST_F(BaseToolTest, ReadingCommandsKeepToTheMemoryLimit) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's shadow memory does not fit an address-space limit";
#endif
  std::string plain;
  // 2 << 20 is 2,097,152 records of two bytes, a 4 MiB file. At a hundred and fifty times that,
  // the records would need about 600 MiB, well over the 256 MiB allowed below. A smaller count
  // could fit and the refusal would not come.
  for (int i = 0; i < (2 << 20); ++i) plain += "\x01\x0a";
  base_format::Scramble(plain);
  WriteFile(dir_.Path("pairs.rb"), plain);
  for (const char* command : {"dump", "stats", "check"}) {
    SCOPED_TRACE(command);
    // Empties the buffer before the fork, or the child would inherit pending text and might print
    // it a second time.
    std::fflush(stdout);
    // The limit is set in a child because it binds the whole process and, with the hard limit
    // lowered too, an ordinary user could not raise it again for the tests that follow.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const rlimit limit{rlim_t{256} << 20, rlim_t{256} << 20};
      // Exit code 10 means the limit could not be set, 11 that the command answered otherwise, 0
      // the expected refusal. The child leaves by _exit so that no destructors run: TempDir's
      // would delete the folder the parent still uses.
      if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(10);
      const Result r = Run({command, P("pairs.rb")});
      const bool refused =
          r.status == 1 && r.err == "vaz-base: " + P("pairs.rb") +
                                        ": не хватит памяти: база знаний не "
                                        "поместилась бы в ней\n";
      ::_exit(refused ? 0 : 11);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child that ran out of memory may be killed by a signal and then has no exit code, so this
    // is checked before the code is read.
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
}

// restore puts a numbered backup back and keeps the base it replaces as
// the newest backup; a missing backup or a bad number changes nothing.
TEST_F(BaseToolTest, RestorePutsTheBackupBackAndKeepsTheCurrentBase) {
  Save("base.rb", {{"|now", "", "", "", "", "|a"}});
  Save("base.rb.1", {{"|one", "", "", "", "", "|a"}});
  Save("base.rb.2",
       {{"|two", "", "", "", "", "|a"}, {"|2b", "", "", "", "", "|a"}});

  // Copy 2 becomes the base, the base becomes copy 1, and the old copy 1 moves to 2. Copy 3 does
  // not appear, which the first case of kBad relies on.
  const Result done = Run({"restore", P("base.rb"), "2"});
  EXPECT_EQ(done.status, 0) << done.err;
  EXPECT_NE(done.out.find("восстановлена копия 2 от "), std::string::npos)
      << done.out;
  EXPECT_NE(done.out.find("(фраз и выражений: 2)"), std::string::npos)
      << done.out;
  EXPECT_EQ(Records("base.rb").size(), 2u);
  EXPECT_EQ(Records("base.rb.1")[0].phrase, "|now");
  EXPECT_EQ(Records("base.rb.2")[0].phrase, "|one");

  struct Bad {
    std::vector<std::string> args;
    // A copy or base that does not exist gives 1. A number that is 0 or no number, a missing base
    // name and one argument too many give 2.
    int status;
  } const kBad[] = {
      {{"restore", P("base.rb"), "3"}, 1},
      {{"restore", P("other.rb")}, 1},
      {{"restore", P("base.rb"), "0"}, 2},
      {{"restore", P("base.rb"), "x"}, 2},
      {{"restore"}, 2},
      {{"restore", P("base.rb"), "1", "2"}, 2},
  };
  for (const Bad& bad : kBad) {
    const Result r = Run(bad.args);
    EXPECT_EQ(r.status, bad.status) << bad.args.back();
    EXPECT_NE(r.err, "") << bad.args.back();
  }
  EXPECT_EQ(Records("base.rb").size(), 2u);
  EXPECT_EQ(Records("base.rb.1")[0].phrase, "|now");
  // Without N: the newest.
  EXPECT_EQ(Run({"restore", P("base.rb")}).status, 0);
  // The base replaced by the first restore was the newest copy, so restoring without a number
  // undoes that step.
  EXPECT_EQ(Records("base.rb")[0].phrase, "|now");
}

TEST_F(BaseToolTest, BadUsageExitsTwoAndMissingFilesOne) {
  Save("base.rb", {{"|a", "", "", "", " x", "|b"}});
  // No command, an unknown one, too few or too many files, a bad or missing option value, and
  // options of other commands. base.rb exists and is sound, so status 2 can only come from the
  // arguments.
  const std::vector<std::vector<std::string>> usage = {
      {},
      {"frob", P("base.rb")},
      {"dump"},
      {"dump", P("base.rb"), P("base.rb")},
      {"dump", P("base.rb"), "--format", "xml"},
      {"dump", P("base.rb"), "-o", P("x.rb")},
      {"build", P("base.rb")},
      {"build", P("base.rb"), "-o"},
      {"import", P("base.rb"), "-o", P("x.rb"), "--pictures"},
      {"merge", P("base.rb")},
      {"why", P("base.rb"), "привет", "--depth", "11"},
      {"stats", P("base.rb"), "--bogus"},
  };
  for (const std::vector<std::string>& args : usage) {
    const Result r = Run(args);
    EXPECT_EQ(r.status, 2) << testing::PrintToString(args);
    EXPECT_NE(r.err.find("vaz-base --help"), std::string::npos);
  }
  // The arguments are right here and only the file is missing, so the status is 1 and the message
  // does not send the user to --help.
  for (const char* command : {"dump", "stats", "check"}) {
    const Result r = Run({command, P("none.rb")});
    EXPECT_EQ(r.status, 1) << command;
    EXPECT_EQ(r.err, "vaz-base: " + P("none.rb") + ": нет такого файла\n");
  }
  const Result help = Run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.out.starts_with("Использование: vaz-base КОМАНДА"));
}

}  // namespace
