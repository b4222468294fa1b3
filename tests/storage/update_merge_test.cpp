// SPDX-License-Identifier: GPL-3.0-or-later
#include "storage/update_merge.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "base/file_error.h"
#include "engine/brain.h"
#include "storage/base_format.h"
#include "storage/brain_file.h"
#include "tests/support/record_print.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text.h"
#include "tests/storage/random_base.h"
#include "tests/storage/reference_format.h"

namespace {

namespace fs = std::filesystem;

// The initializer follows the field order phrase, exclude, context, picture, author, answers; the
// three middle texts stay empty because the merge rules tested with it concern only phrase and
// author.
CPhraseRecord Rec(const CString& phrase, const CString& author,
                  const CString& answers) {
  return {phrase, "", "", "", author, answers};
}

// The status lines a merge reports, in order.
class RecordingLog : public StatusLog {
 public:
  void AddStatusLine(const CString& text) override { lines_.push_back(text); }
  const std::vector<CString>& Lines() const { return lines_; }

 private:
  std::vector<CString> lines_;
};

class UpdateMergeTest : public testing::Test {
 protected:
  // Writes an update file and returns its name.
  CString Update(const std::vector<CPhraseRecord>& records,
                 const std::string& name = "daily.rb") {
    WriteFile(dir_.Path(name), base_format::EncodeRecords(records));
    return dir_.Name(name);
  }

  // Appends in the given order, which the tests rely on when they address records by index.
  void Memory(const std::vector<CPhraseRecord>& records) {
    for (const CPhraseRecord& r : records) target_.AppendRecord(r);
  }

  // Only the first recordCount elements count as records, so the vector's own size is not used
  // here.
  std::vector<CPhraseRecord> InUse() const {
    return {target_.records.begin(),
            target_.records.begin() + target_.recordCount};
  }

  std::vector<std::string> Log() const {
    std::vector<std::string> lines;
    for (const CString& line : log_.Lines()) lines.push_back(U(line));
    return lines;
  }

