// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/discard_pages.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstring>
#include <ostream>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/resident.h"

namespace {

// Ranges as byte offsets into one mapping: from, to.
using Cuts = std::vector<std::pair<size_t, size_t>>;

struct Layout {
  std::string name;
  size_t pages;  // of the mapping
  Cuts cuts;
};

void PrintTo(const Layout& layout, std::ostream* os) { *os << layout.name; }

// The byte every page of the mapping is filled with, never 0.
char Fill(size_t page) { return static_cast<char>(1 + page % 251); }

// Whether page lies wholly inside one of the cuts.
bool Inside(const Cuts& cuts, size_t page, size_t pageBytes) {
  for (const auto& [from, to] : cuts) {
    if (from <= page * pageBytes && (page + 1) * pageBytes <= to) return true;
  }
  return false;
}

// Many ranges of a mapping large enough for several threads: lengths of a
// few bytes to a few megabytes, starting anywhere, some abutting, some with
// gaps between them.
Cuts RandomCuts(size_t bytes) {
  std::mt19937 random(29);
  Cuts cuts;
  size_t at = 0;
  while (at < bytes) {
    const size_t gap = random() % 3 == 0 ? random() % 20000 : 0;
    const size_t length = 1 + random() % (size_t{3} << 20);
    const size_t from = std::min(bytes, at + gap);
    const size_t to = std::min(bytes, from + length);
    if (from < to) cuts.emplace_back(from, to);
    at = to;
  }
  return cuts;
}

class DiscardPagesTest : public ::testing::TestWithParam<Layout> {};

// Exactly the pages that lie wholly inside a range go back: they leave
// RAM and read as zeros, and every byte of every other page, the pages a
// range only partly covers included, stays as it was.
TEST_P(DiscardPagesTest, OnlyWholePagesInsideTheRangesGoBack) {
  const Layout& layout = GetParam();
  const size_t page = PageBytes();
  const size_t bytes = layout.pages * page;
  void* const mapped =
      ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mapped, MAP_FAILED);
  char* const data = static_cast<char*>(mapped);
  for (size_t p = 0; p < layout.pages; ++p) std::memset(data + p * page, Fill(p), page);

  std::vector<std::span<char>> ranges;
  for (const auto& [from, to] : layout.cuts) ranges.emplace_back(data + from, to - from);
  if (ranges.size() == 1) {
    DiscardPages(ranges[0]);
  } else {
    DiscardPagesInParallel(ranges);
  }

  const std::vector<bool> resident = ResidentPages(data, bytes);
  ASSERT_EQ(resident.size(), layout.pages);
  size_t wrong = 0;
  for (size_t p = 0; p < layout.pages && wrong < 5; ++p) {
    const bool gone = Inside(layout.cuts, p, page);
    const std::string expected(page, gone ? '\0' : Fill(p));
    const bool same = std::memcmp(data + p * page, expected.data(), page) == 0;
    if (resident[p] == gone || !same) {
      ++wrong;
      ADD_FAILURE() << "page " << p << (gone ? " should have gone" : " should have stayed")
                    << (resident[p] ? ", in RAM" : ", not in RAM")
                    << (same ? "" : ", bytes changed");
    }
  }
  ::munmap(mapped, bytes);
}

const size_t kPage = PageBytes();
const size_t kLargePages = (size_t{96} << 20) / kPage;

INSTANTIATE_TEST_SUITE_P(
    Layouts, DiscardPagesTest,
    ::testing::Values(
        Layout{"WholeMapping", 16, {{0, 16 * kPage}}},
        Layout{"EdgesMidPage", 16, {{kPage + 1, 9 * kPage - 1}}},
        Layout{"WithinOnePage", 16, {{3 * kPage + 5, 4 * kPage - 5}}},
        Layout{"NoBytes", 16, {{2 * kPage, 2 * kPage}}},
        Layout{"SeveralSharingPages",
               16,
               {{0, kPage / 2}, {kPage / 2, 3 * kPage}, {5 * kPage - 1, 8 * kPage + 1},
                {8 * kPage + 1, 16 * kPage}}},
        Layout{"ManyOverThreads", kLargePages, RandomCuts(kLargePages * kPage)}),
    [](const ::testing::TestParamInfo<Layout>& param) { return param.param.name; });

}  // namespace
