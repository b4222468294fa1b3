// SPDX-License-Identifier: GPL-3.0-or-later
#include "storage/common_items.h"

#include <algorithm>
#include <iterator>

#include "base/parallel.h"

void FrequentItems::Add(std::string_view item) {
  if (const auto at = counters_.find(item); at != counters_.end()) {
    ++at->second;
  } else if (counters_.size() < capacity_) {
    counters_.emplace(item, 1);
  } else {
    for (auto it = counters_.begin(); it != counters_.end();) {
      it = --it->second == 0 ? counters_.erase(it) : std::next(it);
    }
  }
}

std::vector<std::string_view> FrequentItems::Kept() const {
  std::vector<std::string_view> kept;
  kept.reserve(counters_.size());
  for (const auto& [item, count] : counters_) kept.push_back(item);
  return kept;
}

uint64_t CountCommonItems(std::span<const CPhraseRecord> records,
                          uint64_t items, uint64_t least, unsigned parts) {
  // An item held at least least times is held more than items / (k + 1)
  // times, for k = items / least; so in one run of the records at least it
  // is more than that share of the run's items, and that run's summary of
  // k counters keeps it. The runs' kept items are then counted exactly.
  const uint64_t k = least == 0 ? items : items / least;
  if (k == 0 || records.empty()) return 0;
  parts = std::max(parts, 1u);
  const size_t n = records.size();
  auto run = [&](unsigned part) {
    const size_t begin = n * part / parts;
    return records.subspan(begin, n * (part + 1) / parts - begin);
  };
  std::vector<std::vector<std::string_view>> kept(parts);
  RunParallel(parts, [&](unsigned part) {
    FrequentItems summary(k);
    ForEachPhraseItem(run(part),
                      [&](std::string_view item) { summary.Add(item); });
    kept[part] = summary.Kept();
  });
  std::unordered_map<std::string_view, size_t> candidates;
  for (const auto& list : kept) {
    for (const std::string_view item : list)
      candidates.emplace(item, candidates.size());
  }
  kept = {};
  std::vector<std::vector<uint64_t>> counts(
      parts, std::vector<uint64_t>(candidates.size(), 0));
  RunParallel(parts, [&](unsigned part) {
    std::vector<uint64_t>& count = counts[part];
    ForEachPhraseItem(run(part), [&](std::string_view item) {
      if (const auto at = candidates.find(item); at != candidates.end())
        ++count[at->second];
    });
  });
  uint64_t common = 0;
  for (size_t c = 0; c < candidates.size(); ++c) {
    uint64_t total = 0;
    for (const auto& count : counts) total += count[c];
    common += total >= least ? 1 : 0;
  }
  return common;
}
