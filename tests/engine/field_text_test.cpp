// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/field_text.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/brain.h"
#include "engine/text_arena.h"

namespace {

// Texts of every length around the header's limit and '|' often, so that
// rotations find variants.
CString RandomText(std::mt19937& random) {
  static const size_t kSizes[] = {0, 1, 2, 7, 8, 9, 126, 127, 128, 129, 300, 5000};
  const size_t size = random() % 3 == 0 ? kSizes[random() % std::size(kSizes)]
                                        : random() % 40;
  CString text(size, 'a');
  for (char& c : text) {
    c = random() % 4 == 0 ? '|' : static_cast<char>(random() & 0xFF);
  }
  return text;
}

// Borrowed fields over texts written into an arena the way the decoder
// writes them, behind a header or as windows with none between them; the
// arena's bytes are kept aside to show that no change of a field ever
// writes into them.
class BorrowedTexts {
 public:
  FieldText Make(std::string_view text) {
    if (text.empty()) return FieldText();
    // Any room at least the text's own will do; the decoder sometimes
    // leaves more than it turns out to need.
    const size_t room = FieldText::HeaderRoom(text.size() + kept_.size() % 200);
    char* const data = arena_.Reserve(room + text.size()) + room;
    std::copy(text.begin(), text.end(), data);
    FieldText::PutHeader(data, text.size(), room);
    arena_.Commit(data + text.size());
    kept_.emplace_back(data, CString(text));
    return FieldText::Borrow(data);
  }
  // Right after the bytes written before, which the header of a text would
  // have to write over.
  FieldText MakeWindow(std::string_view text) {
    if (text.empty()) return FieldText();
    char* const data = arena_.Reserve(text.size());
    std::copy(text.begin(), text.end(), data);
    arena_.Commit(data + text.size());
    kept_.emplace_back(data, CString(text));
    EXPECT_TRUE(FieldText::FitsWindow(data, text.size()));
    FieldText field = FieldText::BorrowWindow(data, text.size());
    EXPECT_TRUE(field.window());
    EXPECT_EQ(field.data(), data);
    return field;
  }
  void ExpectUnchanged() const {
    for (const auto& [data, text] : kept_) {
      ASSERT_EQ(std::string_view(data, text.size()), text);
    }
  }

