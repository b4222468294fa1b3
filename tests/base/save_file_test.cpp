// SPDX-License-Identifier: GPL-3.0-or-later
// Saving over a file that others own, link or guard, and the numbered
// backups a save leaves beside it.

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/backup_files.h"
#include "base/file_io.h"
#include "tests/support/temp_dir.h"
#include "tests/support/unprivileged.h"

namespace {

namespace fs = std::filesystem;

std::optional<WriteFailure> Save(const fs::path& path, const std::string& bytes,
                                 int backups, SaveReport* report = nullptr) {
  SaveOptions options;
  options.newFileMode = 0644;
  options.backups = backups;
  return SaveFile(
      path, [&](FileAppender& file) { file.Append(bytes); }, options, report);
}

struct stat StatOf(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info;
}

const passwd* Nobody() { return ::getpwnam("nobody"); }

// Root saving a user's file (sudo, a tool run as root) must leave it the
// user's: the new file gets the old one's owner, group and mode before it
// is renamed into place, so the user can go on saving it.
TEST(SaveFileTest, RootSavingAUsersFileLeavesItTheUsers) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can save another's file";
  const passwd* nobody = Nobody();
  if (nobody == nullptr) GTEST_SKIP() << "no user \"nobody\"";
  TempDir dir;
  const Unprivileged user;
  ASSERT_TRUE(user.GiveFolder(dir.path()));
  const fs::path path = dir.Path("base.rb");
  WriteFile(path, "old");
  ASSERT_EQ(::chown(path.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);

  SaveReport report;
  ASSERT_FALSE(Save(path, "by root", 3, &report));
  EXPECT_FALSE(report.inPlace);
  for (const fs::path& file : {path, BackupName(path, 1)}) {
    const struct stat info = StatOf(file);
    EXPECT_EQ(info.st_uid, nobody->pw_uid) << file;
    EXPECT_EQ(info.st_gid, nobody->pw_gid) << file;
    EXPECT_EQ(info.st_mode & 07777, 0640u) << file;
  }
  EXPECT_EQ(user.Run([&]() -> std::string {
    if (Save(path, "by the user", 0)) return "the user's save failed";
    return ReadFile(path) == "by the user" ? "" : "not written";
  }),
            "");
}

// Where a rename cannot keep the file as it was, the file is written in
// place, after a copy of it was kept as backup 1: the folder may not be
// written (no backup can be made there either, and the report says so),
// the temporary's name would be too long, the file has further links, or
// its owner cannot be given to a new file.
struct InPlaceCase {
  const char* name;
  BackupResult backup;
};

class SaveInPlaceTest : public testing::TestWithParam<InPlaceCase> {};

TEST_P(SaveInPlaceTest, WritesThroughTheOldFileAfterItsBackup) {
  const InPlaceCase& c = GetParam();
  const std::string kind = c.name;
  const Unprivileged user;
  if (!user.unavailable().empty()) GTEST_SKIP() << user.unavailable();
  const passwd* nobody = Nobody();
  if (kind == "owner" && (::geteuid() != 0 || nobody == nullptr)) {
    GTEST_SKIP() << "a file of another owner needs root to set up";
  }
  TempDir dir;
  ASSERT_TRUE(user.GiveFolder(dir.path()));
  const fs::path path =
      dir.Path(kind == "long name" ? std::string(248, 'n') + ".rb" : "base.rb");
  const fs::path other = dir.Path("other name.rb");
  WriteFile(path, "old content");
  ASSERT_EQ(::chmod(path.c_str(), 0664), 0);
  if (::geteuid() == 0) {
    // The file is the user's, but for the case of a foreign owner: root's,
    // with the user's group allowed to write.
    ASSERT_EQ(::chown(path.c_str(), kind == "owner" ? 0 : nobody->pw_uid,
                      nobody->pw_gid),
              0);
  }
  if (kind == "links") {
    ASSERT_EQ(::link(path.c_str(), other.c_str()), 0);
  }
  const ino_t inode = StatOf(path).st_ino;
  if (kind == "folder") {
    ASSERT_EQ(::chmod(dir.path().c_str(), 0555), 0);
  }

  EXPECT_EQ(user.Run([&]() -> std::string {
    SaveReport report;
    if (const auto failure = Save(path, "new", 3, &report)) {
      return std::string("failed: ") + failure->operation + " " +
             std::strerror(failure->error);
    }
    if (!report.inPlace) return "renamed";
    if (report.backup != c.backup) {
      return "backup " + std::to_string(static_cast<int>(report.backup));
    }
    return "";
  }),
            "");
  ::chmod(dir.path().c_str(), 0755);
  EXPECT_EQ(ReadFile(path), "new");
  EXPECT_EQ(StatOf(path).st_ino, inode);
  if (kind == "links") {
    EXPECT_EQ(ReadFile(other), "new");
  }
  if (kind == "owner") {
    EXPECT_EQ(StatOf(path).st_uid, 0u);
  }
  std::vector<std::string> expected = {path.filename().string()};
  if (kind == "links") expected.push_back(other.filename().string());
  if (c.backup == BackupResult::kCopied) {
    EXPECT_EQ(ReadFile(BackupName(path, 1)), "old content");
    const struct stat backup = StatOf(BackupName(path, 1));
    EXPECT_EQ(backup.st_mode & 07777, 0664u);
    // A copy that cannot be given away is its maker's, in the file's group.
    EXPECT_EQ(backup.st_gid, StatOf(path).st_gid);
    expected.push_back(BackupName(path, 1).filename().string());
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Entries(dir.path()), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SaveInPlaceTest,
    testing::Values(InPlaceCase{"folder", BackupResult::kImpossible},
                    InPlaceCase{"long name", BackupResult::kCopied},
                    InPlaceCase{"links", BackupResult::kCopied},
                    InPlaceCase{"owner", BackupResult::kCopied}),
    [](const testing::TestParamInfo<InPlaceCase>& param) {
      std::string name = param.param.name;
      std::replace(name.begin(), name.end(), ' ', '_');
      return name;
    });

// A content that fails while it is made never reaches the old file, also
// when it is written in place.
TEST(SaveFileTest, InPlaceWriteOfAFailingContentLeavesTheFileAsItWas) {
  TempDir dir;
  const fs::path path = dir.Path("base.rb");
  WriteFile(path, "old content");
  ASSERT_EQ(::link(path.c_str(), dir.Path("twin.rb").c_str()), 0);
  SaveOptions options;
  EXPECT_THROW(SaveFile(
                   path,
                   [](FileAppender& file) {
                     file.Append("half");
                     throw std::runtime_error("ran out");
                   },
                   options),
               std::runtime_error);
  EXPECT_EQ(ReadFile(path), "old content");
}

// Saves keep the file as it was before each as backup 1, the older ones
// moving up to the number asked for; a replaced file's backup is the old
// file itself, linked, not a copy.
TEST(SaveFileTest, BackupsAreNumberedNewestFirstAndLinkedWhenRenamed) {
  TempDir dir;
  const fs::path path = dir.Path("base.rb");
  SaveReport report;
  ASSERT_FALSE(Save(path, "v0", 3, &report));
  EXPECT_EQ(report.backup, BackupResult::kNoOldFile);
  for (const char* next : {"v1", "v2", "v3", "v4"}) {
    const ino_t before = StatOf(path).st_ino;
    ASSERT_FALSE(Save(path, next, 3, &report));
    EXPECT_EQ(report.backup, BackupResult::kLinked);
    EXPECT_EQ(StatOf(BackupName(path, 1)).st_ino, before);
    EXPECT_EQ(report.written, IdentityOf(path));
  }
  EXPECT_EQ(ReadFile(path), "v4");
  EXPECT_EQ(ReadFile(BackupName(path, 1)), "v3");
  EXPECT_EQ(ReadFile(BackupName(path, 2)), "v2");
  EXPECT_EQ(ReadFile(BackupName(path, 3)), "v1");
  EXPECT_EQ(Entries(dir.path()),
            (std::vector<std::string>{"base.rb", "base.rb.1", "base.rb.2",
                                      "base.rb.3"}));
  ASSERT_FALSE(Save(path, "v5", 0, &report));
  EXPECT_EQ(report.backup, BackupResult::kNotAsked);
  EXPECT_EQ(ReadFile(BackupName(path, 1)), "v3");
}

// A restore puts the chosen backup back; the current file becomes backup 1
// and the backups newer than the chosen one move up, the rest stay.
TEST(RestoreBackupTest, ChosenBackupReturnsAndTheCurrentFileBecomesTheNewest) {
  struct Case {
    int n;
    int error;
    std::vector<std::string> after;  // the file, then backups 1, 2, 3
  } const kCases[] = {
      {1, 0, {"b1", "now", "b2", "b3"}},
      {2, 0, {"b2", "now", "b1", "b3"}},
      {3, 0, {"b3", "now", "b1", "b2"}},
      {4, ENOENT, {"now", "b1", "b2", "b3"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.n);
    TempDir dir;
    const fs::path path = dir.Path("base.rb");
    WriteFile(path, "now");
    for (int n = 1; n <= 3; ++n) {
      WriteFile(BackupName(path, n), "b" + std::to_string(n));
    }
    EXPECT_EQ(RestoreBackup(path, c.n), c.error);
    EXPECT_EQ(
        (std::vector<std::string>{ReadFile(path), ReadFile(BackupName(path, 1)),
                                  ReadFile(BackupName(path, 2)),
                                  ReadFile(BackupName(path, 3))}),
        c.after);
    EXPECT_EQ(Entries(dir.path()).size(), 4u);
  }
}

// A base reached through a symbolic link keeps its backups beside the file
// it points to; the restore finds them there and the link stays a link.
TEST(RestoreBackupTest, BaseThroughALinkIsRestoredWhereItsSavesKeptTheBackups) {
  TempDir dir;
  fs::create_directory(dir.Path("real"));
  const fs::path real = dir.Path("real") / "base.rb";
  const fs::path link = dir.Path("base.rb");
  WriteFile(real, "first");
  fs::create_symlink("real/base.rb", link);
  ASSERT_FALSE(Save(link, "second", 3));
  EXPECT_EQ(ReadFile(BackupName(real, 1)), "first");
  EXPECT_EQ(RestoreBackup(link, 1), 0);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ReadFile(link), "first");
  EXPECT_EQ(ReadFile(BackupName(real, 1)), "second");
  EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"base.rb", "real"}));
}

}  // namespace
