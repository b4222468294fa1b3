// SPDX-License-Identifier: GPL-3.0-or-later
#include "storage/round_trip.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "base/parallel.h"
#include "storage/base_layout.h"

namespace {

// Records a thread checks at the least.
constexpr size_t kRecordsPerThread = 20000;

bool IsMark(unsigned char byte) { return base_format::kFieldOfByte[byte] != base_format::kNoField; }

// No byte of text is a field's mark, which would open another field. Eight
// bytes at a time: the marks are all at most the answers mark (0x0A), which a text's letters,
// blanks and bars never are, so a word with no byte below it is passed by
// one test (a word holds a byte below n exactly when the test below is
// not zero) and only one that has such a byte is looked at byte by byte.
bool HasNoMark(std::string_view text) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kHighs = 0x8080808080808080ull;
  size_t at = 0;
  for (; at + 8 <= text.size(); at += 8) {
    uint64_t word = 0;
    std::memcpy(&word, text.data() + at, sizeof(word));
    if (((word - kOnes * (base_format::kAnswersMark + 1)) & ~word & kHighs) == 0) continue;
    for (size_t k = at; k < at + 8; ++k) {
      if (IsMark(static_cast<unsigned char>(text[k]))) return false;
    }
  }
  for (; at < text.size(); ++at) {
    if (IsMark(static_cast<unsigned char>(text[at]))) return false;
  }
  return true;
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
