// SPDX-License-Identifier: GPL-3.0-or-later
#include "storage/base_writer.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <vector>

#include "base/parallel.h"
#include "storage/base_layout.h"
#include "storage/format_tuning.h"

namespace base_format {
namespace {

// Writes list with each '|' as mark, scrambled; returns the end.
unsigned char* PutList(std::string_view list, unsigned char mark,
                       unsigned char* out) {
  const auto* in = reinterpret_cast<const unsigned char*>(list.data());
  const size_t size = list.size();
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i offset = _mm_set1_epi8(static_cast<char>(kScrambleOffset));
  const __m128i markBytes = _mm_set1_epi8(static_cast<char>(mark));
  const __m128i bars = _mm_set1_epi8('|');
  // Only whole blocks of 16 are handled here, so neither the load nor the store passes the end of
  // the list. A list of 37 bytes takes two rounds, and the loop below writes the last 5.
  for (; i + 16 <= size; i += 16) {
    const __m128i text =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    const __m128i isBar = _mm_cmpeq_epi8(text, bars);
    // isBar is 0xFF in each byte that held '|' and 0 elsewhere, so the mark replaces those bytes
    // and the text stays in the others without a branch.
    const __m128i plain = _mm_or_si128(_mm_andnot_si128(isBar, text),
                                       _mm_and_si128(isBar, markBytes));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                     _mm_sub_epi8(plain, offset));
  }
#endif
  for (; i < size; ++i) {
    const unsigned char c = in[i] == '|' ? mark : in[i];
    // The cast wraps the difference modulo 256: the mark 0x01 is stored as 0xD7.
    out[i] = static_cast<unsigned char>(c - kScrambleOffset);
  }
  return out + size;
}

// Writes mark and text behind it, scrambled, when text is not empty.
unsigned char* PutMarked(std::string_view text, unsigned char mark,
                         unsigned char* out) {
  // RecordSize counts nothing for an empty picture or author, so not even the mark may be written
  // here.
  if (text.empty()) return out;
  *out++ = static_cast<unsigned char>(mark - kScrambleOffset);
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  const size_t size = text.size();
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i offset = _mm_set1_epi8(static_cast<char>(kScrambleOffset));
  for (; i + 16 <= size; i += 16) {
    _mm_storeu_si128(
        reinterpret_cast<__m128i*>(out + i),
        _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)),
                     offset));
  }
#endif
  for (; i < size; ++i) {
    out[i] = static_cast<unsigned char>(in[i] - kScrambleOffset);
  }
  return out + size;
}

size_t SizeOf(std::span<const CPhraseRecord> records) {
  size_t size = 0;
  for (const CPhraseRecord& r : records) size += RecordSize(r);
  return size;
}

}  // namespace

// Must give exactly the bytes PutRecord writes, since buffers and thread offsets are laid out from
// it. A list keeps its length because each '|' becomes one mark byte; a picture or author that is
// not empty takes one byte more for its mark. Phrase "|hi", picture "ab" and answers "|yo" make 3
// + 3 + 3 = 9.
size_t RecordSize(const CPhraseRecord& r) {
  return r.phrase.size() + r.exclude.size() + r.context.size() +
         (r.picture.empty() ? 0 : 1 + r.picture.size()) +
         (r.author.empty() ? 0 : 1 + r.author.size()) + r.answers.size();
}

unsigned char* PutRecord(const CPhraseRecord& r, unsigned char* out) {
  out = PutList(r.phrase, kPhraseMark, out);
  out = PutList(r.exclude, kExcludeMark, out);
  out = PutList(r.context, kContextMark, out);
  out = PutMarked(r.picture, kPictureMark, out);
  out = PutMarked(r.author, kAuthorMark, out);
  return PutList(r.answers, kAnswersMark, out);
}

void AppendPlainRecord(const CPhraseRecord& record, std::string& out) {
  const size_t start = out.size();
  // PutRecord writes through a bare pointer and checks no bounds, so the room is made first. The
  // pointer is taken after the resize, which may move the string.
  out.resize(start + RecordSize(record));
  PutRecord(record, reinterpret_cast<unsigned char*>(out.data() + start));
  // PutRecord scrambles what it writes; adding the offset back from start on makes the new record
  // plain and leaves the earlier bytes alone.
  for (size_t i = start; i < out.size(); ++i) {
    out[i] = static_cast<char>(static_cast<unsigned char>(out[i]) +
                               kScrambleOffset);
  }
}

void Scramble(std::string& bytes) {
  for (char& c : bytes) {
    c = static_cast<char>(static_cast<unsigned char>(c) - kScrambleOffset);
  }
}

void Unscramble(std::string& bytes) {
  for (char& c : bytes) {
    c = static_cast<char>(static_cast<unsigned char>(c) + kScrambleOffset);
  }
}

size_t EncodedSize(std::span<const CPhraseRecord> records) {
  return SizeOf(records);
}

// Writes EncodedSize(records) bytes at out, which must have room for them.
void EncodeInto(std::span<const CPhraseRecord> records, char* out) {
  const unsigned parts = ThreadsFor(records.size(), tuning::kMinRecordsPerThread, kMaxMemoryThreads);
  if (parts <= 1) {
    auto* at = reinterpret_cast<unsigned char*>(out);
    for (const CPhraseRecord& r : records) at = PutRecord(r, at);
    return;
  }
  // Each thread sizes its share of the records, then writes it behind the
  // shares before it.
  std::vector<size_t> start(parts + 1, 0);
  // Neighbouring shares meet without gap or overlap: 10 records in 3 parts split as [0, 3), [3, 6)
  // and [6, 10).
  auto share = [&](unsigned k) {
    return records.subspan(records.size() * k / parts,
                           records.size() * (k + 1) / parts -
                               records.size() * k / parts);
  };
  RunParallel(parts, [&](unsigned k) { start[k + 1] = SizeOf(share(k)); });
  // Turns sizes into offsets: shares of 50, 70 and 40 bytes start at 0, 50 and 120.
  for (unsigned k = 0; k < parts; ++k) start[k + 1] += start[k];
  RunParallel(parts, [&](unsigned k) {
    auto* at = reinterpret_cast<unsigned char*>(out + start[k]);
    for (const CPhraseRecord& r : share(k)) at = PutRecord(r, at);
  });
}

std::string EncodeRecords(std::span<const CPhraseRecord> records,
                          size_t reserve) {
  std::string out;
  // Reserving before the resize lets one allocation serve both when reserve is the larger.
  out.reserve(reserve);
  out.resize(EncodedSize(records));
  EncodeInto(records, out.data());
  return out;
}

}  // namespace base_format
