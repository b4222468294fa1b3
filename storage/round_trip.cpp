// SPDX-License-Identifier: GPL-3.0-or-later
#include "storage/round_trip.h"

#include <atomic>
#include <string_view>

#include "base/parallel.h"

namespace {

// Records a thread checks at the least.
constexpr size_t kRecordsPerThread = 20000;

// No byte of text is a field's mark, which would open another field.
bool HasNoMark(std::string_view text) {
  bool none = true;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    none &= static_cast<unsigned char>(byte - 1) >= 5 && byte != 0x0A;
  }
  return none;
}

// A word list reads back as itself when it is empty or opens with a bar:
// bytes before a field's first mark are dropped.
bool ListKept(std::string_view list) { return list.empty() || list.front() == '|'; }

bool RecordKept(const CPhraseRecord& r, bool first, bool last) {
  const std::string_view picture = r.picture;
  const std::string_view author = r.author;
  return (first || !r.phrase.view().empty()) && (last || !r.answers.view().empty()) &&
         ListKept(r.phrase) && ListKept(r.exclude) && ListKept(r.context) &&
         ListKept(r.answers) && picture.find('|') == std::string_view::npos &&
         author.find('|') == std::string_view::npos && HasNoMark(r.phrase) &&
         HasNoMark(r.exclude) && HasNoMark(r.context) && HasNoMark(picture) &&
         HasNoMark(author) && HasNoMark(r.answers);
}

}  // namespace

bool ReadBackUnchanged(std::span<const CPhraseRecord> records) {
  const size_t n = records.size();
  const unsigned threads = ThreadsFor(n, kRecordsPerThread, kMaxMemoryThreads);
  std::atomic<bool> kept = true;
  RunParallel(threads, [&](unsigned t) {
    for (size_t i = n * t / threads; i < n * (t + 1) / threads && kept; ++i) {
      if (!RecordKept(records[i], i == 0, i + 1 == n)) kept = false;
    }
  });
  return kept;
}
