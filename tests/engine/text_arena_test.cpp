// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/text_arena.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

// A text written into an arena, and where it stayed.
struct Written {
  const char* at;
  std::string text;
};

// Fills arena with texts of the given sizes, each of its own letters.
std::vector<Written> Fill(TextArena& arena, const std::vector<size_t>& sizes,
                          char first) {
  std::vector<Written> written;
  for (size_t k = 0; k < sizes.size(); ++k) {
    std::string text(sizes[k], static_cast<char>(first + k % 20));
    if (!text.empty()) text.back() = '#';
    char* const at = arena.Reserve(text.size());
    std::memcpy(at, text.data(), text.size());
    arena.Commit(at + text.size());
    written.push_back({at, std::move(text)});
  }
  return written;
}

void ExpectIntact(const std::vector<Written>& written,
                  const std::string& what) {
  for (const Written& w : written) {
    ASSERT_EQ(std::string_view(w.at, w.text.size()), w.text) << what;
  }
}

// Arenas filled apart and put together, as a load's threads fill theirs:
// every text stays where it was written and as it was, whether it ended a
// block, filled one exactly or was larger than a block, and the arena that
// took the others goes on filling its own last block.
TEST(TextArenaTest, AdoptedArenasKeepEveryTextAndTheTakerFillsOn) {
  constexpr size_t kMB = size_t{1} << 20;
  const std::vector<std::vector<size_t>> runs = {
      {10, 4000, 4 * kMB - 4010, 3},  // a block filled to its last byte
      {5 * kMB, 7, 100},              // a text larger than a block
      {3 * kMB, 3 * kMB, 1},          // a new block for the second text
      {1},                            // a block hardly used
  };
  TextArena taker;
  std::vector<Written> all = Fill(taker, {17, 2 * kMB + 5}, 'a');
  for (size_t r = 0; r < runs.size(); ++r) {
    TextArena run;
    std::vector<Written> written =
        Fill(run, runs[r], static_cast<char>('A' + r));
    taker.Adopt(std::move(run));
    ExpectIntact(written, "run " + std::to_string(r) + " once adopted");
    all.insert(all.end(), written.begin(), written.end());
  }
  const std::vector<Written> after = Fill(taker, {50, kMB}, 'k');
  all.insert(all.end(), after.begin(), after.end());
  ExpectIntact(all, "all, at the end");
  size_t used = 0;
  for (const Written& w : all) used += w.text.size();
  EXPECT_EQ(taker.UsedBytes(), used);
  EXPECT_GE(taker.MemoryBytes(), used);
}

// A mapping whose texts were written elsewhere (a file's memory a load
// wrote them over) stays with every arena that takes it on, however the
// arenas are put together or moved, and counts its used bytes only.
TEST(TextArenaTest, AdoptedMappingStaysWithTheArenaThatTakesItOn) {
  constexpr size_t kBytes = size_t{1} << 16;
  void* const memory = ::mmap(nullptr, kBytes, PROT_READ | PROT_WRITE,
                              MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(memory, MAP_FAILED);
  auto* const mapping = static_cast<char*>(memory);
  const std::string text = "written over the file";
  std::memcpy(mapping + 100, text.data(), text.size());

  // Taken first by an arena with no block, which then takes a filled one
  // and is moved.
  TextArena holder;
  holder.AdoptMapping(mapping, kBytes, text.size());
  TextArena filled;
  const std::vector<Written> written = Fill(filled, {30, 5000}, 'a');
  holder.Adopt(std::move(filled));
  TextArena taker;
  Fill(taker, {7}, 'x');
  taker.Adopt(std::move(holder));
  const TextArena moved(std::move(taker));

  EXPECT_EQ(std::string_view(mapping + 100, text.size()), text);
  ExpectIntact(written, "the filled arena's texts");
  EXPECT_EQ(moved.UsedBytes(), text.size() + 30 + 5000 + 7);
  EXPECT_GE(moved.MemoryBytes(), kBytes);
}

}  // namespace
