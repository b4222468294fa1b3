// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/app_settings.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "settings/ini_file.h"
#include "settings/paths.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text.h"
#include "tests/support/unprivileged.h"

namespace {

// Checks the settings against real profile files in a temporary folder, then the day arithmetic
// that decides when an update is due. Each test starts with its own folder and no profile; it
// writes one, loads it, and often saves and loads again through a fresh object, so that nothing
// passes except by way of the file. LoadFrom gives 1 when the profile names a base file and 0 when
// the first-run values apply. IniFile serves as the second witness, showing which keys a save
// really wrote.
class AppSettingsTest : public ::testing::Test {
 protected:
  CAppSettings LoadText(const std::string& text, int expectedResult) {
    WriteFile(profile_, text);
    CAppSettings settings;
    // EXPECT and not ASSERT: a fatal assertion can stand only in a function returning void.
    EXPECT_EQ(settings.LoadFrom(profile_), expectedResult);
    return settings;
  }

  TempDir dir_;
  // Built from dir_, so it must stay declared after it.
  std::filesystem::path profile_ = dir_.path() / "vaz.INI";
};

// The values set when no usable base name is found. ShowStartDialog is left out because an
// otherwise ignored profile can still decide it.
void ExpectFirstRunValues(const CAppSettings& s) {
  EXPECT_EQ(s.BaseFile, "zodOrad.rb");
  EXPECT_EQ(s.ChatFile, "varAzud.txt");
  EXPECT_EQ(U(s.UserName), "Незнамо кто");
  EXPECT_EQ(s.SaveBase, 1);
  EXPECT_EQ(s.SaveChat, 1);
  EXPECT_EQ(s.Context, 2);
  EXPECT_EQ(s.FinalUpdate, 0);
  EXPECT_EQ(s.AutoUpdatePeriod, 2);
}

TEST_F(AppSettingsTest, AbsentEmptyOrUnreadableProfileIsAFirstRun) {
  std::filesystem::create_directory(dir_.path() / "dir.INI");
  for (const auto& path :
       {dir_.path() / "absent.INI", dir_.path() / "dir.INI"}) {
    CAppSettings s;
    EXPECT_EQ(s.LoadFrom(path), 0) << path;
    ExpectFirstRunValues(s);
    EXPECT_EQ(s.ShowStartDialog, 1);
    EXPECT_EQ(s.WebSite, kDefaultWebSite);
    EXPECT_EQ(s.ExchangePassword, kDefaultExchangePassword);
  }
  CAppSettings s = LoadText("", 0);
  ExpectFirstRunValues(s);
  // Due on any day after the turn of a century's first day.
  EXPECT_TRUE(IsUpdateDue(s, DayNumber(2024, 5, 17)));
  // FinalUpdate is 0 and the period 2, which asks for two days: 2 January 2000 is day number 2 and
  // is due, 1 January is 1 and is not.
  EXPECT_TRUE(IsUpdateDue(s, DayNumber(2000, 1, 2)));
  EXPECT_FALSE(IsUpdateDue(s, DayNumber(2000, 1, 1)));
}

TEST_F(AppSettingsTest, EmptyBaseFileIsAFirstRunButKeepsTheDialogFlag) {
  // UserName and Context are present yet dropped, since the empty BaseFile alone makes this a
  // first run. ViewStartDialog=1 is still read, and negated to 0.
  CAppSettings s = LoadText(
      "[Main]\nBaseFile=\nUserName=Kept?\nContext=7\nViewStartDialog=1\n", 0);
  ExpectFirstRunValues(s);
  EXPECT_EQ(s.ShowStartDialog, 0);
}

TEST_F(AppSettingsTest, OnlyBaseFileGivesTheMissingKeyValues) {
  // Once BaseFile is there, a missing key reads as zero or empty and not as its first-run value:
  // Context is 0 here, not 2, and SaveBase 0, not 1.
  CAppSettings s = LoadText("[Main]\nBaseFile=my.rb\n", 1);
  EXPECT_EQ(s.BaseFile, "my.rb");
  EXPECT_EQ(s.ChatFile, "");
  EXPECT_EQ(s.UserName, "");
  EXPECT_EQ(s.SaveBase, 0);
  EXPECT_EQ(s.SaveChat, 0);
  EXPECT_EQ(s.Context, 0);
  EXPECT_EQ(s.FinalUpdate, 0);
  EXPECT_EQ(s.AutoUpdatePeriod, 0);
  EXPECT_EQ(s.ShowStartDialog, 1);
  // Period 0 is never due, however many days have passed.
  EXPECT_FALSE(IsUpdateDue(s, DayNumber(2024, 5, 17)));
}

// Context is held within 0..10, so 25 becomes 10 and -4 becomes 0. The file's key says the
// opposite of the field, and a value of 2 counts as set just as 1 does.
TEST_F(AppSettingsTest, ContextIsClampedAndViewStartDialogNegated) {
  struct Case {
    const char* lines;
    int32_t context;
    int32_t showStart;
  } cases[] = {
      {"Context=25\n", 10, 1},
      {"Context=-4\n", 0, 1},
      {"Context=10\nViewStartDialog=0\n", 10, 1},
      {"Context=3\nViewStartDialog=1\n", 3, 0},
      {"ViewStartDialog=2\n", 0, 0},
  };
  for (const Case& c : cases) {
    CAppSettings s =
        LoadText(std::string("[Main]\nBaseFile=b\n") + c.lines, 1);
    EXPECT_EQ(s.Context, c.context) << c.lines;
    EXPECT_EQ(s.ShowStartDialog, c.showStart) << c.lines;
  }
}

TEST_F(AppSettingsTest, SaveWritesAllKeysInOrderAndLoadReadsThemBack) {
  CAppSettings s;
  s.BaseFile = W("базы/моя.rb");
  s.ChatFile = "chat.txt";
  s.UserName = W("Вася Ёжиков");
  s.SaveBase = 1;
  s.SaveChat = 0;
  s.Context = 5;
  s.ShowStartDialog = 1;
  s.FinalUpdate = 8905;
  s.AutoUpdatePeriod = 3;
  EXPECT_TRUE(s.SaveTo(profile_));

  // The file did not exist before, so its whole text is known. ShowStartDialog is 1 and is
  // therefore written as ViewStartDialog=0.
  EXPECT_EQ(ReadFile(profile_),
            "[Main]\nBaseFile=" + W("базы/моя.rb") +
                "\nChatFile=chat.txt\nUserName=" + W("Вася Ёжиков") +
                "\nSaveBase=1\nSaveChat=0\nContext=5\nViewStartDialog=0\n"
                "FinalUpdate=8905\nAutoUpdatePeriod=3\n");
  struct stat info {};
  ASSERT_EQ(::stat(profile_.c_str(), &info), 0);
  // Only the owner may read or write the profile.
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  CAppSettings back;
  ASSERT_EQ(back.LoadFrom(profile_), 1);
  EXPECT_EQ(back.BaseFile, s.BaseFile);
  EXPECT_EQ(back.ChatFile, s.ChatFile);
  EXPECT_EQ(U(back.UserName), "Вася Ёжиков");
  EXPECT_EQ(back.SaveBase, 1);
  EXPECT_EQ(back.SaveChat, 0);
  EXPECT_EQ(back.Context, 5);
  EXPECT_EQ(back.ShowStartDialog, 1);
  EXPECT_EQ(back.FinalUpdate, 8905);
  EXPECT_EQ(back.AutoUpdatePeriod, 3);

  back.ShowStartDialog = 0;
  back.SaveTo(profile_);
  IniFile ini;
  ASSERT_TRUE(ini.Load(profile_));
  // The other direction of the negation. The fallback -1 tells a missing key from a stored 0.
  EXPECT_EQ(ini.GetInt("Main", "ViewStartDialog", -1), 1);
}

TEST_F(AppSettingsTest, SaveKeepsTheRestOfTheFile) {
  const std::string rest =
      "; hand-written\n[Window]\nX=10\n\n[Exchange]\nHost=127.0.0.1:2121\n";
  WriteFile(profile_, rest + "[Main]\nBaseFile=a.rb\nLegacy=yes\n");
  CAppSettings s;
  ASSERT_EQ(s.LoadFrom(profile_), 1);
  EXPECT_EQ(s.ExchangeHost, "127.0.0.1:2121");
  EXPECT_EQ(s.ExchangeAccount, kDefaultExchangeAccount);
  s.BaseFile = "b.rb";
  s.SaveTo(profile_);

  const std::string text = ReadFile(profile_);
  // rfind from position 0 can match only at the very start, so this says the text begins with the
  // old lines, comment and blank line included.
  EXPECT_EQ(text.rfind(rest, 0), 0u) << text;
  // Loaded once, after the first save, and not refreshed: the later checks that a key is absent
  // from ini speak of that save.
  IniFile ini;
  ASSERT_TRUE(ini.Load(profile_));
  EXPECT_EQ(ini.GetString("Main", "Legacy"), "yes");
  EXPECT_EQ(ini.GetString("Main", "BaseFile"), "b.rb");
  // Defaults nobody set stay out of the file; changed ones go in.
  EXPECT_EQ(ini.GetString("Exchange", "Password"), std::nullopt);
  s.AuthorMail = "me@example.org";
  s.SaveTo(profile_);
  CAppSettings back;
  back.LoadFrom(profile_);
  EXPECT_EQ(back.AuthorMail, "me@example.org");
  EXPECT_EQ(back.ExchangeHost, "127.0.0.1:2121");
  // The session's mode and TLS keys go in only once chosen.
  EXPECT_EQ(ini.GetString("Exchange", "ActiveMode"), std::nullopt);
  EXPECT_EQ(back.ExchangeActiveMode, 0);
  // From here each object loads what the one before it saved, then sets further options, so a
  // value seen at the end has come through every save between.
  back.ExchangeActiveMode = 1;
  back.ExchangeRequireTls = 1;
  back.ExchangeTlsCaFile = "/etc/vaz/ca.pem";
  back.SaveTo(profile_);
  CAppSettings again;
  again.LoadFrom(profile_);
  EXPECT_EQ(again.ExchangeActiveMode, 1);
  EXPECT_EQ(again.ExchangeRequireTls, 1);
  EXPECT_EQ(again.ExchangeTlsCaFile, "/etc/vaz/ca.pem");
  // So does the word forms option, in section "Main".
  EXPECT_EQ(ini.GetString("Main", "WordForms"), std::nullopt);
  EXPECT_EQ(again.WordForms, 0);
  again.WordForms = 1;
  again.SaveTo(profile_);
  CAppSettings forms;
  forms.LoadFrom(profile_);
  EXPECT_EQ(forms.WordForms, 1);
}

TEST_F(AppSettingsTest, TheUpdateFilterAndReviewStartOffAndComeBack) {
  WriteFile(profile_, "[Main]\nBaseFile=a.rb\n");
  CAppSettings s;
  s.LoadFrom(profile_);
  EXPECT_EQ(s.FilterAuthors, "");
  EXPECT_EQ(s.FilterWords, "");
  EXPECT_EQ(s.ReviewUpdates, 0);
  s.SaveTo(profile_);
  // Nothing set, nothing written.
  EXPECT_EQ(ReadFile(profile_).find("Filter"), std::string::npos);

  s.FilterAuthors = Utf8ToCp1251("Спамер|Вася");
  s.FilterWords = Utf8ToCp1251("реклама");
  s.ReviewUpdates = 1;
  s.SaveTo(profile_);
  IniFile ini;
  ASSERT_TRUE(ini.Load(profile_));
  // Names are stored in Windows-1251, with the "|" between them unchanged.
  EXPECT_EQ(ini.GetString("Filter", "Authors"), Utf8ToCp1251("Спамер|Вася"));
  EXPECT_EQ(ini.GetString("Filter", "Words"), Utf8ToCp1251("реклама"));
  // The review flag is kept in "Exchange", not beside the filter's keys.
  EXPECT_EQ(ini.GetInt("Exchange", "ReviewUpdates", 0), 1);
  CAppSettings back;
  back.LoadFrom(profile_);
  EXPECT_EQ(back.FilterAuthors, s.FilterAuthors);
  EXPECT_EQ(back.FilterWords, s.FilterWords);
  EXPECT_EQ(back.ReviewUpdates, 1);
}

TEST_F(AppSettingsTest, UnwritableLocationsBreakNothing) {
  CAppSettings s;
  s.LoadFrom(profile_);
  // A regular file used as a folder, so no path below it can be created, even by root.
  WriteFile(dir_.path() / "file", "x");
  // Set to true first, so that the false expected below must come from the call.
  bool written = true;
  EXPECT_NO_THROW(written = s.SaveTo(dir_.path() / "file" / "vaz.INI"));
  EXPECT_FALSE(written);
  std::filesystem::create_directory(dir_.path() / "dir.INI");
  written = true;
  EXPECT_NO_THROW(written = s.SaveTo(dir_.path() / "dir.INI"));
  EXPECT_FALSE(written);
  // The save must not put a file in the folder's place.
  EXPECT_TRUE(std::filesystem::is_directory(dir_.path() / "dir.INI"));
}

TEST_F(AppSettingsTest, ProfileThatExistsButCannotBeReadIsLeftAlone) {
  // A FIFO must neither hang the load nor be replaced by the save.
  ASSERT_EQ(::mkfifo(profile_.c_str(), 0600), 0);
  CAppSettings s;
  EXPECT_EQ(s.LoadFrom(profile_), 0);
  ExpectFirstRunValues(s);
  // An absent profile may be created, but one that exists and could not be read must not be
  // replaced: its content would be lost.
  EXPECT_FALSE(s.SaveTo(profile_));
  // lstat looks at the name itself, so it shows whether the FIFO was replaced.
  struct stat info {};
  ASSERT_EQ(::lstat(profile_.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

// A profile far beyond any profile's size (blank lines, or a line that goes
// on) is not read at all: the defaults, one flag for the message, and the
// file is never written over.
TEST_F(AppSettingsTest, ProfileTooLargeIsNeitherReadNorWrittenOver) {
  const std::string head = "[Main]\nBaseFile=mine.rb\nContext=7\n";
  struct Case {
    std::string text;
    bool tooLarge;
  };
  // The first two exceed the limit by at least the length of head. The third is padded to exactly
  // kMaxBytes, which is still accepted.
  const Case cases[] = {
      {head + std::string(IniFile::kMaxBytes, '\n'), true},
      {head + "UserName=" + std::string(IniFile::kMaxBytes, 'x') + "\n", true},
      {head + std::string(IniFile::kMaxBytes - head.size(), '\n'), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.size());
    WriteFile(profile_, c.text);
    CAppSettings s;
    // Starts as the opposite of what is expected, so the load has to both set and clear the flag.
    s.ProfileTooLarge = !c.tooLarge;
    EXPECT_EQ(s.LoadFrom(profile_), c.tooLarge ? 0 : 1);
    EXPECT_EQ(s.ProfileTooLarge, c.tooLarge);
    if (c.tooLarge) {
      ExpectFirstRunValues(s);
      EXPECT_FALSE(s.SaveTo(profile_));
      EXPECT_EQ(ReadFile(profile_), c.text);
    } else {
      EXPECT_EQ(s.BaseFile, "mine.rb");
      EXPECT_EQ(s.Context, 7);
    }
  }
}

// Root reads any file: the load and save run as "nobody" then.
TEST_F(AppSettingsTest, ProfileWithoutReadPermissionKeepsItsContent) {
  const Unprivileged user;
  if (!user.unavailable().empty()) GTEST_SKIP() << user.unavailable();
  ASSERT_TRUE(user.GiveFolder(dir_.path()));
  WriteFile(profile_, "[Other]\nKeep=me\n");
  ASSERT_EQ(::chmod(profile_.c_str(), 0), 0);
  // The steps report failure as text, and an empty string means that all went well.
  EXPECT_EQ(user.Run([&]() -> std::string {
              CAppSettings s;
              if (s.LoadFrom(profile_) != 0) return "the profile was read";
              if (s.SaveTo(profile_)) return "the save reported a write";
              return "";
            }),
            "");
  // Permission is given back so that the test itself can read the file when it is not run by root.
  ASSERT_EQ(::chmod(profile_.c_str(), 0600), 0);
  EXPECT_EQ(ReadFile(profile_), "[Other]\nKeep=me\n");
}

// The profile may be a link into a folder of dotfiles: the save writes
// where it points, as the base's save does, and the link stays a link.
TEST_F(AppSettingsTest, ProfileThroughASymbolicLinkKeepsTheLink) {
  std::filesystem::create_directory(dir_.path() / "dotfiles");
  const std::filesystem::path real = dir_.path() / "dotfiles" / "vaz.INI";
  WriteFile(real, "[Main]\r\nBaseFile=a.rb\r\n");
  // The relative target is resolved from the link's own folder, which is dir_.
  std::filesystem::create_symlink("dotfiles/vaz.INI", profile_);
  CAppSettings s;
  ASSERT_EQ(s.LoadFrom(profile_), 1);
  s.BaseFile = "b.rb";
  s.SaveTo(profile_);
  EXPECT_TRUE(std::filesystem::is_symlink(profile_));
  IniFile ini;
  ASSERT_TRUE(ini.Load(real));
  EXPECT_EQ(ini.GetString("Main", "BaseFile"), "b.rb");
  // The profile must be the folder's only entry, so a temporary file left beside it by the save
  // would fail here.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(real.parent_path()),
                          std::filesystem::directory_iterator()),
            1);
}

// How much memory a load may take: the profile's own section, else what
// the machine can give.
TEST_F(AppSettingsTest, MemoryLimitComesFromItsSectionOrTheMachine) {
  struct Case {
    const char* profile;
    uint64_t expected;  // 0: the machine's
  } cases[] = {
      {"[Main]\nBaseFile=a.rb\n", 0},
      {"[Memory]\nLimitMB=64\n", uint64_t{64} << 20},
      {"[Memory]\nLimitMB=4096\n", uint64_t{4096} << 20},
      {"[Memory]\nLimitMB=0\n", 0},
      {"[Memory]\nLimitMB=-5\n", 0},
      {"[Main]\nLimitMB=64\n", 0},
  };
  // The key counts in units of 2^20 bytes: 64 gives 67108864. For 4096 the result is 2^32, hence
  // the 64-bit operand before the shift. Zero, a negative number or the key in another section
  // leaves the choice to the machine.
  for (const auto& c : cases) {
    WriteFile(profile_, c.profile);
    CAppSettings s;
    s.LoadFrom(profile_);
    // MachineMemoryBytes() is asked at run time because its answer differs between machines.
    EXPECT_EQ(s.MemoryLimit, c.expected ? c.expected : MachineMemoryBytes())
        << c.profile;
  }
}

// The number of base backups: 3 unless the profile says otherwise, kept
// within 0..99, and written back only when it was there or is not 3.
TEST_F(AppSettingsTest, BackupsKeyDefaultsToThreeAndIsWrittenOnlyWhenSet) {
  struct Case {
    const char* profile;
    int32_t expected;
    bool keyAfterSave;
  } cases[] = {
      {"[Main]\nBaseFile=a.rb\n", 3, false},
      {"[Main]\nBaseFile=a.rb\nBackups=0\n", 0, true},
      {"[Main]\nBaseFile=a.rb\nBackups=7\n", 7, true},
      {"[Main]\nBaseFile=a.rb\nBackups=3\n", 3, true},
      {"[Main]\nBaseFile=a.rb\nBackups=-2\n", 0, true},
      {"[Main]\nBaseFile=a.rb\nBackups=100000\n", 99, true},
      {"[Other]\nBackups=5\n", 3, false},
  };
  // Out-of-range values are pulled to the nearest end: -2 to 0 and 100000 to 99. Backups=3 equals
  // the default but stays in the file because it was already there, while a key in "Other" is not
  // taken for this one.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.profile);
    WriteFile(profile_, c.profile);
    CAppSettings s;
    s.LoadFrom(profile_);
    EXPECT_EQ(s.Backups, c.expected);
    ASSERT_TRUE(s.SaveTo(profile_));
    IniFile saved;
    ASSERT_TRUE(saved.Load(profile_));
    // Only the key's presence is compared here; its value is checked by the load that follows.
    EXPECT_EQ(saved.GetString("Main", "Backups").has_value(), c.keyAfterSave);
    CAppSettings back;
    back.LoadFrom(profile_);
    EXPECT_EQ(back.Backups, c.expected);
  }
}

// Root (sudo) saving a user's profile leaves it the user's, readable by the
// user at the next start: no first run, the name and choices kept.
TEST_F(AppSettingsTest, ProfileSavedByRootStaysTheUsers) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can save another's file";
  const Unprivileged user;
  if (!user.unavailable().empty()) GTEST_SKIP() << user.unavailable();
  ASSERT_TRUE(user.GiveFolder(dir_.path()));
  // The user makes the first save, so the file belongs to that user before root touches it.
  ASSERT_EQ(user.Run([&]() -> std::string {
    CAppSettings s;
    s.LoadFrom(profile_);
    s.UserName = W("Вася");
    s.SaveChat = 0;
    return s.SaveTo(profile_) ? "" : "the user's save failed";
  }),
            "");
  struct stat before {};
  ASSERT_EQ(::stat(profile_.c_str(), &before), 0);
  CAppSettings asRoot;
  ASSERT_EQ(asRoot.LoadFrom(profile_), 1);
  ASSERT_TRUE(asRoot.SaveTo(profile_));
  struct stat after {};
  ASSERT_EQ(::stat(profile_.c_str(), &after), 0);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(after.st_gid, before.st_gid);
  // The wider mask also covers the set-user-ID, set-group-ID and sticky bits, none of which may
  // appear.
  EXPECT_EQ(after.st_mode & 07777, 0600u);
  // Ownership is not enough: the user must also be able to load the values root wrote and save
  // again.
  EXPECT_EQ(user.Run([&]() -> std::string {
    CAppSettings s;
    if (s.LoadFrom(profile_) != 1) return "a first run";
    if (s.UserName != W("Вася") || s.SaveChat != 0) return "values lost";
    return s.SaveTo(profile_) ? "" : "the user cannot save it";
  }),
            "");
}

