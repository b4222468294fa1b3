#include "tools/base_tool.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include <filesystem>
#include <random>
#include <sstream>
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

namespace fs = std::filesystem;

namespace {

struct Result {
  int status;
  std::string out;
  std::string err;
};

class BaseToolTest : public ::testing::Test {
 protected:
  Result Run(std::vector<std::string> args) {
    std::ostringstream out;
    std::ostringstream err;
    const int status = RunBaseTool(args, out, err);
    return {status, out.str(), err.str()};
  }
  std::string P(const std::string& name) const {
    return dir_.Path(name).string();
  }

  void Save(const std::string& name,
            const std::vector<CPhraseRecord>& records) {
    CBrain brain;
    for (const CPhraseRecord& record : records) brain.AppendRecord(record);
    SaveToFile(brain, P(name));
  }
  std::vector<CPhraseRecord> Records(const std::string& name) {
    CBrain brain;
    EXPECT_TRUE(LoadFromFile(brain, P(name))) << name;
    return {brain.records.begin(), brain.records.begin() + brain.recordCount};
  }

  TempDir dir_;
};

// Records as the program writes them: any text without marks or "|" where a
// field cannot hold one, a phrase and an answer in every record.
std::vector<CPhraseRecord> RandomBase(std::mt19937& random, int count) {
  const std::string letters =
      W("абвгдеёжзийклмнопрстуфхцчшщъыьэюяАБВЯabcXYZ09 .,!?\\\"\t\x7f\x98\x0e");
  auto text = [&](size_t most) {
    std::string s;
    const size_t n = random() % (most + 1);
    for (size_t i = 0; i < n; ++i) s += letters[random() % letters.size()];
    return s;
  };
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
    if (random() % 3 == 0) {
      CString picture(609, '0');
      for (char& c : picture) c = random() % 2 ? '1' : '0';
      r.picture = picture;
    }
    r.author = random() % 2 ? " " + text(8) : text(8);
    r.answers = list(3, true);
    records.push_back(r);
  }
  return records;
}