 private:
  TextArena arena_;
  std::vector<std::pair<const char*, CString>> kept_;
};

void ExpectSame(const FieldText& field, const CString& model, const std::string& where) {
  ASSERT_EQ(field.view(), model) << where;
  ASSERT_EQ(field.size(), model.size()) << where;
  ASSERT_EQ(field.empty(), model.empty()) << where;
  ASSERT_EQ(field.str(), model) << where;
  ASSERT_TRUE(field == model) << where;
  ASSERT_TRUE(field != model + "x") << where;
  if (!model.empty()) {
    ASSERT_EQ(field[model.size() - 1], model.back()) << where;
    ASSERT_EQ(field.back(), model.back()) << where;
    ASSERT_EQ(field.front(), model.front()) << where;
  }
}

// Random operations on fields, borrowed and owned, done alike on
// std::string: every field reads as its string after each, and the texts
// borrowed from the arena stay as they were written.
TEST(FieldTextTest, BehavesAsTheStringItHolds) {
  std::mt19937 random(1251);
  BorrowedTexts arena;
  constexpr size_t kSlots = 8;
  std::array<FieldText, kSlots> fields;
  std::array<CString, kSlots> models;
  for (int step = 0; step < 20000; ++step) {
    const size_t a = random() % kSlots;
    const size_t b = random() % kSlots;
    const CString text = RandomText(random);
    const int op = static_cast<int>(random() % 13);
    // Whether field a ends up with a block of its own: every way of giving
    // a text but a move makes one.
    bool owns = !text.empty();
    switch (op) {
      case 0:
        fields[a] = random() % 2 == 0 ? arena.Make(text) : arena.MakeWindow(text);
        models[a] = text;
        owns = false;
        break;
      case 1:
        fields[a] = text;  // from CString
        models[a] = text;
        break;
      case 2:
        fields[a] = std::string_view(text);
        models[a] = text;
        break;
      case 3:
        fields[a] = text.c_str();
        models[a] = text.substr(0, text.find('\0'));
        owns = !models[a].empty();
        break;
      case 4:
        fields[a] = fields[b];  // a copy, also of itself
        models[a] = models[b];
        owns = !models[a].empty();
        break;
      case 5: {
        FieldText copy(fields[b]);
        ExpectSame(copy, models[b], "copy");
        ASSERT_EQ(copy.owned(), !models[b].empty());
        fields[a] = std::move(copy);
        models[a] = models[b];
        owns = !models[a].empty();
        break;
      }
      case 6: {
        // A move takes the text as it is, borrowed or owned.
        const bool owned = fields[b].owned();
        const char* const data = fields[b].data();
        FieldText moved(std::move(fields[b]));
        ASSERT_EQ(moved.owned(), owned);
        if (!models[b].empty()) {
          ASSERT_EQ(moved.data(), data);
        }
        ASSERT_TRUE(fields[b].empty());
        const CString model = std::move(models[b]);
        models[b].clear();
        fields[a] = std::move(moved);
        models[a] = model;
        owns = owned;
        break;
      }
      case 7: {
        // A part of the field's own text, which the old block holds.
        const size_t from = models[a].empty() ? 0 : random() % models[a].size();
        fields[a] = fields[a].view().substr(from);
        models[a] = models[a].substr(from);
        owns = !models[a].empty();
        break;
      }
      case 8: {
        const size_t cut = models[a].empty() ? 0 : random() % (models[a].size() + 1);
        const bool before = fields[a].owned();
        fields[a].RotateLeft(cut);
        models[a] = models[a].substr(cut) + models[a].substr(0, cut);
        owns = before || (cut > 0 && cut < models[a].size());
        break;
      }
      case 9: {
        const size_t count = models[a].empty() ? 0 : random() % (models[a].size() + 1);
        const bool before = fields[a].owned();
        fields[a].RemovePrefix(count);
        models[a].erase(0, count);
        owns = !models[a].empty() && (before || count > 0);
        break;
      }
      case 10: {
        const bool before = fields[a].owned();
        fields[a] += text;
        models[a] += text;
        owns = !models[a].empty() && (before || !text.empty());
        break;
      }
      case 11: {
        CString answers = models[a];
        // Only a text with a second variant turns.
        const bool turns = answers.find('|', 1) != CString::npos;
        const bool before = fields[a].owned();
        ASSERT_EQ(TakeNextAnswer(fields[a]), TakeNextAnswer(answers));
        owns = before || turns;
        models[a] = answers;
        break;
      }
      default:
        fields[a].clear();
        models[a].clear();
        owns = false;
        break;
    }
    const std::string where = "step " + std::to_string(step) + ", op " + std::to_string(op);
    ExpectSame(fields[a], models[a], where);
    ASSERT_EQ(fields[a].owned(), owns) << where;
    ASSERT_EQ(fields[a] == fields[b], models[a] == models[b]) << where;
    ASSERT_EQ(fields[a] + "|" + fields[b], models[a] + "|" + models[b]) << where;
    if (step % 1000 == 0) {
      for (size_t k = 0; k < kSlots; ++k) ExpectSame(fields[k], models[k], where);
      arena.ExpectUnchanged();
    }
  }
  arena.ExpectUnchanged();
}

// A window holds the size itself, up to its limit; a larger text, or one
// at an address past the bits a window has for it, must take a header.
TEST(FieldTextTest, WindowsReadTheirSizeUpToTheLimit) {
  const CString text(FieldText::kMostWindow + 1, '|');
  struct Case {
    const char* data;
    size_t size;
    bool fits;
  };
  const Case cases[] = {
      {text.data(), 1, true},
      {text.data(), FieldText::kMostWindow, true},
      {text.data(), FieldText::kMostWindow + 1, false},
      {reinterpret_cast<const char*>(uintptr_t{1} << 47), 1, false},
      {reinterpret_cast<const char*>((uintptr_t{1} << 47) - 1), 1, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FieldText::FitsWindow(c.data, c.size), c.fits) << c.size;
    if (!c.fits || c.data != text.data()) continue;
    FieldText window = FieldText::BorrowWindow(c.data, c.size);
    EXPECT_EQ(window.view(), std::string_view(c.data, c.size));
    EXPECT_FALSE(window.owned());
    const FieldText copy = window;
    EXPECT_TRUE(copy.owned());
    EXPECT_FALSE(copy.window());
    EXPECT_EQ(copy, window);
  }
  EXPECT_TRUE(FieldText::BorrowWindow(text.data(), 0).empty());
}

// Records made with designated initialisers and compared as wholes.
TEST(FieldTextTest, RecordsCompareFieldByField) {
  const CString picture(609, '0');
  const CPhraseRecord a{.phrase = "|a", .exclude = {}, .context = {}, .picture = picture,
                        .author = {}, .answers = CString("|b")};
  CPhraseRecord b = a;
  EXPECT_EQ(a, b);
  EXPECT_TRUE(b.picture.owned());
  b.exclude = "|x";
  EXPECT_NE(a, b);
  b.exclude.clear();
  EXPECT_EQ(a, b);
  EXPECT_EQ(CPhraseRecord{}, CPhraseRecord());
  EXPECT_EQ(sizeof(CPhraseRecord), 6 * sizeof(void*));
}

}  // namespace
