// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/exchange_build.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/brain.h"
#include "exchange/exchange_log.h"
#include "storage/base_format.h"
#include "storage/brain_file.h"
#include "storage/update_merge.h"
#include "tests/support/ftp_server_process.h"
#include "tests/support/local_time.h"
#include "tests/support/record_print.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text.h"
#include "tests/support/unprivileged.h"

namespace fs = std::filesystem;

namespace {

TEST(ExportName, UserAndStampComeFromTheName) {
  // A valid name is a user, an underscore, twelve digits for day, month, year, hour, minute and
  // second, and ".rb": 150301143005 is 15 March 2001, 14:30:05. The user may be empty or contain
  // underscores, so the stamp is what follows the last one. Year 99 means 1999 and 26 means 2026.
  struct Case {
    const char* name;
    bool valid;
    const char* user;
    std::time_t stamp;
  };
  const Case cases[] = {
      {"neznamo_kto_150301143005.rb", true, "neznamo_kto",
       LocalTime(2001, 3, 15, 14, 30, 5)},
      {"_311299235959.rb", true, "", LocalTime(1999, 12, 31, 23, 59, 59)},
      {"vasya_010126000000.rb", true, "vasya", LocalTime(2026, 1, 1, 0, 0, 0)},
      {"vasya_150301143005.txt", false, "", 0},
      {"vasya150301143005.rb", false, "", 0},
      {"vasya_15030114300.rb", false, "", 0},
      {"vasya_1503011430x5.rb", false, "", 0},
      {"vasya_310201120000.rb", false, "", 0},  // 31 February
      {"vasya_150301250000.rb", false, "", 0},  // hour 25
      {"cumulative.rb", false, "", 0},
  };
  for (const Case& c : cases) {
    const auto parsed = ParseExportName(c.name);
    ASSERT_EQ(parsed.has_value(), c.valid) << c.name;
    // Names that are refused have no parsed value to look into.
    if (!c.valid) continue;
    EXPECT_EQ(parsed->user, c.user) << c.name;
    EXPECT_EQ(parsed->stamp, c.stamp) << c.name;
  }
}

std::vector<CPhraseRecord> RandomExport(std::mt19937& random) {
  std::vector<CPhraseRecord> records;
  const int count = 1 + static_cast<int>(random() % 6);
  for (int i = 0; i < count; ++i) {
    CPhraseRecord r;
    // Eight letters, with or without "|x", give just 16 different phrases, so records often meet
    // an earlier one with the same phrase, within an export or across exports.
    r.phrase = "|" + std::string(1, static_cast<char>('a' + random() % 8));
    if (random() % 3 == 0) r.phrase += "|x";
    r.context = random() % 2 ? "|c" : "";
    // About three authors in four have the leading blank, so both kinds reach the merge.
    r.author = (random() % 4 ? " u" : "u") + std::to_string(random() % 3);
    r.answers = "|" + std::to_string(random() % 100);
    records.push_back(r);
  }
  return records;
}

// The indexed build against the exchange's own merge: each export merged in
// turn into an empty memory, then every author without its leading blank.
TEST(UpdateBase, AgreesWithMergingEachExportInTurn) {
  std::mt19937 random(2026);
  TempDir dir;
  for (int round = 0; round < 50; ++round) {
    UpdateBase built;
    CBrain oracle;
    ExchangeLog log;
    const int exports = 1 + static_cast<int>(random() % 5);
    for (int e = 0; e < exports; ++e) {
      const std::vector<CPhraseRecord> records = RandomExport(random);
      built.Add(records);
      // MergeUpdateFile reads from disk, so the records given to Add are also written out, under
      // the same name each time.
      WriteBase(dir.Path("export.rb"), records);
      MergeUpdateFile(oracle, dir.Name("export.rb"), log, true);
    }
    for (int i = 0; i < oracle.recordCount; ++i) {
      FieldText& author = oracle.records[i].author;
      if (author.starts_with(' ')) author.RemovePrefix(1);
    }
    EXPECT_EQ(built.size(), static_cast<size_t>(oracle.recordCount));
    // Comparing encoded bytes checks the order of the records as well as their fields.
    EXPECT_EQ(
        built.TakeContent(),
        base_format::EncodeRecords(std::span<const CPhraseRecord>(
            oracle.records.data(), static_cast<size_t>(oracle.recordCount))));
  }
}

// Exactly when, in whole seconds: an offset from the clock's now would land
// a second late when the clock ticks between its two readings.
void SetModified(const fs::path& path, std::time_t when) {
  fs::last_write_time(path, fs::file_time_type::clock::from_sys(
                                std::chrono::system_clock::from_time_t(when)));
}

// Writes the time as in an export's name, in local time. The twelve digits and the closing null
// fit the 16 characters.
std::string Stamp(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char text[16];
  std::strftime(text, sizeof text, "%d%m%y%H%M%S", &local);
  return text;
}

// The default user starts with a blank, as in a record the uploader taught. A test that wants a
// file refused as no export passes a name without it.
CPhraseRecord Taught(const CString& phrase, const CString& answer,
                     const CString& user = " u") {
  return {phrase, "", "", "", user, answer};
}

class ExchangeBuildTest : public ::testing::Test {
 protected:
  // Rejected is not created here, so the build has to make it when it first sets a file aside.
  // With settleSeconds at 0, a file that has just arrived is taken at once.
  void SetUp() override {
    fs::create_directories(Upload());
    fs::create_directories(Download());
    options_.upload = Upload();
    options_.download = Download();
    options_.rejected = dir_.Path("Rejected");
    options_.now = now_;
    options_.settleSeconds = 0;
  }
  fs::path Upload() const { return dir_.Path("Upload"); }
  fs::path Download() const { return dir_.Path("Download"); }