TEST_F(BaseToolTest, DumpThenBuildGivesTheSameBytes) {
  std::mt19937 random(14);
  for (int round = 0; round < 20; ++round) {
    Save("base.rb", RandomBase(random, 1 + round % 7));
    for (const char* format : {"tsv", "jsonl"}) {
      std::vector<std::string> dump = {"dump", P("base.rb"), "--format",
                                       format};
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
  WriteFile(dir_.Path("in.tsv"), "|a\t\t\t\t\t|b\n|c\t\t\t\n");
  const Result r = Run({"build", P("in.tsv"), "-o", P("out.rb")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "vaz-base: " + P("in.tsv") + ":2: нужно 6 полей через табуляцию\n");
  EXPECT_FALSE(fs::exists(dir_.Path("out.rb")));
}

// The oracle is the program itself: a user types the question, the bot asks
// for an answer, the user types the answer.
TEST_F(BaseToolTest, ImportTeachesEachPairAsTheTurnLearnsIt) {
  const std::vector<std::pair<std::string, std::string>> pairs = {
      {"как дела", "хорошо"},
      {"  ЁЛКА,  зелёная!!", ".точка в начале ответа уходит"},
      {"Привет|Здравствуй", "Привет, _NAME_!|Здравствуй."},
      {"много " + std::string(2000, 'x'), "ответ"},
      {"вопрос", std::string(1500, 'y') + " ответ"},
  };
  std::string tsv;
  for (const auto& [question, answer] : pairs)
    tsv += question + "\t" + answer + "\r\n";
  WriteFile(dir_.Path("pairs.tsv"), tsv);

  const Result r =
      Run({"import", P("pairs.tsv"), "-o", P("base.rb"), "--user", "Вася"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "Изучено пар: 5, пропущено: 0\n");

  std::vector<CPhraseRecord> expected;
  for (const auto& [question, answer] : pairs) {
    FakeWindow window;
    MainWindowLogic logic(&window);
    logic.settings.UserName = W("Вася");
    logic.ApplyStartSettings(0);
    for (const std::string& typed : {question, answer}) {
      window.field = W(typed);
      logic.OnEnter();
    }
    ASSERT_EQ(logic.brain.GetRecordCount(), 1) << question;
    expected.push_back(logic.brain.records[0]);
  }
  EXPECT_EQ(Records("base.rb"), expected);

  // A second import adds to the base.
  WriteFile(dir_.Path("more.tsv"), "ещё\tраз\n");
  ASSERT_EQ(Run({"import", P("more.tsv"), "-o", P("base.rb")}).status, 0);
  EXPECT_EQ(Records("base.rb").size(), 6u);
  EXPECT_EQ(Records("base.rb").back().author, W(" Незнамо кто"));
}

TEST_F(BaseToolTest, ImportSkipsWhatTheProgramRefusesAndStopsAtBadLines) {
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

  for (const std::string bad :
       {"вопрос без ответа\n", "a\tb\tc\n", "\xff\tb\n"}) {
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
  for (const char* update : {"u1.rb", "u2.rb", "missing.rb"}) {
    MergeUpdateFile(oracle, P(update), log, false);
  }

  const Result r =
      Run({"merge", P("base.rb"), P("u1.rb"), P("u2.rb"), P("missing.rb")});
  EXPECT_EQ(r.status, 1);  // one update could not be read
  std::string lines;
  for (const CString& line : log.Lines()) lines += U(line) + "\n";
  EXPECT_EQ(r.err, lines);
  EXPECT_EQ(
      Records("base.rb"),
      std::vector<CPhraseRecord>(oracle.records.begin(),
                                 oracle.records.begin() + oracle.recordCount));
  EXPECT_EQ(Records("base.rb")[0].author, W("Вася"));
  EXPECT_TRUE(fs::exists(dir_.Path("u1.rb")));
  EXPECT_TRUE(fs::exists(dir_.Path("u2.rb")));

  EXPECT_EQ(Run({"merge", P("base.rb"), P("u1.rb")}).status, 0);
}

TEST_F(BaseToolTest, StatsCountsRecordsWordsPicturesAndAuthors) {
  const CString picture(609, '1');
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
      for (int n = 0; n < 1 + static_cast<int>(random() % 3); ++n) {
        r.phrase += W("|" + words[random() % words.size()]);
      }
      if (random() % 2) r.context = W("|" + words[random() % words.size()]);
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
    brain.recentInputs[9] = NormalizeInput(W(context));
    const CString reply = brain.Answer(NormalizeInput(W(input)));
    if (brain.chosenIndex < 0) {
      EXPECT_NE(r.out.find("Ни одна запись не подходит"), std::string::npos)
          << r.out;
      continue;
    }
    const size_t first = r.out.find('\n', r.out.find("ответ\n")) + 1;
    const std::string line =
        r.out.substr(first, r.out.find('\n', first) - first);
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
  EXPECT_EQ(Run({"stats", P("base.rb"), "--forms"}).status, 2);
}

TEST_F(BaseToolTest, CheckExitsOneWithWhereTheFileIsDamaged) {
  Save("base.rb",
       {{"|a", "", "", "", " x", "|b"}, {"|c", "", "", "", " x", "|d"}});
  Result r = Run({"check", P("base.rb")});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, P("base.rb") + ": цела, записей: 2\n");

  std::string bytes = ReadFile(dir_.Path("base.rb"));
  WriteFile(dir_.Path("cut.rb"), bytes.substr(0, bytes.size() - 2));
  r = Run({"check", P("cut.rb")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "vaz-base: " + P("cut.rb") +
                       ": повреждена: байт 7, запись 1: запись без ответа\n");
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
  for (int i = 0; i < (2 << 20); ++i) plain += "\x01\x0a";
  base_format::Scramble(plain);
  WriteFile(dir_.Path("pairs.rb"), plain);
  for (const char* command : {"dump", "stats", "check"}) {
    SCOPED_TRACE(command);
    std::fflush(stdout);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const rlimit limit{rlim_t{256} << 20, rlim_t{256} << 20};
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
  EXPECT_EQ(Records("base.rb")[0].phrase, "|now");
}

TEST_F(BaseToolTest, BadUsageExitsTwoAndMissingFilesOne) {
  Save("base.rb", {{"|a", "", "", "", " x", "|b"}});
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
