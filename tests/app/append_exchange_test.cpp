// SPDX-License-Identifier: GPL-3.0-or-later
// Rendering an exchange: labels, placeholders, the close request and links.

#include <gtest/gtest.h>

#include <ctime>
#include <regex>
#include <string>

#include "app/main_logic.h"
#include "tests/support/fake_window.h"
#include "transcript/reply_render.h"

namespace {

class AppendExchangeTest : public ::testing::Test {
 protected:
  AppendExchangeTest() : logic_(&window_) {
    logic_.settings.UserName = W("Вася");
  }

  // The rendered bot line of one exchange, as UTF-8.
  std::string Render(const std::string& reply) {
    logic_.AppendExchange(W("Вопрос."), W(reply));
    return U(logic_.brain.board.lines[1].text);
  }

  static std::string Now() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%d.%m.%y %H:%M", &local);
    return text;
  }

  FakeWindow window_;
  MainWindowLogic logic_;
};

TEST_F(AppendExchangeTest, AddsUserAndBotLinesAndFillsTheReplyBox) {
  logic_.AppendExchange(W("Привет."), W("Здравствуй."));
  const CChatBoard& board = logic_.brain.board;
  ASSERT_EQ(board.lineCount, 2);
  EXPECT_EQ(U(board.lines[0].text), "Вася: Привет.");
  EXPECT_EQ(board.lines[0].kind, LineKind::User);
  EXPECT_EQ(U(board.lines[1].text), "Zur: Здравствуй.");
  EXPECT_EQ(board.lines[1].kind, LineKind::Bot);
  EXPECT_EQ(U(window_.reply), "Zur: Здравствуй.");
  EXPECT_EQ(window_.closeTimers, 0);
  EXPECT_FALSE(logic_.closeRequested);
  // Rendering never draws: the turn redraws afterwards.
  EXPECT_EQ(window_.redraws, 0);
}

TEST_F(AppendExchangeTest, EmptyUserNameGivesBareLabel) {
  logic_.settings.UserName.clear();
  logic_.AppendExchange(W("Привет."), W("_NAME_!"));
  // An empty name still leaves the colon and blank of the label, while _NAME_ becomes nothing.
  EXPECT_EQ(U(logic_.brain.board.lines[0].text), ": Привет.");
  EXPECT_EQ(U(logic_.brain.board.lines[1].text), "Zur: !");
}

TEST_F(AppendExchangeTest, OnlyTheFirstNameIsReplaced) {
  EXPECT_EQ(Render("Привет, _NAME_! Пока, _NAME_."),
            "Zur: Привет, Вася! Пока, _NAME_.");
}

TEST_F(AppendExchangeTest, AuthorKeepsItsLeadingBlank) {
  logic_.brain.previousAuthor = W(" Петя");
  // Two blanks: one written in the reply before the placeholder, one that the author is stored
  // with.
  EXPECT_EQ(Render("Меня научил _AUTHOR_."), "Zur: Меня научил  Петя.");
}

TEST_F(AppendExchangeTest, MissingAuthorIsForgotten) {
  // The reply has no full stop, so both closing dots belong to the fallback text.
  EXPECT_EQ(Render("Меня научил _AUTHOR_"), "Zur: Меня научил ну не помню я..");
}

TEST_F(AppendExchangeTest, CloseKeepsTheBlankAndAnnouncesTheClose) {
  logic_.AppendExchange(W("Пока."), W("До встречи _CLOSE_"));
  const CChatBoard& board = logic_.brain.board;
  // The notice is a third line of its own, and the reply box does not show it.
  ASSERT_EQ(board.lineCount, 3);
  EXPECT_EQ(U(board.lines[1].text), "Zur: До встречи ");
  EXPECT_EQ(U(board.lines[2].text), "[Закрытие через 3 секунды...]");
  EXPECT_EQ(board.lines[2].kind, LineKind::Status);
  EXPECT_EQ(U(window_.reply), "Zur: До встречи ");
  EXPECT_EQ(window_.closeTimers, 1);
  EXPECT_TRUE(logic_.closeRequested);
}

TEST_F(AppendExchangeTest, TimeIsLocalDayMonthYearHourMinute) {
  // The minute may change while rendering, so the clock is read on both sides and either value is
  // accepted.
  const std::string before = Now();
  const std::string shown = Render("Сейчас _TIME_, а _TIME_ потом.");
  const std::string after = Now();
  const std::regex pattern(
      "Zur: Сейчас (\\d\\d\\.\\d\\d\\.\\d\\d \\d\\d:\\d\\d), а _TIME_ "
      "потом\\.");
  std::smatch match;
  ASSERT_TRUE(std::regex_match(shown, match, pattern)) << shown;
  EXPECT_TRUE(match[1] == before || match[1] == after) << match[1];
}

// Each placeholder is filled after the ones before it, so a value brought
// in by an earlier step is filled by a later one, never the other way.
TEST_F(AppendExchangeTest, PlaceholdersAreFilledInOrder) {
  logic_.brain.previousAuthor = W(" _NAME_ _CLOSE_");
  // _CLOSE_ is looked for before the author comes in, so here it stays as text; _NAME_ is filled
  // after the author and becomes Вася.
  EXPECT_EQ(Render("Автор:_AUTHOR_"), "Zur: Автор: Вася _CLOSE_");
  EXPECT_EQ(window_.closeTimers, 0);
}

TEST_F(AppendExchangeTest, LinkComesFromTheReplyBeforeFilling) {
  logic_.AppendExchange(W("Где?"), W("Тут: WWW.Example.com/Zur."));
  EXPECT_EQ(logic_.link, "www.example.com/zur");
  // The shown line keeps the capitals.
  EXPECT_EQ(U(logic_.brain.board.lines[1].text),
            "Zur: Тут: WWW.Example.com/Zur.");

  logic_.settings.UserName = "www.vasya.example";
  logic_.AppendExchange(W("Кто я?"), W("Ты _NAME_."));
  // The filled line holds an address but the raw reply does not, so the link falls back to the
  // configured site, replacing the one from the first exchange.
  EXPECT_EQ(logic_.link, logic_.settings.WebSite);
}

}  // namespace
