// SPDX-License-Identifier: GPL-3.0-or-later
// A large base's index kept beside it: a load that takes it answers as a
// load that builds, and a cache that does not fit its base is made again.

#include "storage/index_cache.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "base/file_io.h"
#include "engine/brain.h"
#include "engine/text_utils.h"
#include "storage/brain_file.h"
#include "storage/load_limit.h"
#include "tests/support/brain_state.h"
#include "tests/support/literal_answer.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text.h"

namespace {

namespace fs = std::filesystem;

class Words {
 public:
  explicit Words(uint32_t seed) : random_(seed) {}

  CString Word() {
    static const std::vector<std::string> words = {"да", "нет", "как", "дела", "ну",
                                                   "кот", "дом", "asdfghjkl"};
    const size_t pick = random_() % (words.size() + 2);
    return pick < words.size() ? W(words[pick]) : "w" + std::to_string(random_() % 3000);
  }
  CString List(unsigned most) {
    CString list;
    for (auto n = random_() % (most + 1); n > 0; --n) list += "|" + Word();
    return list;
  }
  CString Input() {
    CString text;
    for (auto n = 1 + random_() % 4; n > 0; --n) text += Word() + " ";
    return NormalizeInput(text + ".");
  }
  // Records enough for a base above the cache's least size: long answers
  // make the bytes without making the literal search slow.
  void Fill(CBrain& brain, int count) {
    for (int i = 0; i < count; ++i) {
      CPhraseRecord r;
      r.phrase = "|" + Word() + List(3);
      r.context = List(8);
      if (random_() % 5 == 0) r.exclude = List(2);
      r.answers = "|" + std::to_string(i) + CString(440, 'a');
      r.author = " x";
      brain.AppendRecord(r);
    }
  }

 private:
  std::mt19937 random_;
};

// The brain's answers and every state they leave against the literal
// search over a copy of its records, and its index against a fresh build.
void ExpectAnswersAsTheLiteralSearch(CBrain& brain, Words& words, int questions) {
  std::string why;
  ASSERT_TRUE(brain.IndexMatchesRecords(&why)) << why;
  CBrain plain;
  plain.records = brain.records;
  plain.recordCount = brain.recordCount;
  for (int call = 0; call < questions; ++call) {
    const CString input = words.Input();
    ASSERT_EQ(brain.Answer(input), literal::Answer(plain, input)) << U(input);
    ExpectSameBrainState(brain, plain, "after " + U(input));
  }
}

class IndexCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Words words(4);
    CBrain brain;
    words.Fill(brain, 40000);
    SaveToFile(brain, base_);
    ASSERT_GE(fs::file_size(Base()), kIndexCacheLeastBytes);
  }

  fs::path Base() const { return ToFsPath(base_); }
  fs::path Cache() const { return IndexCache::PathOf(Base()); }
  std::optional<FileIdentity> CacheFile() const { return IdentityOf(Cache()); }

  const TempDir dir_;
  const CString base_ = dir_.Name("base.rb");
};

// The first load builds the index and keeps it; the next takes it as it is
// and answers exactly as the literal search does. A save after lessons
// keeps the index it saved with, which the load after it takes in turn.
TEST_F(IndexCacheTest, ALoadThatTakesTheCacheAnswersAsOneThatBuilds) {
  Words words(7);
  CBrain built;
  ASSERT_TRUE(LoadFromFile(built, base_));
  const std::optional<FileIdentity> made = CacheFile();
  ASSERT_TRUE(made.has_value());
  CBrain cached;
  ASSERT_TRUE(LoadFromFile(cached, base_));
  EXPECT_EQ(CacheFile(), made) << "taken, not made again";
  ExpectAnswersAsTheLiteralSearch(cached, words, 30);

  for (int lesson = 0; lesson < 20; ++lesson) {
    cached.Answer(words.Input());
    cached.Learn(words.Input(), words.Input());
  }
  SaveToFile(cached, base_);
  const std::optional<FileIdentity> saved = CacheFile();
  EXPECT_NE(saved, made) << "made by the save";
  CBrain again;
  ASSERT_TRUE(LoadFromFile(again, base_));
  EXPECT_EQ(CacheFile(), saved) << "the save's taken";
  EXPECT_EQ(again.recordCount, cached.recordCount);
  ExpectAnswersAsTheLiteralSearch(again, words, 30);
}