  // An export of records made ageHours ago by user, arrived at once.
  std::string Export(const std::string& user, double ageHours,
                     const std::vector<CPhraseRecord>& records) {
    const std::time_t when = now_ - static_cast<std::time_t>(ageHours * 3600);
    const std::string name = user + "_" + Stamp(when) + ".rb";
    WriteBase(Upload() / name, records);
    // The modification time agrees with the stamp in the name; a test that needs them to differ
    // sets it again afterwards.
    SetModified(Upload() / name, when);
    return name;
  }

  std::string Build(int status = 0) {
    std::ostringstream log;
    EXPECT_EQ(BuildExchange(options_, log, log), status) << log.str();
    return log.str();
  }

  // The build in the account folder itself, as the program runs it.
  void InAccount() {
    options_.folder = dir_.Path("");
    options_.upload = "Upload";
    options_.download = "Download";
    options_.rejected = "Rejected";
  }

  // An update that is not there holds no record.
  std::vector<CString> Phrases(const std::string& update) {
    std::vector<CString> phrases;
    if (!fs::exists(Download() / update)) return phrases;
    EXPECT_NE(fs::file_size(Download() / update), 0u) << update;
    CBrain brain;
    EXPECT_TRUE(LoadFromFile(brain, (Download() / update).string()));
    for (int i = 0; i < brain.recordCount; ++i) {
      phrases.push_back(brain.records[i].phrase.str());
      EXPECT_FALSE(brain.records[i].author.starts_with(' ')) << update;
    }
    return phrases;
  }