  TempDir dir_;
  CBrain target_;
  RecordingLog log_;
};

TEST_F(UpdateMergeTest, IntoEmptyMemoryOnlyTheFirstOfEachPhraseComesIn) {
  // All six fields are filled, so the comparison below shows a field lost on the way through the
  // file. The third update record repeats this phrase with another author and answers, and must
  // leave no trace.
  const CPhraseRecord first = {W("|привет"), "|x", "|c", CString(609, '1'),
                               W("Вася"), W("|здравствуй")};
  const CString name = Update({first, Rec(W("|пока"), "", "|bye"),
                               Rec(W("|привет"), W(" Петя"), "|other")});
  // Values other than zero, so that a merge which reset or recomputed these two members would be
  // noticed.
  target_.baseFileSize = 11;
  target_.chosenIndex = 4;

  MergeUpdateFile(target_, name, log_, true);
  EXPECT_EQ(InUse(), (std::vector<CPhraseRecord>{
                         first, Rec(W("|пока"), "", "|bye")}));
  EXPECT_EQ(Log(), (std::vector<std::string>{
                       "[Загрузка обновления (" + U(name) + ")...]",
                       "[Сравнение (" + U(name) + ")...]"}));
  EXPECT_FALSE(fs::exists(dir_.Path("daily.rb")));
  EXPECT_EQ(target_.baseFileSize, 11);
  EXPECT_EQ(target_.chosenIndex, 4);
}

TEST_F(UpdateMergeTest, KnownPhrasesOnlyLoseTheAuthorBlank) {
  Memory({Rec("|a", W(" Вася"), "|mine"),  // taught here, comes back
          Rec("|b", W("Коля"), "|kept"),   // no blank: untouched
          Rec("|a", " ", "|twin"),         // a second match loses it too
          Rec("|c", W(" Петя"), "|x"),     // does not come back
          Rec("|d", "", "|y")});           // empty author stays empty
  // Copied before the merge, since only two authors may differ afterwards; the answers "|theirs"
  // must appear nowhere.
  const std::vector<CPhraseRecord> before = InUse();
  const CString name =
      Update({Rec("|a", "other", "|theirs"), Rec("|b", " z", "|theirs"),
              Rec("|d", " w", "|theirs")});

  MergeUpdateFile(target_, name, log_, true);
  std::vector<CPhraseRecord> expected = before;
  expected[0].author = W("Вася");
  // The author was a single blank, so losing it leaves an empty text.
  expected[2].author = "";
  EXPECT_EQ(InUse(), expected);
}

// Each update record that matches takes one blank, so a phrase that comes
// twice in one update takes two.
TEST_F(UpdateMergeTest, EveryMatchingUpdateRecordTakesOneBlank) {
  // Three blanks less one for each of the two matches leaves one; the second update record must
  // not be appended either.
  Memory({Rec("|a", "   x", "|mine")});
  MergeUpdateFile(target_,
                  Update({Rec("|a", "", "|1"), Rec("|a", "", "|2")}), log_,
                  true);
  EXPECT_EQ(target_.recordCount, 1);
  EXPECT_EQ(target_.records[0].author, " x");
}

// The merge as plainly stated: every update record is compared with every
// record the memory holds at that moment.
void ReferenceMerge(std::vector<CPhraseRecord>& memory,
                    const std::vector<CPhraseRecord>& update) {
  for (const CPhraseRecord& u : update) {
    // Taken anew for each update record, so one appended earlier in the same update is already
    // searched. With an empty memory, two updates of "|p1" by "  a" give one record by " a": the
    // first is appended, the second takes a blank.
    const size_t n = memory.size();
    bool known = false;
    // No break after a match: all records with the phrase lose a blank, not just the first.
    for (size_t t = 0; t < n; ++t) {
      if (memory[t].phrase != u.phrase) continue;
      known = true;
      if (!memory[t].author.empty() && memory[t].author[0] == ' ') {
        memory[t].author.RemovePrefix(1);
      }
    }
    if (!known) memory.push_back(u);
  }
}

// Few phrases and authors with up to three leading blanks, so repeats
// within the memory, within the update and across both are common. Every
// other memory is loaded from its base, so its records borrow their texts
// and share their authors.
TEST_F(UpdateMergeTest, SameResultAsComparingWithEveryRecord) {
  std::mt19937 random(7);
  // The number in the answers tells records apart: memory records get 0 and up, update records 100
  // and up, so a record taken from the wrong side shows in the comparison.
  auto record = [&random](int i) {
    return Rec("|p" + std::to_string(random() % 12),
               std::string(random() % 4, ' ') + "a",
               "|" + std::to_string(i));
  };
  for (int round = 0; round < 200; ++round) {
    CBrain target;
    std::vector<CPhraseRecord> expected;
    for (int i = 0, n = static_cast<int>(random() % 15); i < n; ++i) {
      expected.push_back(record(i));
    }
    // An empty memory is never loaded from a file, because content of zero bytes reads back as one
    // empty record, not as none.
    if (round % 2 == 0 || expected.empty()) {
      for (const CPhraseRecord& r : expected) target.AppendRecord(r);
    } else {
      WriteFile(dir_.Path("base.rb"), base_format::EncodeRecords(expected));
      ASSERT_TRUE(LoadFromFile(target, dir_.Name("base.rb")));
      // Proves that this round really starts from borrowed texts; otherwise it would only repeat
      // the appended case.
      ASSERT_FALSE(target.records[0].author.owned());
    }
    std::vector<CPhraseRecord> update;
    for (int i = 0, n = 1 + static_cast<int>(random() % 15); i < n; ++i) {
      update.push_back(record(100 + i));
    }
    // Turns expected from the memory before the merge into the memory after it; target holds its
    // own records and is not touched.
    ReferenceMerge(expected, update);
    MergeUpdateFile(target, Update(update), log_, true);
    ASSERT_EQ(std::vector<CPhraseRecord>(
                  target.records.begin(),
                  target.records.begin() + target.recordCount),
              expected)
        << "round " << round;
  }
}

// Damaged updates merge as the records the plain reader finds in them.
TEST_F(UpdateMergeTest, DamagedUpdateMergesWhatThePlainReaderReads) {
  RandomBase random(31);
  for (int round = 0; round < 20; ++round) {
    std::vector<CPhraseRecord> memory;
    std::vector<CPhraseRecord> update;
    for (int i = 0; i < 300; ++i) {
      CPhraseRecord r = random.Clean();
      // Only 200 phrases for 300 records, so that memory and update share many of them.
      r.phrase = "|p" + std::to_string(random.Next() % 200);
      (random.Next() % 2 == 0 ? memory : update).push_back(r);
    }
    std::string content = reference::Encode(update);
    random.Damage(content);
    WriteFile(dir_.Path("daily.rb"), content);

    CBrain target;
    for (const CPhraseRecord& r : memory) target.AppendRecord(r);
    // The expectation comes from the damaged bytes, not from update: damage can split, join or
    // drop records, and a cut may even leave no content at all.
    ReferenceMerge(memory, reference::Decode(content));
    MergeUpdateFile(target, dir_.Name("daily.rb"), log_, true);
    ASSERT_EQ(std::vector<CPhraseRecord>(
                  target.records.begin(),
                  target.records.begin() + target.recordCount),
              memory)
        << "round " << round;
  }
}

// An update of several megabytes is compared on several threads, part by
// part; repeats across the parts, within the update and with the memory
// must come out as the literal merge gives them.
TEST_F(UpdateMergeTest, LargeUpdateMergesAsComparingWithEveryRecord) {
  RandomBase random(41);
  auto record = [&random] {
    CPhraseRecord r = random.Clean();
    r.phrase = "|p" + std::to_string(random.Next() % 3000);
    r.author = std::string(random.Next() % 4, ' ') + "a";
    return r;
  };
  std::vector<CPhraseRecord> memory;
  std::vector<CPhraseRecord> update;
  while (memory.size() < 2000) memory.push_back(record());
  while (update.size() < 40000) update.push_back(record());
  const std::string content = reference::Encode(update);
  // Guards the premise of the test: a smaller file might not be split among threads.
  ASSERT_GT(content.size(), size_t{4} << 20);
  WriteFile(dir_.Path("daily.rb"), content);

  CBrain target;
  for (const CPhraseRecord& r : memory) target.AppendRecord(r);
  ReferenceMerge(memory, update);
  MergeUpdateFile(target, dir_.Name("daily.rb"), log_, true);
  // Checked before the loop, which indexes target by the expected size. Comparing record by record
  // then names the first difference instead of printing thousands of records.
  ASSERT_EQ(target.recordCount, static_cast<int>(memory.size()));
  for (size_t t = 0; t < memory.size(); ++t) {
    ASSERT_EQ(target.records[t], memory[t]) << "record " << t;
  }
}

TEST_F(UpdateMergeTest, PhrasesDifferingInCaseAreDifferentRecords) {
  // The blank before "me" must survive too, which shows that the other spelling did not count as a
  // match.
  Memory({Rec(W("|как"), " me", "|1")});
  MergeUpdateFile(target_, Update({Rec(W("|Как"), "", "|2")}), log_, true);
  EXPECT_EQ(InUse(), (std::vector<CPhraseRecord>{Rec(W("|как"), " me", "|1"),
                                                 Rec(W("|Как"), "", "|2")}));
}

TEST_F(UpdateMergeTest, MissingFileLogsTheErrorAndChangesNothing) {
  Memory({Rec("|a", " me", "|1")});
  // The working folder is changed so that a bare file name can be used and appears as such in the
  // log; it is put back before the checks, as it is shared by the whole process.
  const fs::path before = fs::current_path();
  fs::current_path(dir_.path());
  MergeUpdateFile(target_, "daily.rb", log_, true);
  fs::current_path(before);

  // The error line takes the place of the comparison line, so the merge stopped before comparing.
  EXPECT_EQ(Log(), (std::vector<std::string>{
                       "[Загрузка обновления (daily.rb)...]",
                       "[Ошибка: Сбой при чтении файла обновления(daily.rb).]"}));
  EXPECT_EQ(InUse(), std::vector<CPhraseRecord>{Rec("|a", " me", "|1")});
}

// A cancelled exchange stops the merge wherever it looks, before its first
// batch or with every record appended and matched but not yet indexed: the
// memory is as it was, the file stays for the run to remove, and the merge
// logs nothing more.
TEST_F(UpdateMergeTest, StopRequestedUndoesTheMerge) {
  class StoppingLog : public RecordingLog {
   public:
    explicit StoppingLog(int goOns) : goOns_(goOns) {}
    bool StopRequested() const override { return goOns_-- <= 0; }

   private:
    mutable int goOns_;
  };
  const std::vector<CPhraseRecord> memory = {Rec("|a", " me", "|1"),
                                             Rec("|b", " me", "|2")};
  for (const int goOns : {0, 1}) {
    SCOPED_TRACE(goOns);
    target_ = CBrain();
    Memory(memory);
    target_.RebuildIndex();
    const CString name = Update({Rec("|a", "x", "|3"), Rec("|c", "y", "|4")});
    StoppingLog log(goOns);
    MergeUpdateFile(target_, name, log, true);
    EXPECT_EQ(InUse(), memory);
    EXPECT_TRUE(target_.IndexMatchesRecords());
    EXPECT_TRUE(fs::exists(dir_.Path("daily.rb")));
    EXPECT_EQ(log.Lines().size(), 2u);  // loading, comparing
  }
}

TEST_F(UpdateMergeTest, ZeroByteUpdateAppendsOneEmptyRecord) {
  Memory({Rec("|a", " me", "|1")});
  WriteFile(dir_.Path("empty.rb"), "");
  MergeUpdateFile(target_, dir_.Name("empty.rb"), log_, true);
  EXPECT_EQ(target_.recordCount, 2);
  // The reader stores its pending record at the end of the content even when nothing was read.
  // That record's empty phrase differs from "|a", so it is appended as a new one.
  EXPECT_EQ(target_.records[1], CPhraseRecord{});
  EXPECT_EQ(Log().size(), 2u);
}

TEST_F(UpdateMergeTest, FileKeptWhenTheCallerSaysSo) {
  const CString name = Update({Rec("|a", "", "|1")}, "shared.rb");
  MergeUpdateFile(target_, name, log_, false);
  EXPECT_EQ(target_.recordCount, 1);
  EXPECT_TRUE(fs::exists(dir_.Path("shared.rb")));
}

// A file that can be read but not removed, even by root: one of the
// kernel's own.
TEST_F(UpdateMergeTest, FailedRemoveThrowsAfterTheRecordsAreMerged) {
  const CString name = "/proc/self/status";
  if (!fs::exists(name)) GTEST_SKIP() << "no /proc";
  try {
    MergeUpdateFile(target_, name, log_, true);
    FAIL() << "no FileError";
  } catch (const FileError& e) {
    EXPECT_EQ(e.operation(), "remove");
    EXPECT_EQ(e.fileName(), name);
  }
  // The text of this file varies, so only a lower bound is certain: the memory was empty, and any
  // content yields at least one record.
  EXPECT_GE(target_.recordCount, 1);
  // The loading and comparison lines only; the failed removal is reported by the exception, not in
  // the log.
  EXPECT_EQ(log_.Lines().size(), 2u);
}

}  // namespace
