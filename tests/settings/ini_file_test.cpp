// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/ini_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/temp_dir.h"

namespace {

// Tests IniFile through its public calls and through the bytes it leaves on disk. One group of
// tests writes a literal text to a file with LoadText, then queries values or edits them and
// compares the whole Text. Another group builds values in memory, saves them and reads them into a
// second IniFile, so nothing can come from the first object's state. GoogleTest makes a new
// fixture for each test, so tests share no folder, while loads within one test overwrite the same
// file.
class IniFileTest : public ::testing::Test {
 protected:
  // Uses EXPECT because ASSERT cannot be used in a function that returns a value: a failed load is
  // reported, yet the caller still gets the object.
  IniFile LoadText(const std::string& text) {
    WriteFile(file_, text);
    IniFile ini;
    EXPECT_TRUE(ini.Load(file_));
    return ini;
  }

  TempDir dir_;
  // Built from dir_, which must therefore stay declared before it.
  std::filesystem::path file_ = dir_.path() / "test.INI";
};

TEST_F(IniFileTest, NamesCompareWithoutCaseAndFirstMatchWins) {
  // The section appears twice in different case. Main/Key must come from the first [MAIN] and its
  // first key line, with the blanks around "first" dropped.
  IniFile ini = LoadText(
      "[other]\nKey=wrong\n"
      "[MAIN]\n ; key=comment\n  kEy = first  \nkey=second\n"
      "[main]\nkey=third\n");
  EXPECT_EQ(ini.GetString("Main", "Key"), "first");
  EXPECT_EQ(ini.GetString("Other", "KEY"), "wrong");
  EXPECT_EQ(ini.GetString("Main", "missing"), std::nullopt);
  EXPECT_EQ(ini.GetString("Absent", "Key"), std::nullopt);
}

TEST_F(IniFileTest, IntegersReadLikeTheProfileFunctions) {
  struct Case {
    const char* stored;
    int32_t expected;
  } cases[] = {
      {"12", 12},          {"-4", -4},     {"+7", 7},
      {"25abc", 25},       {" 3 ", 3},     {"abc", 99},
      {"", 99},            {"-", 99},      {"99999999999", INT32_MAX},
      {"-99999999999", INT32_MIN},
  };
  for (const Case& c : cases) {
    IniFile ini = LoadText(std::string("[s]\nn=") + c.stored + "\n");
    // Reading stops at the first character that is no digit, so "25abc" gives 25. Text without a
    // leading number gives the default 99, and numbers out of range clamp to the int32_t limits.
    EXPECT_EQ(ini.GetInt("s", "n", 99), c.expected) << '"' << c.stored << '"';
  }
  EXPECT_EQ(LoadText("[s]\n").GetInt("s", "n", 99), 99);
}

TEST_F(IniFileTest, RewritingAValueKeepsEverythingElseAsItWas) {
  const std::string original =
      "; my notes\r\n[Main]\r\nBaseFile=old.rb\r\nother = kept\r\n\r\n"
      "[Links]\r\nWebSite=http://x/\r\n";
  IniFile ini = LoadText(original);
  // The key is found despite its case, and the file's own spelling BaseFile stays.
  ini.SetString("main", "basefile", "new.rb");
  // A new key goes after the last filled line of its section, ahead of the blank line that
  // separates it from [Links].
  ini.SetString("Main", "Added", "1");
  ini.SetString("New", "K", "v");
  EXPECT_EQ(ini.Text(),
            "; my notes\r\n[Main]\r\nBaseFile=new.rb\r\nother = kept\r\n"
            "Added=1\r\n\r\n[Links]\r\nWebSite=http://x/\r\n[New]\r\nK=v\r\n");
}

TEST_F(IniFileTest, ValuesRoundTripByteForByte) {
  const std::string values[] = {
      "\xC2\xE0\xF1\xFF",  // Windows-1251 bytes, including 0xFF
      " edge blanks ", "\"quoted\"", "a=b;c", "",
  };
  IniFile ini;
  // Blanks around a bare value are dropped on reading, so " edge blanks " returns whole only if
  // writing protects them. The empty value must come back as an empty string, not as nullopt.
  for (size_t i = 0; i < std::size(values); ++i) {
    ini.SetString("S", "k" + std::to_string(i), values[i]);
  }
  ASSERT_TRUE(ini.Save(file_));
  IniFile again;
  ASSERT_TRUE(again.Load(file_));
  for (size_t i = 0; i < std::size(values); ++i) {
    EXPECT_EQ(again.GetString("S", "k" + std::to_string(i)), values[i]);
  }
}

TEST_F(IniFileTest, LineBreaksCannotSmuggleInKeys) {
  IniFile ini;
  // Written raw, the \n would begin a second line that reads as a key of its own. Each break
  // becomes one blank instead, hence the trailing blank expected below.
  ini.SetString("Main", "UserName", "x\nBaseFile=/etc/passwd\r");
  ASSERT_TRUE(ini.Save(file_));
  IniFile again;
  ASSERT_TRUE(again.Load(file_));
  EXPECT_EQ(again.GetString("Main", "BaseFile"), std::nullopt);
  EXPECT_EQ(again.GetString("Main", "UserName"), "x BaseFile=/etc/passwd ");
}

TEST_F(IniFileTest, SaveCreatesPrivateFoldersAndFileAndLeavesNoTemporary) {
  const std::filesystem::path nested = dir_.path() / "a" / "b" / "p.INI";
  IniFile ini;
  ini.SetInt("S", "n", -3);
  ASSERT_TRUE(ini.Save(nested));
  EXPECT_EQ(ReadFile(nested), "[S]\nn=-3\n");

  struct stat info {};
  ASSERT_EQ(::stat(nested.c_str(), &info), 0);
  // The mask leaves only the permission bits, since st_mode also holds the file type.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(nested.parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  // Counts the folder's entries: one means p.INI alone.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(
                              nested.parent_path()),
                          std::filesystem::directory_iterator()),
            1);
}