  TempDir dir_;
  std::time_t now_ = std::time(nullptr);
  ExchangeBuildOptions options_;
};

TEST_F(ExchangeBuildTest, DayWeekAndAllOldestExportFirst) {
  // The three exports are 30 days, 3 days and 2 hours old. Their phrases overlap, so the order of
  // merging shows in the results.
  Export("old", 24 * 30, {Taught("|a", "|old"), Taught("|z", "|1")});
  Export("week", 24 * 3, {Taught("|a", "|week"), Taught("|b", "|1")});
  Export("day", 2, {Taught("|b", "|day"), Taught("|c", "|1")});
  // A clock far ahead: the export counts from its arrival, an hour ago.
  const std::string ahead = "ahead_" + Stamp(now_ + 5 * 24 * 3600) + ".rb";
  WriteBase(Upload() / ahead, {Taught("|d", "|1")});
  SetModified(Upload() / ahead, now_ - 3600);

  const std::string log = Build();
  // The export from 2 hours ago comes before the one that arrived an hour ago, hence "|d" last.
  EXPECT_EQ(Phrases("daily.rb"), (std::vector<CString>{"|b", "|c", "|d"}));
  EXPECT_EQ(Phrases("weekly.rb"),
            (std::vector<CString>{"|a", "|b", "|c", "|d"}));
  // A phrase met again keeps its first place: "|a" and "|z" come from the oldest export, then "|b"
  // from the next, although newer files repeat "|a" and "|b".
  EXPECT_EQ(Phrases("cumulative.rb"),
            (std::vector<CString>{"|a", "|z", "|b", "|c", "|d"}));
  CBrain weekly;
  ASSERT_TRUE(LoadFromFile(weekly, (Download() / "weekly.rb").string()));
  // The month-old answer "|old" lies outside the week, so the answer is that of the 3-day-old
  // export.
  EXPECT_EQ(weekly.records[0].answers, "|week");
  EXPECT_EQ(weekly.records[0].author, "u");
  EXPECT_NE(log.find("Выгрузок: 4, отложено: 0"), std::string::npos) << log;
}

TEST_F(ExchangeBuildTest, BadUploadsAreSetAsideAndReported) {
  Export("good", 1, {Taught("|a", "|1")});
  // The author has no leading blank, so the file looks like a whole base and not like a user's own
  // export.
  const std::string foreign =
      Export("whole_base", 1, {Taught("|b", "|1", "Петя")});
  const std::string damaged = Export("cut", 1, {Taught("|c", "|1")});
  const std::string bytes = ReadFile(Upload() / damaged);
  // The two bytes cut off are the answer "|1", which leaves a record without one.
  WriteFile(Upload() / damaged, bytes.substr(0, bytes.size() - 2));
  WriteFile(Upload() / "notes.txt", "hello");
  // Arrived at the build's time, whatever second the clock has reached.
  SetModified(Upload() / damaged, now_);
  SetModified(Upload() / "notes.txt", now_);
  // Still arriving under an FTP server's hidden name: left alone.
  WriteFile(Upload() / ".pureftpd-upload.5f.rb", "x");

  const std::string log = Build();
  EXPECT_EQ(Phrases("cumulative.rb"), std::vector<CString>{"|a"});
  for (const std::string& name : {foreign, damaged, std::string("notes.txt")}) {
    EXPECT_FALSE(fs::exists(Upload() / name)) << name;
    EXPECT_TRUE(fs::exists(dir_.Path("Rejected") / name)) << name;
    EXPECT_NE(log.find("Отложен " + name + ": "), std::string::npos) << log;
  }
  EXPECT_NE(log.find(foreign + ": не выгрузка"), std::string::npos) << log;
  EXPECT_NE(log.find(damaged + ": повреждён"), std::string::npos) << log;
  EXPECT_TRUE(fs::exists(Upload() / ".pureftpd-upload.5f.rb"));
  // The hidden file is counted neither as an export nor as set aside.
  EXPECT_NE(log.find("Выгрузок: 1, отложено: 3"), std::string::npos) << log;

  // A second bad file of the same name does not replace the first.
  WriteFile(Upload() / "notes.txt", "again");
  SetModified(Upload() / "notes.txt", now_);
  Build();
  EXPECT_EQ(ReadFile(dir_.Path("Rejected") / "notes.txt"), "hello");
  // The name was taken in Rejected, so the newcomer gets ".1" added.
  EXPECT_EQ(ReadFile(dir_.Path("Rejected") / "notes.txt.1"), "again");
}

TEST_F(ExchangeBuildTest, ASecondRunChangesNothing) {
  Export("a", 30, {Taught("|a", "|1")});
  Build();
  // With nothing in the last day there is no daily.rb.
  EXPECT_FALSE(fs::exists(Download() / "daily.rb"));
  std::vector<std::pair<std::string, fs::file_time_type>> before;
  for (const char* name : {"weekly.rb", "cumulative.rb"}) {
    SetModified(Download() / name, now_ - 100);
    before.emplace_back(ReadFile(Download() / name),
                        fs::last_write_time(Download() / name));
  }

  const std::string log = Build();
  EXPECT_FALSE(fs::exists(Download() / "daily.rb"));
  int i = 0;
  for (const char* name : {"weekly.rb", "cumulative.rb"}) {
    EXPECT_EQ(ReadFile(Download() / name), before[i].first) << name;
    EXPECT_EQ(fs::last_write_time(Download() / name), before[i].second) << name;
    EXPECT_NE(log.find(std::string(name) + ": без изменений"),
              std::string::npos);
    ++i;
  }
  // No temporary file is left beside them.
  EXPECT_EQ(std::distance(fs::directory_iterator(Download()), {}), 2);
}

TEST_F(ExchangeBuildTest, AnUploadStillArrivingWaitsForTheNextRun) {
  options_.settleSeconds = 60;
  const std::string fresh = Export("fresh", 0, {Taught("|a", "|1")});
  // Five seconds is less than the 60 it must rest, so the first build leaves the file alone and
  // writes an empty cumulative.rb.
  SetModified(Upload() / fresh, now_ - 5);
  std::string log = Build();
  EXPECT_NE(log.find("ещё принимаются: 1"), std::string::npos) << log;
  EXPECT_TRUE(Phrases("cumulative.rb").empty());
  // The build's time moves on instead of the test waiting: the file is now 125 seconds old and is
  // taken.
  options_.now = now_ + 120;
  Build();
  EXPECT_EQ(Phrases("cumulative.rb"), std::vector<CString>{"|a"});
}

TEST_F(ExchangeBuildTest, AnUploadOverTheLimitsIsSetAsideAndTheBuildGoesOn) {
  options_.maxUploadBytes = 4096;
  Export("small", 2, {Taught("|a", "|1")});
  const std::string large =
      Export("large", 1, {Taught("|b", "|" + std::string(5000, 'x'))});
  // Fits the size limit, but not the memory left for the bases.
  std::vector<CPhraseRecord> many;
  for (int i = 0; i < 60; ++i) {
    many.push_back(
        Taught("|w" + std::to_string(i), "|" + std::string(60, 'y')));
  }
  const std::string wide = Export("wide", 0.5, many);
  options_.memoryBytes = 4000;

  const std::string log = Build();
  EXPECT_NE(log.find("Отложен " + large + ": больше 4096 байт"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("Отложен " + wide + ": не помещается в память сборки"),
            std::string::npos)
      << log;
  EXPECT_TRUE(fs::exists(dir_.Path("Rejected") / large));
  // Nothing of the refused upload stays in the bases.
  for (const char* update : {"daily.rb", "weekly.rb", "cumulative.rb"}) {
    EXPECT_EQ(Phrases(update), std::vector<CString>{"|a"}) << update;
  }
}

#if !defined(__SANITIZE_ADDRESS__)
// A record larger than what is left of the address space: reading it fails
// to allocate, the upload is set aside, the next one is still merged.
TEST_F(ExchangeBuildTest, RunningOutOfMemoryOnAnUploadSetsItAside) {
  const std::string huge =
      Export("huge", 2, {Taught("|a", "|" + std::string(96 << 20, 'x'))});
  Export("after", 1, {Taught("|b", "|1")});
  const std::string failure = RunInChild([&]() -> std::string {
    // What the process uses now, read from the kernel, plus room for two
    // copies of the record but not the five its reading would take.
    std::string statm = ReadFile("/proc/self/statm");
    const rlim_t pages = std::stoull(statm);
    const rlim_t limit = pages * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) +
                         (rlim_t{256} << 20);
    const rlimit bound{limit, limit};
    if (::setrlimit(RLIMIT_AS, &bound) != 0) return "setrlimit failed";
    std::ostringstream log;
    if (BuildExchange(options_, log, log) != 0)
      return "build failed: " + log.str();
    if (log.str().find("Отложен " + huge + ": не хватило памяти") ==
        std::string::npos) {
      return "not set aside: " + log.str();
    }
    return "";
  });
  EXPECT_EQ(failure, "");
  EXPECT_EQ(Phrases("cumulative.rb"), std::vector<CString>{"|b"});
}
#endif

// A link where one of the build's own files or folders belongs, planted by
// whoever owns the account folder: the build never writes or moves anything
// through it, says so and ends with status 1.
TEST_F(ExchangeBuildTest, ALinkInPlaceOfTheBuildsOwnIsRefused) {
  struct Case {
    const char* linked;  // in the account folder
    bool folder;         // the link stands for a folder
  };
  const Case cases[] = {
      {"Download/daily.rb", false},
      {"Download/cumulative.rb", false},
      {"Rejected", true},
      {"Download", true},
      {"Upload", true},
  };
  for (const Case& c : cases) {
    TempDir account;
    TempDir outside;
    fs::create_directories(account.Path("Upload"));
    fs::create_directories(account.Path("Download"));
    const std::time_t when = now_ - 3600;
    const std::string good = "u_" + Stamp(when) + ".rb";
    WriteBase(account.Path("Upload") / good, {Taught("|a", "|1")});
    SetModified(account.Path("Upload") / good, when);
    WriteFile(account.Path("Upload") / "bad.txt", "x");
    SetModified(account.Path("Upload") / "bad.txt", when);
    WriteFile(outside.Path("secret"), "root's own");
    const fs::perms kOwnerOnly = fs::perms::owner_read | fs::perms::owner_write;
    fs::permissions(outside.Path("secret"), kOwnerOnly);
    if (c.folder) {
      fs::remove_all(account.Path(c.linked));
      fs::create_directory_symlink(outside.Path(""), account.Path(c.linked));
    } else {
      fs::create_symlink(outside.Path("secret"), account.Path(c.linked));
    }
    options_.folder = account.Path("");
    options_.upload = "Upload";
    options_.download = "Download";
    options_.rejected = "Rejected";

    std::ostringstream log;
    EXPECT_EQ(BuildExchange(options_, log, log), 1) << c.linked << log.str();
    EXPECT_NE(log.str().find("символическая ссылка"), std::string::npos)
        << c.linked << ": " << log.str();
    EXPECT_EQ(ReadFile(outside.Path("secret")), "root's own") << c.linked;
    EXPECT_EQ(fs::status(outside.Path("secret")).permissions() & fs::perms::all,
              kOwnerOnly)
        << c.linked;
    // Nothing was moved, made or left out there.
    EXPECT_EQ(std::distance(fs::directory_iterator(outside.Path("")), {}), 1)
        << c.linked;
  }
}

// Left in Upload, a bad file would be refused again on every run without
// anyone being told: that is a failure of the build.
TEST_F(ExchangeBuildTest, AnUploadThatCannotBeSetAsideFailsTheBuild) {
  InAccount();
  Export("good", 1, {Taught("|a", "|1")});
  WriteFile(Upload() / "notes.txt", "x");
  SetModified(Upload() / "notes.txt", now_);
  WriteFile(dir_.Path("Rejected"), "a file where the folder belongs");
  const std::string log = Build(1);
  EXPECT_NE(log.find("Не удалось отложить notes.txt"), std::string::npos)
      << log;
  EXPECT_TRUE(fs::exists(Upload() / "notes.txt"));
  // The good upload is still published.
  EXPECT_EQ(Phrases("cumulative.rb"), std::vector<CString>{"|a"});
}

TEST_F(ExchangeBuildTest, WhatIsNoUploadIsSetAsideOnceAndNamesArePrintable) {
  InAccount();
  Export("good", 1, {Taught("|a", "|1")});
  fs::create_directory(Upload() / "folder");
  fs::create_symlink("/etc/passwd", Upload() / "link_020101000000.rb");
  WriteFile(Upload() / ".in-progress.rb", "x");
  WriteFile(Upload() / ".pureftpd-upload.1.rb", "cut off");
  SetModified(Upload() / ".pureftpd-upload.1.rb", now_ - 2 * 24 * 3600);
  // A name that would put a line of its own into the keeper's journal.
  const std::string injected = "a\nОтложен cumulative.rb: x\r.rb";
  WriteFile(Upload() / injected, "x");
  SetModified(Upload() / injected, now_);

  const std::string log = Build();
  EXPECT_NE(log.find("Отложен folder: папка"), std::string::npos) << log;
  EXPECT_NE(log.find("Отложен link_020101000000.rb: символическая ссылка"),
            std::string::npos)
      << log;
  EXPECT_TRUE(fs::is_symlink(dir_.Path("Rejected") / "link_020101000000.rb"));
  EXPECT_NE(log.find("Ещё принимается (скрытое имя): .in-progress.rb"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("Отложен .pureftpd-upload.1.rb: скрытый файл не менялся"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("Отложен a\\x0AОтложен cumulative.rb: x\\x0D.rb: "),
            std::string::npos)
      << log;
  std::istringstream lines(log);
  int lineCount = 0;
  for (std::string line; std::getline(lines, line);) {
    ++lineCount;
    EXPECT_FALSE(line.starts_with("Отложен cumulative.rb")) << log;
  }
  EXPECT_EQ(Phrases("cumulative.rb"), std::vector<CString>{"|a"});

  // Set aside, they are not reported again.
  const std::string again = Build();
  EXPECT_EQ(again.find("Отложен"), std::string::npos) << again;
}

// An update with no record is never published as an empty file, which
// every client would merge as one empty record.
TEST_F(ExchangeBuildTest, AnEmptyUpdateKeepsTheEarlierFileOrMakesNone) {
  Export("yesterday", 30, {Taught("|a", "|1")});
  WriteFile(Download() / "daily.rb", "");  // from an earlier version
  std::string log = Build();
  EXPECT_FALSE(fs::exists(Download() / "daily.rb")) << log;

  options_.now = now_ - 2 * 24 * 3600;  // as if built before, in its day
  Export("then", 24 * 2 + 1, {Taught("|t", "|1")});
  Build();
  EXPECT_EQ(Phrases("daily.rb"), std::vector<CString>{"|t"});
  options_.now = now_;
  log = Build();
  EXPECT_NE(log.find("daily.rb: за срок нет выгрузок, оставлен прежний"),
            std::string::npos)
      << log;
  EXPECT_EQ(Phrases("daily.rb"), std::vector<CString>{"|t"});
}

TEST_F(ExchangeBuildTest, MissingFoldersAreAnError) {
  options_.download = dir_.Path("nowhere");
  std::ostringstream log;
  EXPECT_EQ(BuildExchange(options_, log, log), 1);
  EXPECT_NE(log.str().find("nowhere"), std::string::npos);
}

}  // namespace
