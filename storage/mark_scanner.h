// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_STORAGE_MARK_SCANNER_H_
#define VAZ_STORAGE_MARK_SCANNER_H_

// The marks of a base's content, found 64 bytes at a time, and the texts
// between them copied out: the reader's inner loops, and the one place
// that finds where records start and cuts a content at them.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "storage/base_layout.h"

namespace base_format {

// Bit k set when byte at + k, unscrambled with offset, is a mark other than
// the plain byte skipped, for the 64 bytes from at.
inline uint64_t MarkBits64(const unsigned char* at, unsigned char offset,
                           unsigned char skipped) {
#if defined(__SSE2__)
  uint64_t bits = 0;
  const __m128i add = _mm_set1_epi8(static_cast<char>(offset));
  const __m128i one = _mm_set1_epi8(1);
  const __m128i four = _mm_set1_epi8(4);
  const __m128i ten = _mm_set1_epi8(static_cast<char>(kAnswersMark));
  const __m128i skip = _mm_set1_epi8(static_cast<char>(skipped));
  for (size_t part = 0; part < 4; ++part) {
    const __m128i plain = _mm_add_epi8(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + part * 16)), add);
    const __m128i low = _mm_sub_epi8(plain, one);
    const __m128i marks = _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(low, four), low),
                                       _mm_cmpeq_epi8(plain, ten));
    const __m128i others = _mm_andnot_si128(_mm_cmpeq_epi8(plain, skip), marks);
    bits |=
        static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(others)))
        << (part * 16);
  }
  return bits;
#else
  uint64_t bits = 0;
  for (size_t k = 0; k < 64; ++k) {
    const auto plain = static_cast<unsigned char>(at[k] + offset);
    if (kFieldOfByte[plain] != kNoField && plain != skipped)
      bits |= uint64_t{1} << k;
  }
  return bits;
#endif
}

// The content as the decoder sees it: stored bytes that read as plain once
// offset is added (kScrambleOffset for a file, 0 for a plain stream).
class Scanner {
 public:
  Scanner(std::string_view bytes, unsigned char offset)
      : data_(reinterpret_cast<const unsigned char*>(bytes.data())),
        size_(bytes.size()),
        offset_(offset) {}

  size_t size() const { return size_; }
  // The bytes, for a decode that writes its texts over those it has read
  // (they must be writable memory).
  char* Writable() const {
    return const_cast<char*>(reinterpret_cast<const char*>(data_));
  }
  unsigned char Plain(size_t i) const {
    return static_cast<unsigned char>(data_[i] + offset_);
  }
  int FieldAt(size_t i) const { return kFieldOfByte[Plain(i)]; }

  // The first position in [from, end) of a mark other than the plain byte
  // skipped, or end: where a stretch of skipped's field ends, 64 bytes
  // looked at a time however many of its own marks it holds. A skipped
  // byte that is no mark (0) finds the next mark of any field.
  size_t NextMarkOtherThan(size_t from, size_t end,
                           unsigned char skipped) const {
    size_t at = from;
    for (; at + 64 <= end; at += 64) {
      const uint64_t bits = MarkBits64(data_ + at, offset_, skipped);
      if (bits != 0) return at + static_cast<size_t>(__builtin_ctzll(bits));
    }
    for (; at < end; ++at) {
      if (FieldAt(at) != kNoField && Plain(at) != skipped) return at;
    }
    return end;
  }

  // How many of bytes [from, to) read as the plain byte c.
  size_t CountPlain(size_t from, size_t to, unsigned char c) const {
    size_t count = 0;
    for (size_t i = from; i < to; ++i) count += Plain(i) == c ? 1 : 0;
    return count;
  }

  // Writes bytes [from, to) as plain text of a word-list field at dest:
  // mark (the only mark the range holds) becomes '|'. Returns the bytes
  // written, to - from.
  size_t CopyList(char* dest, size_t from, size_t to, unsigned char mark) const {
    auto* out = reinterpret_cast<unsigned char*>(dest);
    size_t i = from;
#if defined(__SSE2__)
    const __m128i offset = _mm_set1_epi8(static_cast<char>(offset_));
    const __m128i markBytes = _mm_set1_epi8(static_cast<char>(mark));
    const __m128i bars = _mm_set1_epi8('|');
    for (; i + 16 <= to; i += 16, out += 16) {
      const __m128i plain = _mm_add_epi8(
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(data_ + i)),
          offset);
      const __m128i isMark = _mm_cmpeq_epi8(plain, markBytes);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                       _mm_or_si128(_mm_andnot_si128(isMark, plain),
                                    _mm_and_si128(isMark, bars)));
    }
#endif
    for (; i < to; ++i, ++out) {
      const unsigned char c = Plain(i);
      *out = c == mark ? '|' : c;
    }
    return to - from;
  }

  // Writes bytes [from, to) as plain text of picture or author, which keep
  // neither the mark nor any '|', at dest. Returns the bytes written. The
  // range opens with the field's mark, which goes first, so that sixteen
  // bytes at a time are copied while none of them is dropped.
  size_t CopyMarked(char* dest, size_t from, size_t to, unsigned char mark) const {
    auto* const start = reinterpret_cast<unsigned char*>(dest);
    unsigned char* out = start;
    size_t i = from;
    if (i < to && Plain(i) == mark) ++i;
#if defined(__SSE2__)
    const __m128i offset = _mm_set1_epi8(static_cast<char>(offset_));
    const __m128i markBytes = _mm_set1_epi8(static_cast<char>(mark));
    const __m128i bars = _mm_set1_epi8('|');
    while (i + 16 <= to) {
      const __m128i plain = _mm_add_epi8(
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(data_ + i)),
          offset);
      const __m128i dropped = _mm_or_si128(_mm_cmpeq_epi8(plain, markBytes),
                                           _mm_cmpeq_epi8(plain, bars));
      if (_mm_movemask_epi8(dropped) != 0) break;  // the slow loop sorts it
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), plain);
      out += 16;
      i += 16;
    }
#endif
    for (; i < to; ++i) {
      const unsigned char c = Plain(i);
      *out = c;
      out += (c != mark && c != '|') ? 1 : 0;
    }
    return static_cast<size_t>(out - start);
  }

 private:
  const unsigned char* data_;
  size_t size_;
  unsigned char offset_;
};

// Records in [begin, end) decoded as a content of its own.
size_t CountRange(const Scanner& in, size_t begin, size_t end);

// The first position at or after from where a record starts (OpensRecord);
// the content's size when there is none.
size_t NextRecordStart(const Scanner& in, size_t from);

// Cuts [cuts[k], cuts[k + 1]) covering [begin, end), which both start a
// record (or are the ends), into at most parts of about equal size, each
// starting a record.
std::vector<size_t> CutAtRecords(const Scanner& in, size_t begin, size_t end, unsigned parts);

}  // namespace base_format

#endif  // VAZ_STORAGE_MARK_SCANNER_H_
