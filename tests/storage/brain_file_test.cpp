// SPDX-License-Identifier: GPL-3.0-or-later
#include "storage/brain_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/file_error.h"
#include "base/file_io.h"
#include "engine/brain.h"
#include "storage/base_format.h"
#include "tests/storage/random_base.h"
#include "tests/storage/reference_format.h"
#include "tests/support/record_print.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text.h"

namespace {

namespace fs = std::filesystem;

std::vector<CPhraseRecord> SampleRecords() {
  CString picture(609, '0');
  picture[30] = '1';
  return {
      {W("|привет"), "", "", picture, W(" Вася"), W("|здравствуй|привет")},
      {W("|как|дела"), W("|не"), W("|привет"), "", "", W("|хорошо")},
      {W("|пока"), "", W("|как|дела"), picture, W("Петя"), W("|до встречи")},
  };
}

void Fill(CBrain& brain, const std::vector<CPhraseRecord>& records) {
  for (const CPhraseRecord& r : records) brain.AppendRecord(r);
}

std::vector<CPhraseRecord> InUse(const CBrain& brain) {
  return {brain.records.begin(), brain.records.begin() + brain.recordCount};
}

class BrainFileTest : public testing::Test {
 protected:
  TempDir dir_;
};

TEST_F(BrainFileTest, SaveThenLoadGivesTheSameRecords) {
  CBrain saved;
  Fill(saved, SampleRecords());
  const CString name = dir_.Name("base.rb");
  SaveToFile(saved, name);
  const std::string bytes = ReadFile(dir_.Path("base.rb"));
  EXPECT_EQ(bytes, base_format::EncodeRecords(SampleRecords()));
  EXPECT_EQ(saved.baseFileSize, static_cast<int>(bytes.size()));

  CBrain loaded;
  loaded.chosenIndex = 2;
  loaded.pictureIndex = {7, 8, 9};
  ASSERT_TRUE(LoadFromFile(loaded, name));
  EXPECT_EQ(InUse(loaded), SampleRecords());
  EXPECT_EQ(loaded.recordCount, 3);
  EXPECT_EQ(loaded.baseFileSize, static_cast<int>(bytes.size()));
  EXPECT_EQ(loaded.chosenIndex, -1);
  // The array is pre-sized, and what lies beyond the count is empty.
  ASSERT_EQ(loaded.records.size(), 300u);
  EXPECT_EQ(loaded.records[3], CPhraseRecord{});
  // Records 0 and 2 share one picture.
  EXPECT_EQ(loaded.pictureIndex, std::vector<int>{0});
}

TEST_F(BrainFileTest, LoadReplacesOnlyTheRecords) {
  const CString name = dir_.Name("base.rb");
  WriteFile(dir_.Path("base.rb"),
             base_format::EncodeRecords(SampleRecords()));
  CBrain brain;
  Fill(brain, {{"|old", "", "", "", "", "|a"}});
  brain.recentInputs[9] = W("Как дела.");
  brain.lastAuthor = "A";
  brain.previousAuthor = "B";
  brain.board.cells[5] = 1;
  brain.board.AddLine("line", LineKind::Status);

  ASSERT_TRUE(LoadFromFile(brain, name));
  EXPECT_EQ(InUse(brain), SampleRecords());
  EXPECT_EQ(brain.recentInputs[9], W("Как дела."));
  EXPECT_EQ(brain.lastAuthor, "A");
  EXPECT_EQ(brain.previousAuthor, "B");
  EXPECT_EQ(brain.board.cells[5], 1);
  EXPECT_EQ(brain.board.lineCount, 1);
}

TEST_F(BrainFileTest, LargeBaseGrowsTheArrayToItsCount) {
  std::vector<CPhraseRecord> many;
  for (int i = 0; i < 1000; ++i) {
    many.push_back({"|p" + std::to_string(i), "", "", "", "", "|a"});
  }
  WriteFile(dir_.Path("big.rb"), base_format::EncodeRecords(many));
  CBrain brain;
  ASSERT_TRUE(LoadFromFile(brain, dir_.Name("big.rb")));
  EXPECT_EQ(brain.recordCount, 1000);
  EXPECT_EQ(brain.records.size(), 1000u);
  EXPECT_EQ(InUse(brain), many);
}

TEST_F(BrainFileTest, CyrillicFileNameIsAFileSystemName) {
  CBrain saved;
  Fill(saved, SampleRecords());
  SaveToFile(saved, dir_.Name("") + W("база знаний.rb"));
  EXPECT_TRUE(fs::exists(dir_.Path("база знаний.rb")));
  CBrain loaded;
  EXPECT_TRUE(LoadFromFile(loaded, dir_.Name("") + W("база знаний.rb")));
  EXPECT_EQ(InUse(loaded), SampleRecords());
}

TEST_F(BrainFileTest, UnopenableFileKeepsTheRecordsInMemory) {
  fs::create_directory(dir_.Path("folder.rb"));
  // A FIFO would block the open until a writer came, and a device such as
  // /dev/zero never ends: neither may hang the start-up load.
  ASSERT_EQ(::mkfifo(dir_.Path("fifo.rb").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", dir_.Path("zero.rb"));
  for (const char* name : {"missing.rb", "folder.rb", "fifo.rb", "zero.rb"}) {
    CBrain brain;
    Fill(brain, SampleRecords());
    brain.chosenIndex = 1;
    brain.baseFileSize = 77;
    EXPECT_FALSE(LoadFromFile(brain, dir_.Name(name))) << name;
    EXPECT_EQ(InUse(brain), SampleRecords()) << name;
    EXPECT_EQ(brain.chosenIndex, -1) << name;
    EXPECT_EQ(brain.baseFileSize, 77) << name;
  }
}

// Another program cuts the base to nothing and writes it again in place,
// over and over, while it is loaded: every load ends, on whatever bytes it
// read, and no signal stops the process.
TEST_F(BrainFileTest, BaseRewrittenInPlaceWhileLoadedNeverStopsTheLoad) {
  std::vector<CPhraseRecord> many;
  for (int i = 0; i < 200000; ++i) {
    many.push_back({"|p" + std::to_string(i) + "|q", "", "|c", "", "",
                    "|answer " + std::to_string(i)});
  }
  const std::string bytes = base_format::EncodeRecords(many);
  const fs::path path = dir_.Path("base.rb");
  WriteFile(path, bytes);
  const pid_t writer = ::fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    for (;;) {
      const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
      if (fd < 0) ::_exit(1);
      for (size_t at = 0; at < bytes.size(); at += 65536) {
        const size_t piece = std::min<size_t>(65536, bytes.size() - at);
        if (::write(fd, bytes.data() + at, piece) < 0) ::_exit(1);
      }
      ::close(fd);
    }
  }
  const pid_t loader = ::fork();
  ASSERT_GE(loader, 0);
  if (loader == 0) {
    for (int i = 0; i < 12; ++i) {
      CBrain brain;
      const LoadResult result = LoadBase(brain, dir_.Name("base.rb"), UINT64_MAX);
      if (result.status != LoadStatus::kLoaded &&
          result.status != LoadStatus::kCannotRead) {
        ::_exit(2);
      }
      if (result.loaded() && !brain.IndexMatchesRecords()) ::_exit(3);
    }
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(loader, &status, 0), loader);
  ::kill(writer, SIGKILL);
  ::waitpid(writer, nullptr, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(BrainFileTest, ZeroByteFileIsOneEmptyRecordAndSavesAsZeroBytes) {
  WriteFile(dir_.Path("empty.rb"), "");
  CBrain brain;
  ASSERT_TRUE(LoadFromFile(brain, dir_.Name("empty.rb")));
  EXPECT_EQ(brain.recordCount, 1);
  EXPECT_EQ(brain.records[0], CPhraseRecord{});

  SaveToFile(brain, dir_.Name("again.rb"));
  ASSERT_TRUE(fs::exists(dir_.Path("again.rb")));
  EXPECT_EQ(fs::file_size(dir_.Path("again.rb")), 0u);
}

TEST_F(BrainFileTest, SaveWithNoRecordsTouchesNoFile) {
  WriteFile(dir_.Path("old.rb"), "old content");
  CBrain brain;
  SaveToFile(brain, dir_.Name("old.rb"));
  SaveToFile(brain, dir_.Name("new.rb"));
  EXPECT_EQ(ReadFile(dir_.Path("old.rb")), "old content");
  EXPECT_EQ(Entries(dir_.path()), std::vector<std::string>{"old.rb"});
}

TEST_F(BrainFileTest, SaveKeepsTheOldPermissionsAndLeavesNoTemporary) {
  WriteFile(dir_.Path("base.rb"), "old");
  ASSERT_EQ(::chmod(dir_.Path("base.rb").c_str(), 0640), 0);
  CBrain brain;
  Fill(brain, SampleRecords());
  SaveToFile(brain, dir_.Name("base.rb"));

  const mode_t oldMask = ::umask(022);
  SaveToFile(brain, dir_.Name("fresh.rb"));
  ::umask(oldMask);

  struct stat info {};
  ASSERT_EQ(::stat(dir_.Path("base.rb").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  ASSERT_EQ(::stat(dir_.Path("fresh.rb").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0644u);
  EXPECT_EQ(Entries(dir_.path()),
            (std::vector<std::string>{"base.rb", "fresh.rb"}));
}

// A killed save's temporary is as large as the base and would stay for as
// long as the base is never saved: a load clears it too, but not one that
// another run is writing (locked), nor a file of another pattern.
TEST_F(BrainFileTest, LoadClearsOnlyUnheldTemporariesOfItsBase) {
  CBrain brain;
  Fill(brain, SampleRecords());
  SaveToFile(brain, dir_.Name("base.rb"));
  WriteFile(dir_.Path("base.rb.tmp-k1lLed"), "half a base");
  WriteFile(dir_.Path("base.rb.tmp-wr1tng"), "being written");
  WriteFile(dir_.Path("base.rb.tmp-short"), "not the pattern");
  WriteFile(dir_.Path("other.rb.tmp-k1lLed"), "another base's");
  const FileDescriptor holder(
      ::open(dir_.Path("base.rb.tmp-wr1tng").c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_EQ(::flock(holder.get(), LOCK_EX | LOCK_NB), 0);

  ASSERT_TRUE(LoadFromFile(brain, dir_.Name("base.rb")));
  EXPECT_EQ(
      Entries(dir_.path()),
      (std::vector<std::string>{"base.rb", "base.rb.tmp-short",
                                "base.rb.tmp-wr1tng", "other.rb.tmp-k1lLed"}));
}

TEST_F(BrainFileTest, SaveThroughASymbolicLinkKeepsTheLink) {
  WriteFile(dir_.Path("real.rb"), "old");
  fs::create_symlink("real.rb", dir_.Path("link.rb"));
  CBrain brain;
  Fill(brain, SampleRecords());
  SaveToFile(brain, dir_.Name("link.rb"));
  EXPECT_TRUE(fs::is_symlink(dir_.Path("link.rb")));
  EXPECT_EQ(ReadFile(dir_.Path("real.rb")),
            base_format::EncodeRecords(SampleRecords()));
  EXPECT_EQ(Entries(dir_.path()),
            (std::vector<std::string>{"link.rb", "real.rb"}));
}

// A base big enough to be read and written on several threads comes back
// byte for byte, and a damaged one loads as the plain reader reads it.
TEST_F(BrainFileTest, LargeBaseSavedAfterLoadingIsByteIdentical) {
  RandomBase random(21);
  std::vector<CPhraseRecord> records;
  while (records.size() < 50000) records.push_back(random.Clean());
  const std::string file = reference::Encode(records);
  WriteFile(dir_.Path("big.rb"), file);

  CBrain brain;
  ASSERT_TRUE(LoadFromFile(brain, dir_.Name("big.rb")));
  EXPECT_EQ(brain.recordCount, 50000);
  EXPECT_EQ(brain.baseFileSize, static_cast<int>(file.size()));
  ASSERT_EQ(InUse(brain), records);
  SaveToFile(brain, dir_.Name("again.rb"));
  EXPECT_TRUE(ReadFile(dir_.Path("again.rb")) == file);
  EXPECT_EQ(brain.baseFileSize, static_cast<int>(file.size()));

  for (int round = 0; round < 3; ++round) {
    std::string damaged = file;
    random.Damage(damaged);
    WriteFile(dir_.Path("damaged.rb"), damaged);
    ASSERT_TRUE(LoadFromFile(brain, dir_.Name("damaged.rb")));
    const std::vector<CPhraseRecord> expected = reference::Decode(damaged);
    ASSERT_EQ(InUse(brain), expected) << "round " << round;
    EXPECT_EQ(brain.records.size(), std::max<size_t>(expected.size(), 300));
  }
}

// The texts of a loaded base are borrowed from the brain's arena until a
// field changes. Changed one field at a time in the ways the program
// changes them, the records save as the oracle writes them and load back
// as them; records copied out stay whole when the base is loaded again.
TEST_F(BrainFileTest, LoadedRecordsChangedFieldByFieldSaveAsTheOracleWrites) {
  RandomBase random(1609);
  CString shared(609, '0');
  shared[100] = '1';
  std::vector<CPhraseRecord> model;
  while (model.size() < 20000) {
    model.push_back(random.Clean());
    if (model.size() % 50 == 1) {
      model.back().picture = shared;
      model.back().author = W(" Вася");
    }
  }
  WriteFile(dir_.Path("base.rb"), reference::Encode(model));
  CBrain brain;
  ASSERT_TRUE(LoadFromFile(brain, dir_.Name("base.rb")));
  ASSERT_EQ(InUse(brain), model);
  auto owned = [](const CPhraseRecord& r) {
    return r.phrase.owned() || r.exclude.owned() || r.context.owned() ||
           r.picture.owned() || r.author.owned() || r.answers.owned();
  };
  ASSERT_TRUE(std::none_of(brain.records.begin(), brain.records.end(), owned));
  // Equal pictures and authors are one text.
  EXPECT_EQ(brain.records[0].picture.data(), brain.records[50].picture.data());
  EXPECT_EQ(brain.records[0].author.data(), brain.records[50].author.data());

  std::vector<bool> touched(model.size());
  for (int step = 1; step <= 600; ++step) {
    const size_t i = random.Next() % model.size();
    const size_t j = random.Next() % model.size();
    CPhraseRecord& record = brain.records[i];
    CPhraseRecord& expected = model[i];
    touched[i] = true;
    switch (random.Next() % 6) {
      case 0: {  // the answer search takes the next variant
        CString answers = expected.answers.str();
        EXPECT_EQ(TakeNextAnswer(record.answers), TakeNextAnswer(answers));
        expected.answers = answers;
        break;
      }
      case 1: {  // the context grows
        const CString words = random.List(3);
        record.context += words;
        expected.context = expected.context + words;
        break;
      }
      case 2: {  // the pad's picture goes to the chosen record
        CString picture(609, '0');
        picture[random.Next() % 609] = '1';
        brain.board.GridFromText(picture);
        brain.chosenIndex = static_cast<int>(i);
        brain.GivePadToChosenRecord();
        expected.picture = picture;
        break;
      }
      case 3:  // an update brought the phrase back
        CBrain::MarkShared(record);
        CBrain::MarkShared(expected);
        break;
      case 4:  // a field copied from another record
        record.phrase = brain.records[j].phrase;
        expected.phrase = model[j].phrase;
        break;
      default:  // records moved within the array keep what they borrow
        std::swap(brain.records[i], brain.records[j]);
        std::swap(model[i], model[j]);
        touched[j] = true;
        break;
    }
    ASSERT_EQ(brain.records[i], model[i]) << "step " << step;
    if (step % 150 == 0) {
      SaveToFile(brain, dir_.Name("again.rb"));
      ASSERT_TRUE(ReadFile(dir_.Path("again.rb")) == reference::Encode(model)) << "step " << step;
      CBrain reloaded;
      ASSERT_TRUE(LoadFromFile(reloaded, dir_.Name("again.rb")));
      ASSERT_EQ(InUse(reloaded), model) << "step " << step;
    }
  }
  for (size_t i = 0; i < model.size(); ++i) {
    if (!touched[i]) {
      ASSERT_FALSE(owned(brain.records[i])) << i;
    }
  }

  // Copies own their texts: the arena they came from may go.
  const std::vector<CPhraseRecord> copied = InUse(brain);
  ASSERT_TRUE(LoadFromFile(brain, dir_.Name("base.rb")));
  EXPECT_EQ(copied, model);
  EXPECT_NE(InUse(brain), model);
}

// The failure cases below must hold when the tests run as root, so they do
// not rely on permission bits, which root ignores.

TEST_F(BrainFileTest, FolderThatIsARegularFileCannotBeCreatedIn) {
  WriteFile(dir_.Path("plain"), "x");
  CBrain brain;
  Fill(brain, SampleRecords());
  const CString name = dir_.Name("plain") + W("/база.rb");
  try {
    SaveToFile(brain, name);
    FAIL() << "no FileError";
  } catch (const FileError& e) {
    EXPECT_EQ(e.operation(), "create");
    EXPECT_EQ(e.fileName(), dir_.Path("plain").string() + "/база.rb");
    EXPECT_EQ(e.reason(), std::strerror(ENOTDIR));
  }
  EXPECT_EQ(ReadFile(dir_.Path("plain")), "x");
}

// A non-empty folder in the base's place: the temporary is written, but the
// rename over the folder fails.
TEST_F(BrainFileTest, FailedRenameRemovesTheTemporary) {
  fs::create_directory(dir_.Path("base.rb"));
  WriteFile(dir_.Path("base.rb") / "inside", "keep");
  CBrain brain;
  Fill(brain, SampleRecords());
  brain.baseFileSize = 5;
  try {
    SaveToFile(brain, dir_.Name("base.rb"));
    FAIL() << "no FileError";
  } catch (const FileError& e) {
    EXPECT_EQ(e.operation(), "rename");
  }
  EXPECT_EQ(ReadFile(dir_.Path("base.rb") / "inside"), "keep");
  EXPECT_EQ(Entries(dir_.path()), std::vector<std::string>{"base.rb"});
  EXPECT_EQ(brain.baseFileSize, 5);
}

// A write that runs out of room mid-stream: in a small base, and in one
// large enough to be encoded on several threads while its first pieces are
// written. A file size limit stops root as well as anyone; it is set in a
// child process so that the test program's own limit stays as it was, and
// SIGXFSZ is ignored so that the write fails with EFBIG instead of killing
// the child.
TEST_F(BrainFileTest, FailedWriteKeepsTheOldBaseWhole) {
  struct Case {
    int records;
    bool pictures;  // 609 more bytes a record
    rlim_t limit;
  };
  for (const Case& c : {Case{200, false, 1000}, Case{30000, true, 7000000}}) {
    SCOPED_TRACE(c.records);
    const std::string old(2000, 'o');
    WriteFile(dir_.Path("base.rb"), old);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{c.limit, c.limit};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(10);
      CBrain brain;
      for (int i = 0; i < c.records; ++i) {
        brain.AppendRecord({"|phrase" + std::to_string(i), "", "",
                            c.pictures ? CString(609, '0') : CString(), "",
                            "|answer"});
      }
      try {
        SaveToFile(brain, dir_.Name("base.rb"));
      } catch (const FileError& e) {
        ::_exit(e.operation() == "write" && e.reason() == std::strerror(EFBIG)
                    ? 0
                    : 11);
      }
      ::_exit(12);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(ReadFile(dir_.Path("base.rb")), old);
    EXPECT_EQ(Entries(dir_.path()), std::vector<std::string>{"base.rb"});
  }
}

}  // namespace
