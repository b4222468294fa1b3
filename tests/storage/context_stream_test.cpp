// SPDX-License-Identifier: GPL-3.0-or-later
// The contexts a decode keeps once, as windows over a stream of their own,
// against the byte-by-byte oracle on conversations of every kind.

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/phrase_record.h"
#include "engine/text_arena.h"
#include "storage/base_format.h"
#include "storage/base_layout.h"
#include "storage/load_plan.h"
#include "tests/storage/reference_format.h"
#include "tests/support/record_print.h"

namespace {

// How a conversation's contexts follow each other.
struct Kind {
  const char* name;
  // Of a hundred records, how many carry on the context before.
  unsigned carried;
  // Every this many records the conversation grows past 64 KiB (0: never).
  unsigned longEvery;
  // Whether a context comes in two stretches now and then, a picture
  // between them.
  bool stretches;
  // Whether a record has no context now and then.
  bool empties;
};

const Kind kKinds[] = {
    {"carried", 100, 0, false, false},
    {"partly", 50, 0, false, false},
    {"unrelated", 0, 0, false, false},
    {"empties", 80, 0, false, true},
    {"long", 100, 500, false, false},
    {"stretches", 90, 0, true, false},
};

class Conversation {
 public:
  explicit Conversation(uint32_t seed) : random_(seed) {}

  // The plain bytes of count records whose contexts go as kind says.
  std::string Plain(const Kind& kind, size_t count) {
    std::string plain;
    for (size_t r = 0; r < count; ++r) {
      Move(kind, r);
      List(plain, base_format::kPhraseMark, 1 + random_() % 4);
      const bool none = kind.empties && random_() % 5 == 0;
      if (!none) PutContext(plain, kind.stretches && random_() % 4 == 0);
      List(plain, base_format::kAnswersMark, 1 + random_() % 3);
    }
    return plain;
  }

 private:
  // The conversation moves on: a few items drop from its start and a few
  // come at its end, or it starts anew.
  void Move(const Kind& kind, size_t r) {
    if (random_() % 100 >= kind.carried) Drop(items_.size());
    Drop(std::min<size_t>(items_.size(), random_() % 7));
    for (size_t n = random_() % 7; n > 0; --n) Add();
    if (kind.longEvery != 0 && r % kind.longEvery == 1) {
      while (bytes_ <= (size_t{64} << 10)) Add();
    } else if (bytes_ > 2000) {
      Drop(items_.size() / 2);
    }
  }
  void Add() {
    items_.push_back(Word());
    bytes_ += 1 + items_.back().size();
  }
  void Drop(size_t count) {
    for (size_t i = 0; i < count; ++i) bytes_ -= 1 + items_[i].size();
    items_.erase(items_.begin(), items_.begin() + static_cast<long>(count));
  }
  void PutContext(std::string& plain, bool split) {
    const size_t cut = split && !items_.empty() ? random_() % items_.size() : items_.size();
    for (size_t i = 0; i < items_.size(); ++i) {
      if (i == cut) {
        plain += static_cast<char>(base_format::kPictureMark);
        plain += "0110";
      }
      plain += static_cast<char>(base_format::kContextMark);
      plain += items_[i];
    }
  }
  void List(std::string& plain, unsigned char mark, size_t words) {
    for (; words > 0; --words) {
      plain += static_cast<char>(mark);
      plain += Word();
    }
  }
  // Few letters, so that items repeat and false starts of a shared part
  // are common.
  std::string Word() {
    std::string word(1 + random_() % 4, 'a');
    for (char& c : word) c = static_cast<char>(0xE0 + random_() % 4);
    return word;
  }

  std::mt19937 random_;
  std::vector<std::string> items_;
  size_t bytes_ = 0;  // of the items with their bars
};

std::string Scrambled(std::string plain) {
  for (char& c : plain) {
    c = static_cast<char>(static_cast<unsigned char>(c) - base_format::kScrambleOffset);
  }
  return plain;
}

// Bytes the decode gives back are written over, so that a text left there
// shows.
void Scribble(void* content, size_t from, size_t to) {
  std::memset(static_cast<char*>(content) + from, 0x5A, to - from);
}

// Decoded over its own bytes (with what it gives back scribbled on) and
// into arenas alone, a conversation reads as the oracle reads it; one that
// carries its contexts on keeps far fewer bytes than its contexts hold.
TEST(ContextStreamTest, ContextsKeptOnceReadAsTheOracleReadsThem) {
  uint32_t seed = 1251;
  for (const Kind& kind : kKinds) {
    for (const size_t count : {1u, 40u, 3000u}) {
      Conversation conversation(++seed);
      const std::string content = Scrambled(conversation.Plain(kind, count));
      const std::vector<CPhraseRecord> expected = reference::Decode(content);
      size_t contextBytes = 0;
      for (const CPhraseRecord& r : expected) contextBytes += r.context.size();
      for (const unsigned parts : {1u, 3u, 8u}) {
        SCOPED_TRACE(std::string(kind.name) + ", " + std::to_string(count) + " records, " +
                     std::to_string(parts) + " parts");
        const base_format::LoadPlan plan = base_format::PlanLoad(content, parts);
        std::string bytes = content;
        std::vector<CPhraseRecord> over;
        TextArena overTexts;
        size_t overwritten = 0;
        const size_t n = base_format::DecodeInto(
            bytes, plan, over, overTexts,
            {.consumed = &Scribble, .context = bytes.data(), .overwritten = &overwritten});
        ASSERT_EQ(n, expected.size());
        over.resize(n);
        ASSERT_EQ(over, expected);

        std::vector<CPhraseRecord> apart;
        TextArena apartTexts;
        ASSERT_EQ(base_format::DecodeInto(content, plan, apart, apartTexts), n);
        apart.resize(n);
        ASSERT_EQ(apart, expected);
        if (kind.carried == 100 && kind.longEvery == 0 && count > 100) {
          EXPECT_LT(overTexts.UsedBytes(), contextBytes / 2);
        }
      }
    }
  }
}

}  // namespace