// Whatever happened to the cache, the load answers as the literal search
// does and leaves the sound cache behind again.
TEST_F(IndexCacheTest, AStaleOrDamagedCacheIsIgnoredAndMadeAgain) {
  Words words(9);
  // The cache of the base as it was before one of its answers changed.
  CBrain brain;
  ASSERT_TRUE(LoadFromFile(brain, base_));
  const std::string stale = ReadFile(Cache());
  brain.records[static_cast<size_t>(brain.recordCount - 1)].answers = "|other";
  SaveToFile(brain, base_);
  const std::string sound = ReadFile(Cache());
  ASSERT_GT(sound.size(), size_t{1000});
  ASSERT_FALSE(sound == stale);
  auto flip = [&](size_t at) {
    std::string damaged = sound;
    damaged[at] = static_cast<char>(damaged[at] ^ 1);
    return damaged;
  };
  const struct {
    const char* what;
    std::string cache;
  } cases[] = {
      {"empty", ""},
      {"cut inside its head", sound.substr(0, 20)},
      {"cut after its head", sound.substr(0, 64)},
      {"cut in half", sound.substr(0, sound.size() / 2)},
      {"one byte short", sound.substr(0, sound.size() - 1)},
      {"one byte long", sound + '\0'},
      {"a byte of its head changed", flip(30)},
      {"made by a program that decodes otherwise", flip(16)},
      {"a byte of its image changed", flip(sound.size() / 3)},
      {"the last byte changed", flip(sound.size() - 1)},
      {"made before the base changed", stale},
      {"noise", std::string(sound.size(), 'z')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(Cache(), c.cache);
    CBrain loaded;
    ASSERT_TRUE(LoadFromFile(loaded, base_));
    EXPECT_TRUE(ReadFile(Cache()) == sound) << "made again";
    ExpectAnswersAsTheLiteralSearch(loaded, words, 4);
  }
  // One that another user could have written is not taken, sound as it is:
  // open to everyone's writing, or (when the tests may give it away) owned
  // by someone else.
  std::vector<std::function<bool()>> foreign = {
      [&] {
        fs::permissions(Cache(), fs::perms::others_write, fs::perm_options::add);
        return true;
      },
      [&] { return ::geteuid() == 0 && ::chown(Cache().c_str(), 65534, 65534) == 0; }};
  for (size_t k = 0; k < foreign.size(); ++k) {
    SCOPED_TRACE("foreign " + std::to_string(k));
    const std::optional<FileIdentity> before = CacheFile();
    if (!foreign[k]()) continue;
    CBrain loaded;
    ASSERT_TRUE(LoadFromFile(loaded, base_));
    EXPECT_NE(CacheFile(), before) << "made again";
    EXPECT_TRUE(ReadFile(Cache()) == sound);
    EXPECT_EQ(fs::status(Cache()).permissions() & fs::perms::others_write, fs::perms::none);
    struct stat made {};
    ASSERT_EQ(::stat(Cache().c_str(), &made), 0);
    EXPECT_EQ(made.st_uid, ::geteuid());
  }
  // One that cannot be written loses nothing.
  fs::remove(Cache());
  fs::create_directory(Cache());
  CBrain loaded;
  ASSERT_TRUE(LoadFromFile(loaded, base_));
  EXPECT_TRUE(fs::is_directory(Cache()));
  ExpectAnswersAsTheLiteralSearch(loaded, words, 4);
}

// A cache whose head claims millions of words over a sparse file of
// gigabytes, made by the same user, takes no memory beyond the limit: the
// load refuses it before its counts make any row, and builds the index.
TEST_F(IndexCacheTest, AHugeCacheIsRefusedBeforeItTakesMemory) {
  CBrain built;
  ASSERT_TRUE(LoadFromFile(built, base_));
  // The cache's head is 64 bytes, its image's head seven counts after it:
  // the words, then no texts, slots, long lengths or entries.
  constexpr size_t kCacheHead = 64;
  constexpr size_t kImageBytesAt = 48;
  const int fd = ::open(Cache().c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  uint64_t counts[7];
  ASSERT_EQ(::pread(fd, counts, sizeof counts, kCacheHead), static_cast<ssize_t>(sizeof counts));
  const uint64_t words = uint64_t{1} << 26;
  counts[2] = words;
  counts[3] = counts[4] = counts[5] = counts[6] = 0;
  // Head, signatures, then by word a start, a hash and three list sizes.
  const uint64_t image = sizeof counts + (counts[1] * 16 + 7) / 8 * 8 + words * (4 + 8 + 12);
  ASSERT_EQ(::pwrite(fd, counts, sizeof counts, kCacheHead), static_cast<ssize_t>(sizeof counts));
  ASSERT_EQ(::pwrite(fd, &image, sizeof image, kImageBytesAt), static_cast<ssize_t>(sizeof image));
  ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(kCacheHead + image)), 0);
  ::close(fd);

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    rusage before{};
    ::getrusage(RUSAGE_SELF, &before);
    CBrain loaded;
    const bool ok = LoadBase(loaded, base_, uint64_t{512} << 20).loaded() &&
                    loaded.recordCount == built.recordCount;
    rusage after{};
    ::getrusage(RUSAGE_SELF, &after);
    const long grownMb = (after.ru_maxrss - before.ru_maxrss) >> 10;
    ::_exit(ok && grownMb < 256 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

// Records that a load would read back otherwise (here a context that does
// not open with a bar, whose first item a load drops) leave no cache of
// their index at a save: the load after it builds the index of what it
// reads.
TEST_F(IndexCacheTest, ASaveOfRecordsThatReadBackOtherwiseKeepsNoIndex) {
  Words words(5);
  CBrain brain;
  ASSERT_TRUE(LoadFromFile(brain, base_));
  brain.records[7].context = W("кот|дом");
  brain.RebuildIndex();
  SaveToFile(brain, base_);
  CBrain loaded;
  ASSERT_TRUE(LoadFromFile(loaded, base_));
  EXPECT_FALSE(loaded.records[7].context == brain.records[7].context);
  ExpectAnswersAsTheLiteralSearch(loaded, words, 4);
}

// The memory limit counts what a load from the cache holds exactly: the
// records, the blocks the cache file is read through and the index it
// gives. A base
// of many distinct words, whose index outweighs its records, loads from
// its cache within exactly that, and not within a byte less.
TEST(IndexCacheLimitTest, ALoadFromTheCacheNeedsExactlyWhatItHolds) {
  const TempDir dir;
  const CString base = dir.Name("words.rb");
  {
    std::mt19937 random(2);
    CBrain brain;
    for (int i = 0; i < 340000; ++i) {
      CPhraseRecord r;
      CString phrase;
      for (int k = 0; k < 6; ++k) phrase += "|w" + std::to_string(random() % 3000000);
      r.phrase = phrase;
      r.answers = "|a";
      brain.AppendRecord(r);
    }
    SaveToFile(brain, base);
  }
  const fs::path cache = IndexCache::PathOf(ToFsPath(base));
  CBrain loaded;
  ASSERT_TRUE(LoadFromFile(loaded, base));
  ASSERT_TRUE(LoadFromFile(loaded, base));  // from the cache just made
  const std::optional<FileIdentity> made = IdentityOf(cache);
  // Beside what the brain loaded into holds until it is replaced.
  const uint64_t need = HeldFootprint(CBrain()) + RecordsFootprint(loaded) +
                        loaded.IndexMemoryBytes() +
                        IndexCache::ReadingBytes(fs::file_size(cache));
  CBrain refused;
  EXPECT_FALSE(LoadBase(refused, base, need - 1).loaded() && IdentityOf(cache) == made)
      << "taken from the cache a byte short";
  CBrain fits;
  EXPECT_TRUE(LoadBase(fits, base, need).loaded());
  EXPECT_EQ(IdentityOf(cache), made) << "taken from the cache";
  EXPECT_EQ(fits.recordCount, loaded.recordCount);
}

// A small base's index is built faster than a cache could be checked: it
// gets none, on a load or a save.
TEST(IndexCacheSmallBaseTest, HasNoCache) {
  const TempDir dir;
  const CString base = dir.Name("small.rb");
  Words words(3);
  CBrain brain;
  words.Fill(brain, 2000);
  SaveToFile(brain, base);
  ASSERT_TRUE(LoadFromFile(brain, base));
  brain.Answer(words.Input());
  SaveToFile(brain, base);
  EXPECT_FALSE(fs::exists(IndexCache::PathOf(ToFsPath(base))));
}

}  // namespace
