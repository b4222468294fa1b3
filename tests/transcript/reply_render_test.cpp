// SPDX-License-Identifier: GPL-3.0-or-later
// Finding the link a reply offers, and filling placeholders.

#include "transcript/reply_render.h"

#include <gtest/gtest.h>

#include "tests/support/text.h"

namespace {

struct LinkCase {
  const char* text;  // UTF-8
  const char* link;
};

const LinkCase kLinkCases[] = {
    {"заходи на http://example.org/zur.", "http://example.org/zur"},
    {"смотри WWW.Example.Org, там всё", "www.example.org"},
    {"пиши mailto:Zur@Example.org!", "mailto:zur@example.org"},
    {"пиши Zur@Example.org.", "mailto:zur@example.org"},
    {"ЗУР@ПОЧТА.РФ?", "mailto:зур@почта.рф"},
    {"@example.org", "mailto:@example.org"},
    {"пиши zur@localhost", ""},
    {"http:// туда", ""},
    {"нет тут ничего.", ""},
    {"", ""},
    // The first prefix that occurs wins, also later in the text and inside
    // a word.
    {"www.a.example и http://b.example", "http://b.example"},
    {"адрес:http://c.example", "http://c.example"},
    {"mailto:x@y.example или z@w.example", "mailto:x@y.example"},
    {"трэшhttp://d.example/a/b/?", "http://d.example/a/b"},
    // Secure addresses are web addresses too: whichever of the two prefixes
    // comes first.
    {"заходи на HTTPS://Example.org/zur?x=1.", "https://example.org/zur?x=1"},
    {"www.a.example и https://b.example", "https://b.example"},
    {"https://a.example или http://b.example", "https://a.example"},
    {"http://a.example или https://b.example", "http://a.example"},
    {"https:// туда", ""},
};

TEST(FindLinkTest, Cases) {
  for (const LinkCase& c : kLinkCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(U(FindLink(W(c.text))), c.link);
  }
}

TEST(ReplaceFirstTest, ReplacesOnlyTheFirstExactMatch) {
  CString text = "a_X_b_X_";
  EXPECT_TRUE(ReplaceFirst(text, "_X_", "yy"));
  EXPECT_EQ(text, "ayyb_X_");
  EXPECT_FALSE(ReplaceFirst(text, "_x_", "z"));  // case-sensitive
  EXPECT_EQ(text, "ayyb_X_");
  CString empty;
  EXPECT_FALSE(ReplaceFirst(empty, "_X_", "z"));
  EXPECT_EQ(empty, "");
}

}  // namespace