TEST_F(IniFileTest, UnreadableOrUnwritablePathsFail) {
  IniFile ini;
  EXPECT_FALSE(ini.Load(dir_.path() / "missing.INI"));
  EXPECT_FALSE(ini.Load(dir_.path()));  // a directory

  // A regular file where a folder should be.
  WriteFile(dir_.path() / "plain", "x");
  ini.SetInt("S", "n", 1);
  EXPECT_FALSE(ini.Save(dir_.path() / "plain" / "p.INI"));
  // A directory in the file's place: the rename fails, the temporary goes.
  std::filesystem::create_directory(dir_.path() / "taken");
  EXPECT_FALSE(ini.Save(dir_.path() / "taken"));
  EXPECT_TRUE(std::filesystem::is_directory(dir_.path() / "taken"));
  // Only "plain" and "taken" may remain, so neither failed save left a file behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()),
                          std::filesystem::directory_iterator()),
            2);
}

// A rewrite changes the line of the key it sets and no byte of any other
// line, whatever line ends the file mixes.
TEST_F(IniFileTest, RewriteKeepsOtherLinesByteForByte) {
  struct Case {
    const char* name;
    const char* before;
    const char* after;  // once Main/BaseFile is set to "b.rb"
  } cases[] = {
      {"first break LF, later CR LF", "[Main]\nBaseFile=a.rb\r\nX=1\r\n",
       "[Main]\nBaseFile=b.rb\r\nX=1\r\n"},
      {"value ending in CR, LF file", "[Main]\nBaseFile=a.rb\nX=1\r\r\n",
       "[Main]\nBaseFile=b.rb\nX=1\r\r\n"},
      {"value ending in CR, CR LF file",
       "[Main]\r\nBaseFile=a.rb\r\nX=1\r\r\n",
       "[Main]\r\nBaseFile=b.rb\r\nX=1\r\r\n"},
      {"lone CR inside a line", "[Main]\nA=1\rB=2\nBaseFile=a.rb\n",
       "[Main]\nA=1\rB=2\nBaseFile=b.rb\n"},
      {"no break after the last line", "[Main]\r\nX=1\nBaseFile=a.rb",
       "[Main]\r\nX=1\nBaseFile=b.rb"},
      // An added key takes the file's first line end, and the line that
      // was last gets one.
      {"added key after an unended line", "[Main]\r\nX=1\nY=2",
       "[Main]\r\nX=1\nY=2\r\nBaseFile=b.rb\r\n"},
      {"added key in an LF file among CR LF lines",
       "[Main]\nX=1\r\n\r\n[Other]\r\n",
       "[Main]\nX=1\r\nBaseFile=b.rb\n\r\n[Other]\r\n"},
  };
  for (const Case& c : cases) {
    IniFile ini = LoadText(c.before);
    ini.SetString("Main", "BaseFile", "b.rb");
    // Text is checked before saving and the file after it, which tells a wrong edit from a wrong
    // write.
    EXPECT_EQ(ini.Text(), c.after) << c.name;
    ASSERT_TRUE(ini.Save(file_)) << c.name;
    EXPECT_EQ(ReadFile(file_), c.after) << c.name;
  }
}

}  // namespace
