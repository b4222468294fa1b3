// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/paths.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/temp_dir.h"

namespace {

// Sets an environment variable for one scope and puts the old value back.
class ScopedEnv {
 public:
  // A null value removes the variable for the scope.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // Copied into a string at once, because the setenv or unsetenv below may invalidate the
    // pointer getenv returned.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  // Kept as a pointer, so the name must outlive the object; the tests pass literals.
  const char* name_;
  // Empty means the variable was not set, which differs from being set to "".
  std::optional<std::string> old_;
};

TEST(PathsTest, XdgFoldersWithHomeFallbacks) {
  ScopedEnv home("HOME", "/home/tester");
  {
    ScopedEnv config("XDG_CONFIG_HOME", nullptr);
    ScopedEnv data("XDG_DATA_HOME", nullptr);
    EXPECT_EQ(ProfilePath(), "/home/tester/.config/vaz/vaz.INI");
    EXPECT_EQ(DataDir(), "/home/tester/.local/share/vaz");
  }
  {
    ScopedEnv config("XDG_CONFIG_HOME", "/cfg");
    ScopedEnv data("XDG_DATA_HOME", "/data");
    EXPECT_EQ(ProfilePath(), "/cfg/vaz/vaz.INI");
    EXPECT_EQ(DataDir(), "/data/vaz");
  }
  {
    // Relative values are not valid base folders and are ignored.
    ScopedEnv config("XDG_CONFIG_HOME", "rel");
    // An empty value falls back to HOME just as a relative one does.
    ScopedEnv data("XDG_DATA_HOME", "");
    EXPECT_EQ(ProfilePath(), "/home/tester/.config/vaz/vaz.INI");
    EXPECT_EQ(DataDir(), "/home/tester/.local/share/vaz");
  }
}

TEST(PathsTest, EnterDataDirCreatesAPrivateFolderAndEntersIt) {
  TempDir dir;
  // The working folder belongs to the whole process, so it is remembered here and put back by
  // hand.
  const std::filesystem::path before = std::filesystem::current_path();
  // The temporary path lives only to the end of this statement, which is enough because setenv
  // copies the value.
  ScopedEnv data("XDG_DATA_HOME", (dir.path() / "share").c_str());
  std::string error;
  ASSERT_TRUE(EnterDataDir(&error)) << error;
  EXPECT_EQ(std::filesystem::current_path(), dir.path() / "share" / "vaz");
  struct stat info {};
  ASSERT_EQ(::stat((dir.path() / "share" / "vaz").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  std::filesystem::current_path(before);

  WriteFile(dir.path() / "file", "x");
  // Overrides the same variable a second time. Destruction runs in reverse, so this one restores
  // the "share" value before data restores the original. The base is now a regular file, in which
  // no folder can be made.
  ScopedEnv blocked("XDG_DATA_HOME", (dir.path() / "file").c_str());
  EXPECT_FALSE(EnterDataDir(&error));
  EXPECT_NE(error.find("file"), std::string::npos) << error;
  // A failed call must leave the working folder where it was.
  EXPECT_EQ(std::filesystem::current_path(), before);
}

}  // namespace