TEST_F(AppSettingsTest, ProfileFollowsXdgConfigHome) {
  const char* old = std::getenv("XDG_CONFIG_HOME");
  // Copied at once, since the setenv below may invalidate the pointer getenv returned.
  const std::string saved = old ? old : "";
  ::setenv("XDG_CONFIG_HOME", dir_.path().c_str(), 1);
  EXPECT_EQ(ProfilePath(), dir_.path() / "vaz" / "vaz.INI");

  CAppSettings s;
  // The redirected folder holds no profile yet, so this is a first run. Its default BaseFile goes
  // into the save, which is why the next load gives 1.
  EXPECT_EQ(s.Load(), 0);
  s.UserName = "Petya";
  s.Save();
  CAppSettings back;
  EXPECT_EQ(back.Load(), 1);
  EXPECT_EQ(back.UserName, "Petya");
  struct stat info {};
  ASSERT_EQ(::stat((dir_.path() / "vaz").c_str(), &info), 0);
  // The save creates the "vaz" folder, open to its owner only.
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  // The environment is shared by the whole process, so the old value goes back for later tests. A
  // variable that was unset is unset again, not left empty.
  if (old) {
    ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  } else {
    ::unsetenv("XDG_CONFIG_HOME");
  }
}

// The expected numbers fit day + 30 * (month - 1) + 365 * (year mod 100). 31 January and 1
// February both give 31 plus the year's part, 28 February to 1 March is 61 - 58 = 3, and 31
// December to 1 January is 366 - 361 = 5. The year 2000 counts as 0, below 1999 as 99, so these
// numbers order dates only within one century.
TEST(DayNumberTest, CalendarQuirks) {
  EXPECT_EQ(DayNumber(2024, 1, 1), 1 + 24 * 365);
  EXPECT_EQ(DayNumber(2001, 1, 31), DayNumber(2001, 2, 1));
  EXPECT_EQ(DayNumber(2001, 3, 1) - DayNumber(2001, 2, 28), 3);
  EXPECT_EQ(DayNumber(2002, 1, 1) - DayNumber(2001, 12, 31), 5);
  EXPECT_EQ(DayNumber(2000, 1, 1), 1);
  EXPECT_LT(DayNumber(2000, 1, 5), DayNumber(1999, 12, 20));
}

