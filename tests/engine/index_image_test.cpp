// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/index_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "base/content_hash.h"
#include "engine/answer_index.h"
#include "engine/brain.h"
#include "engine/search_tuning.h"
#include "engine/text_utils.h"
#include "tests/support/brain_state.h"
#include "tests/support/literal_answer.h"

namespace {

// Records that reach every part of an index: a word in every record (its
// list gets bits), rare words, phrases long enough for the long lengths,
// excluded and repeated items, records posted under nothing.
std::vector<CPhraseRecord> Records(size_t count, uint32_t seed) {
  std::mt19937 random(seed);
  auto word = [&] {
    const auto pick = static_cast<unsigned>(random() % 8);
    return pick == 0 ? "r" + std::to_string(random() % 5000) : "w" + std::to_string(pick);
  };
  std::vector<CPhraseRecord> records(count);
  for (CPhraseRecord& r : records) {
    std::string phrase = random() % 50 == 0 ? "" : "|common";
    for (auto n = random() % 5; n > 0; --n) phrase += "|" + word();
    if (random() % 40 == 0) phrase += std::string(300, 'x');
    r.phrase = phrase;
    if (random() % 6 == 0) r.exclude = "|" + word();
    std::string context;
    for (auto n = random() % 8; n > 0; --n) context += "|" + word();
    r.context = context;
  }
  return records;
}

std::string ImageOf(const IndexContents& contents) {
  std::string image;
  index_image::Write(contents, [&](std::string_view piece) { image.append(piece); });
  return image;
}

// Records a search of index over the records' own words asks to score,
// failing at one that is not a record.
void SearchEverywhere(const AnswerIndex& index, const std::vector<CPhraseRecord>& records) {
  std::mt19937 random(3);
  const std::vector<std::string> words = {"common", "w1", "w2", "w5", "r17", "r4000", "x"};
  for (int call = 0; call < 20; ++call) {
    SearchQuery query;
    for (const std::string& w : words) {
      if (random() % 2 == 0) query.words.push_back({w, 1 + static_cast<int>(random() % 2)});
    }
    query.contextWords.push_back({"w3", 1});
    query.contextSlots = 2;
    index.FindBest(query, [&](int record, int) {
      EXPECT_TRUE(record >= 0 && static_cast<size_t>(record) < records.size()) << record;
      return record % 7;
    });
  }
}

// An index taken back from its image is the index of the same records,
// holds what the image said it would, and writes the same image again:
// the image of a base indexed on several threads (its words numbered as
// the threads met them) as well.
TEST(IndexImageTest, RestoredIndexIsTheIndexOfItsRecords) {
  for (const size_t count :
       {size_t{0}, size_t{1}, size_t{3000},
        static_cast<size_t>(search_tuning::kMinRecordsToShare) + 10000}) {
    SCOPED_TRACE("records " + std::to_string(count));
    const std::vector<CPhraseRecord> records = Records(count, static_cast<uint32_t>(count));
    AnswerIndex built;
    built.Rebuild(records, static_cast<int>(count));
    const std::string image = ImageOf(built.contents());
    const std::optional<index_image::Outline> outline = index_image::Inspect(image);
    ASSERT_TRUE(outline.has_value());
    EXPECT_EQ(outline->records, count);
    IndexContents contents;
    ASSERT_TRUE(index_image::Restore(image, count, contents));
    EXPECT_EQ(contents.MemoryBytes(), outline->memoryBytes);
    EXPECT_EQ(ImageOf(contents), image);
    AnswerIndex restored;
    restored.Adopt(std::move(contents));
    std::string why;
    EXPECT_TRUE(restored.Matches(records, static_cast<int>(count), &why)) << why;
    // Records taught afterwards go on into it as into a built one.
    std::vector<CPhraseRecord> more = records;
    for (const CPhraseRecord& r : Records(50, 99)) {
      more.push_back(r);
      restored.Add(r);
    }
    EXPECT_TRUE(restored.Matches(more, static_cast<int>(more.size()), &why)) << why;
  }
}

// An image whose words are numbered otherwise than this machine's build
// numbers them (here in the order one thread meets them, where the build
// shares the records out between threads) answers exactly as the literal
// search does: the numbering is the image's own business.
TEST(IndexImageTest, AnImageNumberedOtherwiseAnswersAsTheLiteralSearch) {
  const size_t count = static_cast<size_t>(search_tuning::kMinRecordsToShare) + 10000;
  std::vector<CPhraseRecord> records = Records(count, 41);
  for (size_t i = 0; i < count; ++i) records[i].answers = "|" + std::to_string(i);
  AnswerIndex inOrder;
  for (const CPhraseRecord& r : records) inOrder.Add(r);
  const std::string image = ImageOf(inOrder.contents());
  IndexContents contents;
  ASSERT_TRUE(index_image::Restore(image, count, contents));
  AnswerIndex restored;
  restored.Adopt(std::move(contents));
  CBrain fast;
  std::vector<CPhraseRecord> taken = records;
  TextArena texts;
  fast.ReplaceRecords(taken, texts, static_cast<int>(count), std::move(restored));
  CBrain plain;
  plain.records = records;
  plain.recordCount = static_cast<int>(count);
  std::mt19937 random(8);
  const std::vector<std::string> words = {"common", "w1", "w2", "w3", "w6", "r17", "r99"};
  for (int call = 0; call < 16; ++call) {
    CString input;
    for (auto n = 1 + random() % 3; n > 0; --n) input += words[random() % words.size()] + " ";
    input = NormalizeInput(input + ".");
    ASSERT_EQ(fast.Answer(input), literal::Answer(plain, input)) << input;
    ExpectSameBrainState(fast, plain, "after " + input);
  }
}

// Cut anywhere, an image is refused, and so is one that claims another
// number of records.
TEST(IndexImageTest, CutOrMisnumberedImagesAreRefused) {
  const std::vector<CPhraseRecord> records = Records(3000, 8);
  AnswerIndex built;
  built.Rebuild(records, 3000);
  const std::string image = ImageOf(built.contents());
  IndexContents contents;
  for (size_t cut = 0; cut < image.size(); cut += cut < 256 ? 1 : 997) {
    const std::string_view part(image.data(), cut);
    EXPECT_FALSE(index_image::Inspect(part).has_value()) << cut;
    EXPECT_FALSE(index_image::Restore(part, 3000, contents)) << cut;
  }
  EXPECT_FALSE(index_image::Restore(image + std::string(8, '\0'), 3000, contents));
  EXPECT_FALSE(index_image::Restore(image, 2999, contents));
  EXPECT_EQ(contents.Size(), 0);
}

// An image read in pieces (as a cache file is, on several threads) is read
// a block at a time, never whole, and every byte of it; it gives the index
// it holds only when what was read hashes as the image did: a byte read
// wrong anywhere, a read that fails or another hash, and it is refused.
TEST(IndexImageTest, AnImageReadInPiecesIsTakenOnlyWhenItHashesRight) {
  const size_t count = static_cast<size_t>(search_tuning::kMinRecordsToShare) + 30000;
  const std::vector<CPhraseRecord> records = Records(count, 5);
  AnswerIndex built;
  built.Rebuild(records, static_cast<int>(count));
  const std::string image = ImageOf(built.contents());
  ASSERT_GT(image.size(), 4 * kContentHashBlock);
  const uint64_t hash = ContentHash(image);
  struct Case {
    const char* what;
    uint64_t hash;
    size_t changed;  // the byte read wrong, or SIZE_MAX
    size_t failing;  // a read that takes in this byte fails, or SIZE_MAX
    bool taken;
  };
  const Case cases[] = {
      {"read right", hash, SIZE_MAX, SIZE_MAX, true},
      {"another hash", hash ^ 1, SIZE_MAX, SIZE_MAX, false},
      {"a byte of the signatures", hash, 100, SIZE_MAX, false},
      {"a byte of the last block", hash, image.size() - 3, SIZE_MAX, false},
      {"a read fails", hash, SIZE_MAX, image.size() / 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::mutex guard;
    std::vector<bool> read(image.size(), false);
    size_t largest = 0;
    const index_image::ReadFn reader = [&](uint64_t from, std::span<char> to) {
      if (c.failing >= from && c.failing - from < to.size()) return false;
      std::memcpy(to.data(), image.data() + from, to.size());
      if (c.changed >= from && c.changed - from < to.size()) to[c.changed - from] ^= 0x10;
      const std::lock_guard<std::mutex> lock(guard);
      largest = std::max(largest, to.size());
      std::fill(read.begin() + static_cast<ptrdiff_t>(from),
                read.begin() + static_cast<ptrdiff_t>(from + to.size()), true);
      return true;
    };
    IndexContents contents;
    ASSERT_EQ(index_image::Restore(image.size(), reader, c.hash, count, contents), c.taken);
    EXPECT_LE(largest, kContentHashBlock);
    if (!c.taken) {
      EXPECT_EQ(contents.Size(), 0);
      continue;
    }
    EXPECT_TRUE(std::find(read.begin(), read.end(), false) == read.end());
    EXPECT_EQ(ImageOf(contents), image);
    EXPECT_EQ(index_image::Inspect(image.size(), reader)->memoryBytes, contents.MemoryBytes());
    AnswerIndex restored;
    restored.Adopt(std::move(contents));
    std::string why;
    EXPECT_TRUE(restored.Matches(records, static_cast<int>(count), &why)) << why;
  }
}

// Damaged anywhere, an image is either refused or gives an index whose
// every list holds records of the index only: never a search that reads
// outside the records. The head's counts and the lists' record order are
// always checked.
TEST(IndexImageTest, DamagedImagesNeverLeadOutsideTheRecords) {
  const std::vector<CPhraseRecord> records = Records(3000, 12);
  AnswerIndex built;
  built.Rebuild(records, 3000);
  const std::string image = ImageOf(built.contents());
  std::mt19937 random(21);
  int refused = 0;
  for (int round = 0; round < 1000; ++round) {
    std::string damaged = image;
    // The head's counts often, the rest of the image at random.
    const size_t at = round % 3 == 0 ? random() % 64 : random() % damaged.size();
    damaged[at] = static_cast<char>(damaged[at] ^ (1u << (random() % 8)));
    IndexContents contents;
    if (!index_image::Restore(damaged, 3000, contents)) {
      ++refused;
      continue;
    }
    AnswerIndex index;
    index.Adopt(std::move(contents));
    SearchEverywhere(index, records);
  }
  EXPECT_GT(refused, 0);
  // Two entries of a long list swapped: the order is checked.
  IndexContents swapped;
  ASSERT_TRUE(index_image::Restore(image, 3000, swapped));
  for (PostingList& list : swapped.postings) {
    if (list.entries.size() > 2) {
      std::swap(list.entries[0], list.entries[1]);
      break;
    }
  }
  EXPECT_FALSE(index_image::Restore(ImageOf(swapped), 3000, swapped));
}

}  // namespace
