// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/context_signature.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>

#include "tests/support/guarded_buffer.h"

namespace {

// The signature by its definition: the list split at every "|", the text
// before the first one left out, each item's fine bit set.
ContextSignature PlainSignature(std::string_view list) {
  ContextSignature signature;
  size_t bar = list.find('|');
  while (bar != std::string_view::npos) {
    const size_t next = list.find('|', bar + 1);
    const size_t end = next == std::string_view::npos ? list.size() : next;
    const size_t bit = FineBitOf(list.substr(bar + 1, end - bar - 1));
    signature.fine[bit / 64] |= uint64_t{1} << (bit % 64);
    bar = next;
  }
  return signature;
}

uint64_t PlainFold(const ContextSignature& signature) {
  uint64_t coarse = 0;
  for (size_t bit = 0; bit < 128; ++bit) {
    if ((signature.fine[bit / 64] >> (bit % 64) & 1) != 0)
      coarse |= uint64_t{1} << CoarseBit(bit);
  }
  return coarse;
}

// A list of items of every kind: empty ones (runs of "|"), Russian words,
// items longer than a block, text before the first "|" or none, a closing
// "|" or not.
std::string RandomList(std::mt19937& rng) {
  auto below = [&](unsigned n) { return static_cast<unsigned>(rng() % n); };
  std::string list;
  if (below(4) == 0) list += "lead";
  const unsigned items = below(5) == 0 ? below(4) : below(120);
  for (unsigned i = 0; i < items; ++i) {
    list += '|';
    const unsigned kind = below(10);
    const unsigned size = kind == 0  ? 0
                          : kind < 8 ? 1 + below(12)
                                     : 13 + below(40);
    for (unsigned k = 0; k < size; ++k) {
      // Mostly the lower-case Russian letters, a few other bytes, zero among
      // them.
      list += below(8) == 0
                  ? static_cast<char>(below(256) == '|' ? 0 : below(128))
                  : static_cast<char>(0xE0 + below(32));
      if (list.back() == '|') list.back() = 'x';
    }
  }
  if (below(6) == 0) list += '|';
  return list;
}

TEST(ContextSignatureTest, EqualsThePlainSignatureOfEveryItem) {
  const struct {
    const char* name;
    std::string list;
  } cases[] = {
      {"empty", ""},
      {"no bar", "abc"},
      {"one empty item", "|"},
      {"empty items", "|||"},
      {"lead only before a word", "lead|word"},
      {"closing bar", "|a|b|"},
      {"item of 8", "|12345678|x"},
      {"item of 16", "|1234567890abcdef|x"},
      {"item of 17", "|1234567890abcdefg|x"},
      {"item over a block edge",
       "|" + std::string(60, 'a') + "|" + std::string(10, 'b')},
      {"bar at byte 64", std::string(64, 'a') + "|" + std::string(70, 'c')},
      {"long last item", "|w|" + std::string(200, 'z')},
  };
  GuardedBuffer guarded;
  ASSERT_TRUE(guarded.ok());
  for (const auto& c : cases) {
    EXPECT_EQ(SignatureOf(guarded.AtEnd(c.list)), PlainSignature(c.list))
        << c.name;
  }
  std::mt19937 rng(20270102);
  for (int round = 0; round < 20000; ++round) {
    const std::string list = RandomList(rng);
    // At either edge of readable memory, and inside a longer text whose
    // bytes after the list are bars, which must not end its last item.
    const ContextSignature expected = PlainSignature(list);
    ASSERT_EQ(SignatureOf(guarded.AtEnd(list)), expected) << list;
    ASSERT_EQ(SignatureOf(guarded.AtStart(list)), expected) << list;
    const std::string padded = list + "||||||||||||||||";
    ASSERT_EQ(SignatureOf(std::string_view(padded).substr(0, list.size())),
              expected)
        << list;
    ASSERT_EQ(Fold(expected), PlainFold(expected)) << list;
  }
}

// A bit that forgot some bytes of an item would still bound the points, but
// the filter would let through records it should stop: items that differ in
// one byte, anywhere, or only in size, get different bits nearly always.
TEST(ContextSignatureTest, EveryByteOfAnItemMovesItsBit) {
  std::mt19937 rng(7);
  for (size_t size = 1; size <= 40; ++size) {
    for (size_t at = 0; at < size; ++at) {
      int same = 0;
      for (int round = 0; round < 200; ++round) {
        std::string item(size, ' ');
        for (char& c : item) c = static_cast<char>(0xE0 + rng() % 32);
        std::string other = item;
        other[at] = static_cast<char>(other[at] ^ (1 + rng() % 31));
        same += FineBitOf(item) == FineBitOf(other) ? 1 : 0;
      }
      EXPECT_LE(same, 12) << "size " << size << ", byte " << at;
    }
  }
  int sameSize = 0;
  for (size_t size = 0; size < 200; ++size) {
    const std::string item(size, '\xE0');
    sameSize += FineBitOf(item) == FineBitOf(item + '\0') ? 1 : 0;
  }
  EXPECT_LE(sameSize, 12);
}

}  // namespace
