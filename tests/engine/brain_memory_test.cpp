// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/brain_memory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/discard_pages.h"
#include "engine/brain.h"
#include "tests/support/resident.h"

namespace {

constexpr size_t kMB = size_t{1} << 20;

// A brain as a load leaves it, its records borrowing their texts from its
// arena, on which the records at owners were then given texts of their own,
// as a lesson or a context update gives them.
void Fill(CBrain& brain, int count, const std::vector<int>& owners) {
  TextArena texts;
  std::vector<CPhraseRecord> records(static_cast<size_t>(count));
  records.reserve(records.size() * 3 / 2);  // room to grow, as a load leaves
  const std::string answer(300, 'a');
  for (int k = 0; k < count; ++k) {
    CPhraseRecord& record = records[static_cast<size_t>(k)];
    record.phrase = FieldText::Borrow(FieldText::KeepIn(texts, "|w" + std::to_string(k)));
    record.answers = FieldText::Borrow(FieldText::KeepIn(texts, "|" + answer));
  }
  for (const int k : owners) {
    CPhraseRecord& record = records[static_cast<size_t>(k)];
    record.context = "|own" + std::to_string(k);
    record.answers = "|kept " + std::to_string(k);
  }
  brain.recordTexts = std::move(texts);
  brain.records = std::move(records);
  brain.recordCount = count;
}

// The texts and the records array of a brain no one reads again go back to
// the system, all but the pages holding a field that owns its text: those
// fields still give their texts, and the brain is destroyed as any other
// (under the leak checker, no owned text is lost from sight).
TEST(BrainMemoryTest, TextsAndRecordsGoBackButNotTheOwnedTexts) {
  constexpr int kCount = 100000;
  // The first and the last record, neighbours sharing a page, one alone.
  const std::vector<int> owners = {0, 4000, 4001, 55555, kCount - 1};
  CBrain brain;
  Fill(brain, kCount, owners);
  const size_t listed = brain.recordTexts.UsedBytes() + kCount * sizeof(CPhraseRecord);
  ASSERT_GT(listed, 30 * kMB);

  const size_t before = ResidentBytes();
  DiscardPagesInParallel(MemoryToGiveBack(brain));
  const size_t after = ResidentBytes();

  ASSERT_GT(before, 0u);
  // What stays: the owners' pages, and a page or two where the records'
  // shares and the arena's blocks meet.
  EXPECT_GE(before - std::min(before, after), listed - 2 * kMB)
      << "before " << before << ", after " << after;
  for (const int k : owners) {
    const CPhraseRecord& record = brain.records[static_cast<size_t>(k)];
    EXPECT_EQ(record.context.view(), "|own" + std::to_string(k));
    EXPECT_EQ(record.answers.view(), "|kept " + std::to_string(k));
    EXPECT_TRUE(record.answers.owned()) << k;
  }
}

}  // namespace