TEST(DayNumberTest, TodayMatchesTheLocalDate) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const int today = TodayDayNumber();
  // Allow for midnight passing between the two readings.
  const int expected =
      DayNumber(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  // The clock was read before TodayDayNumber(), so only today can be the later one. The 5 is the
  // step from 31 December to 1 January.
  EXPECT_TRUE(today == expected || today == expected + 1 ||
              today == expected + 5)
      << today << " vs " << expected;
}

TEST(IsUpdateDueTest, ThresholdsByPeriod) {
  struct Case {
    int32_t period;
    int days;
    bool due;
  } cases[] = {
      {1, 0, false}, {1, 1, true},   {1, -3, false},
      {2, 1, false}, {2, 2, true},   {2, 0, false},
      {3, 7, false}, {3, 8, true},   {3, 30, true},
      {0, 400, false}, {4, 400, false}, {-1, 400, false},
  };
  // Period 1 is due from one day on, period 2 from two and period 3 from eight, not seven. Any
  // other period is never due, and neither is a last update that lies in the future.
  for (const Case& c : cases) {
    CAppSettings s;
    s.AutoUpdatePeriod = c.period;
    s.FinalUpdate = DayNumber(2024, 3, 10);
    EXPECT_EQ(IsUpdateDue(s, s.FinalUpdate + c.days), c.due)
        << "period " << c.period << ", " << c.days << " days";
  }
  // The farthest values a profile can hold, either way round: the days
  // between them do not fit in 32 bits.
  for (int32_t period : {1, 2, 3}) {
    CAppSettings s;
    s.AutoUpdatePeriod = period;
    // Wrapped to 32 bits, INT32_MAX - INT32_MIN would be -1 and look not due.
    s.FinalUpdate = INT32_MIN;
    EXPECT_TRUE(IsUpdateDue(s, INT32_MAX)) << period;
    EXPECT_TRUE(IsUpdateDue(s, DayNumber(2024, 5, 10))) << period;
    // The reverse would wrap to 1 and look due for period 1.
    s.FinalUpdate = INT32_MAX;
    EXPECT_FALSE(IsUpdateDue(s, INT32_MIN)) << period;
    EXPECT_FALSE(IsUpdateDue(s, DayNumber(2024, 5, 10))) << period;
  }
  // Over a century's turn the difference goes negative: never due.
  for (int32_t period : {1, 2, 3}) {
    CAppSettings s;
    s.AutoUpdatePeriod = period;
    // This is 20 + 330 + 36135 = 36485, while 10 January 2100 is only 10.
    s.FinalUpdate = DayNumber(2099, 12, 20);
    EXPECT_FALSE(IsUpdateDue(s, DayNumber(2100, 1, 10))) << period;
    // And 31 January -> 1 February counts as the same day.
    s.FinalUpdate = DayNumber(2024, 1, 31);
    // Both dates give 31 + 8760 = 8791, a difference of 0, so even period 1 is not due.
    EXPECT_FALSE(IsUpdateDue(s, DayNumber(2024, 2, 1))) << period;
  }
}

}  // namespace
