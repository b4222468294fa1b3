// SPDX-License-Identifier: GPL-3.0-or-later
// The dialogue turn and the new-dialogue command, driven through the
// recorded fake window with a real brain.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "app/main_logic.h"
#include "settings/app_settings.h"
#include "tests/support/fake_window.h"
#include "tests/support/temp_dir.h"

namespace {

// The reply to a phrase no record matches; after it awaitingAnswer is 1 and the next line typed is
// taken as the answer.
const char kAsk[] = "Введите свой вариант ответа на этот вопрос";
const char kRebuke[] =
    "Лечиться, лечиться и ешё раз лечиться, как завещал нам великий... лох!";

// Drives a real brain through a fake window that records the calls made on it. One turn adds two
// transcript lines, the user's and then the bot's, which is what the line helpers count on.
class TurnTest : public ::testing::Test {
 protected:
  TurnTest() : logic_(&window_) {
    logic_.settings.UserName = W("Вася");
    logic_.settings.Context = 2;
    // Set by hand, because ApplyStartSettings, which copies the name to the brain, is not called
    // here.
    logic_.brain.userName = logic_.settings.UserName;
  }

  // One press of Enter with utf8 typed in the field.
  void Enter(const std::string& utf8) {
    window_.field = W(utf8);
    // Cleared before the turn, so that calls holds this turn's calls alone.
    window_.calls.clear();
    logic_.OnEnter();
  }

  // The last two transcript lines, as UTF-8.
  std::string UserLine() const { return LineFromEnd(2); }
  std::string BotLine() const { return LineFromEnd(1); }
  // back counts from 1 for the newest line and must not exceed lineCount: with two lines, 2 gives
  // index 0. After a status line has been added, BotLine() returns that line instead.
  std::string LineFromEnd(int back) const {
    const CChatBoard& board = logic_.brain.board;
    return U(board.lines[static_cast<size_t>(board.lineCount - back)].text);
  }

  FakeWindow window_;
  MainWindowLogic logic_;
};

// One turn from a given state: what is set before Enter, what is typed, and the transcript, state
// and window calls expected afterwards.
struct TurnCase {
  std::string name;
  int awaiting;          // state before the turn
  std::string last;      // lastPhrase before the turn (UTF-8)
  bool knownQuestion;    // the brain holds "Как дела?" -> "Хорошо."
  std::string typed;
  std::string userLine;  // expected, label included
  std::string botLine;
  int awaitingAfter;
  std::string lastAfter;
  int started;           // conversationStarted after the turn
  std::vector<std::string> calls;
};

// The three call lists are compared in order. An empty line makes no push, a refused one makes a
// single push, and a turn that goes through makes two, with the reply and redraw between them.
// They must stay above kTurnCases, which copies them during start-up in order of definition.
const std::vector<std::string> kEmptyCalls = {"pull", "reply", "focus",
                                              "redraw"};
const std::vector<std::string> kRefusedCalls = {"pull", "reply", "focus",
                                                "push", "redraw"};
const std::vector<std::string> kTurnCalls = {"pull",   "push", "reply",
                                             "redraw", "push", "focus"};

const std::string kZurAsk = std::string("Zur: ") + kAsk;
const std::string kZurRebuke = std::string("Zur: ") + kRebuke;

// What a leading dot means depends on the state. While an answer is awaited it is dropped and the
// text is taught; otherwise it corrects the answer to lastPhrase, and is refused if that is empty.
// A lone dot is rebuked before any of this. Refused and empty lines clear lastPhrase and
// awaitingAnswer, a taught answer becomes the new lastPhrase, and only a phrase that is looked up
// sets conversationStarted.
const TurnCase kTurnCases[] = {
    {"EmptyCancelsRequest", 1, "Как дела?", false, "", "Вася: Молчу...",
     "Zur: Нет вопросов - нет ответов!", 0, "", 0, kEmptyCalls},
    {"DotsAreRebuked", 1, "Как дела?", false, "...", "Вася: ...",
     kZurRebuke, 0, "", 0, kRefusedCalls},
    {"BlankIsRebuked", 0, "", false, " ", "Вася:  ",
     kZurRebuke, 0, "", 0, kRefusedCalls},
    {"LoneDotIsRebukeNotCorrection", 0, "Как дела?", false, ".", "Вася: .",
     kZurRebuke, 0, "", 0, kRefusedCalls},
    {"CorrectionWithoutQuestion", 0, "", false, ".привет", "Вася: .Привет.",
     "Zur: Я не могу врать, когда я молчу!", 0, "", 0, kRefusedCalls},
    {"CorrectionTeaches", 0, "Как дела?", false, ".отлично",
     "Вася: Отлично.", "Zur: Запомнил!", 0, "Отлично.", 0, kTurnCalls},
    {"AwaitedAnswerTeaches", 1, "Как дела?", false, "хорошо",
     "Вася: Хорошо.", "Zur: Запомнил!", 0, "Хорошо.", 0, kTurnCalls},
    {"AwaitedAnswerLosesItsDot", 1, "Как дела?", false, ".хорошо",
     "Вася: Хорошо.", "Zur: Запомнил!", 0, "Хорошо.", 0, kTurnCalls},
    {"KnownQuestionAnswered", 0, "", true, "как дела?", "Вася: Как дела?",
     "Zur: Хорошо.", 0, "Как дела?", 1, kTurnCalls},
    {"UnknownQuestionAsks", 0, "", false, "привет", "Вася: Привет.",
     kZurAsk, 1, "Привет.", 1, kTurnCalls},
    {"SmileIsAPhrase", 0, "", false, ":)", "Вася: :).",
     kZurAsk, 1, ":).", 1, kTurnCalls},
};

TEST_F(TurnTest, StateTable) {
  for (const TurnCase& c : kTurnCases) {
    SCOPED_TRACE(c.name);
    // A fresh window and logic for each row, so no state leaks from one row to the next; the
    // fixture's own pair is not used.
    FakeWindow window;
    MainWindowLogic logic(&window);
    logic.settings.UserName = W("Вася");
    logic.settings.Context = 2;
    if (c.knownQuestion) logic.brain.Learn(W("Как дела?"), W("Хорошо."));
    // Counted after the seeding Learn, so that only a record added by the turn itself shows up
    // below.
    const int recordsBefore = logic.brain.recordCount;
    logic.awaitingAnswer = c.awaiting;
    logic.lastPhrase = W(c.last);
    window.field = W(c.typed);

    logic.OnEnter();

    const CChatBoard& board = logic.brain.board;
    ASSERT_EQ(board.lineCount, 2);
    EXPECT_EQ(U(board.lines[0].text), c.userLine);
    EXPECT_EQ(board.lines[0].kind, LineKind::User);
    EXPECT_EQ(U(board.lines[1].text), c.botLine);
    EXPECT_EQ(board.lines[1].kind, LineKind::Bot);
    EXPECT_EQ(U(window.reply), c.botLine);
    EXPECT_EQ(logic.awaitingAnswer, c.awaitingAfter);
    EXPECT_EQ(U(logic.lastPhrase), c.lastAfter);
    EXPECT_EQ(logic.conversationStarted, c.started);
    EXPECT_EQ(window.calls, c.calls);
    // Every path leaves the field empty.
    EXPECT_EQ(window.field, "");
    EXPECT_EQ(logic.inputText, "");
    // Only the "Запомнил!" reply may go with a new record; asking for an answer must not store the
    // question yet.
    const bool taught = c.botLine == "Zur: Запомнил!";
    EXPECT_EQ(logic.brain.recordCount, recordsBefore + (taught ? 1 : 0));
  }
}

TEST_F(TurnTest, CorrectionAddsAnswerToTheQuestionJustAnswered) {
  logic_.brain.Learn(W("Как дела?"), W("Хорошо."));
  Enter("Как дела?");
  ASSERT_EQ(BotLine(), "Zur: Хорошо.");

  Enter(".Отлично");

  EXPECT_EQ(UserLine(), "Вася: Отлично.");
  EXPECT_EQ(BotLine(), "Zur: Запомнил!");
  // The correction becomes a second record with the same phrase and leaves the first alone. The
  // question is stored as lower-case words, each behind a bar and without the question mark, while
  // the answer keeps its capital and closing stop.
  ASSERT_EQ(logic_.brain.recordCount, 2);
  const CPhraseRecord& taught = logic_.brain.records[1];
  EXPECT_EQ(U(taught.phrase), "|как|дела");
  EXPECT_EQ(U(taught.answers), "|Отлично.");
  EXPECT_EQ(U(taught.author), " Вася");
}

// The bar separates words in stored phrases, so it vanishes from the text, yet the line does not
// count as empty input. lastPhrase stays empty here, so it is awaitingAnswer alone that makes the
// next line teach.
TEST_F(TurnTest, BarAloneIsAnsweredAndTeachesAnEmptyQuestion) {
  Enter("|");
  EXPECT_EQ(UserLine(), "Вася: ");
  EXPECT_EQ(BotLine(), std::string("Zur: ") + kAsk);
  EXPECT_EQ(logic_.awaitingAnswer, 1);
  EXPECT_EQ(logic_.lastPhrase, "");

  Enter("ответ");
  EXPECT_EQ(BotLine(), "Zur: Запомнил!");
  ASSERT_EQ(logic_.brain.recordCount, 1);
  EXPECT_EQ(logic_.brain.records[0].phrase, "|");
  EXPECT_EQ(U(logic_.brain.records[0].answers), "|Ответ.");
}

TEST_F(TurnTest, LongInputIsCutAndControlCharactersBlanked) {
  std::string typed = "a\tb";
  typed.append(2000, 'x');
  window_.field = typed;
  logic_.OnEnter();
  const std::string user = U(logic_.brain.board.lines[0].text);
  // "Вася: " + the normalised first 1024 characters + the closing stop.
  EXPECT_EQ(user.substr(0, std::string("Вася: A b").size()), "Вася: A b");
  // Of the 2003 characters typed, 1024 are kept and the stop makes 1025. The tab counts as one of
  // them and comes out as a space.
  EXPECT_EQ(logic_.lastPhrase.size(), 1025u);
}

TEST_F(TurnTest, NewDialogResetsTheTurnButKeepsTheMemory) {
  logic_.brain.Learn(W("Как дела?"), W("Хорошо."));
  Enter("как дела?");
  // The unknown phrase leaves the turn waiting for an answer, which gives the reset something to
  // clear.
  Enter("привет");
  ASSERT_EQ(logic_.awaitingAnswer, 1);
  const int chosen = logic_.brain.chosenIndex;
  const int lines = logic_.brain.board.lineCount;
  window_.calls.clear();

  logic_.OnNewDialog();

  EXPECT_EQ(logic_.awaitingAnswer, 0);
  EXPECT_EQ(logic_.lastPhrase, "");
  for (const CString& recent : logic_.brain.recentInputs) EXPECT_EQ(recent, "");
  // The old transcript stays and a single status line is added, so the new line's index equals the
  // old count.
  ASSERT_EQ(logic_.brain.board.lineCount, lines + 1);
  EXPECT_EQ(BotLine(), "[Начат новый диалог]");
  EXPECT_EQ(logic_.brain.board.lines[static_cast<size_t>(lines)].kind,
            LineKind::Status);
  EXPECT_EQ(window_.reply, "");
  EXPECT_EQ(window_.calls, (std::vector<std::string>{"redraw", "reply"}));
  EXPECT_EQ(logic_.brain.recordCount, 1);
  EXPECT_EQ(logic_.brain.chosenIndex, chosen);

  // The cleared lastPhrase shows in behaviour too: a correction now has no question to attach to.
  Enter(".привет");
  EXPECT_EQ(BotLine(), "Zur: Я не могу врать, когда я молчу!");
}

TEST(StartUpTest, ReadSettingsThenApplyStartSettings) {
  TempDir dir;
  // Checked before the variable is set, so the settings are never pointed at an empty path.
  ASSERT_FALSE(dir.path().empty());
  ::setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
  FakeWindow window;
  MainWindowLogic logic(&window);
  // Values a fresh start would not have, to show that ReadSettings really resets both.
  logic.conversationStarted = 1;
  logic.link = "x";

  EXPECT_EQ(logic.ReadSettings(), 0);  // no profile: a first run
  EXPECT_TRUE(logic.firstRun);
  EXPECT_EQ(logic.conversationStarted, 0);
  EXPECT_EQ(logic.link, logic.settings.WebSite);
  EXPECT_EQ(U(logic.settings.UserName), "Незнамо кто");

  // Period 2 with no update yet: due on this date, not on the day of one.
  const int today = DayNumber(2024, 5, 10);
  logic.ApplyStartSettings(today);
  EXPECT_EQ(logic.brain.userName, logic.settings.UserName);
  EXPECT_TRUE(logic.updateDue);
  // With the last update on the same day no days have passed, so none is due.
  logic.settings.FinalUpdate = today;
  logic.ApplyStartSettings(today);
  EXPECT_FALSE(logic.updateDue);

  logic.settings.Save();
  // A second object can know of the earlier run only through the saved profile.
  MainWindowLogic again(&window);
  EXPECT_EQ(again.ReadSettings(), 1);
  EXPECT_FALSE(again.firstRun);
  ::unsetenv("XDG_CONFIG_HOME");
}

// A profile too large to be one: one status line says so, and the exit's
// save leaves the file as it was.
TEST(StartUpTest, ProfileTooLargeIsReportedOnceAndKept) {
  TempDir dir;
  ::setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
  std::filesystem::create_directories(dir.path() / "vaz");
  const std::filesystem::path profile = dir.path() / "vaz" / "vaz.INI";
  // An ordinary beginning padded with 3 << 20 = 3145728 line breaks, so it is the size that gets
  // the file refused.
  const std::string text = "[Main]\nBaseFile=x.rb\n" + std::string(3 << 20, '\n');
  WriteFile(profile, text);
  FakeWindow window;
  MainWindowLogic logic(&window);
  EXPECT_EQ(logic.ReadSettings(), 0);
  ASSERT_EQ(logic.brain.board.lineCount, 1);
  EXPECT_EQ(U(logic.brain.board.lines[0].text),
            "[Файл настроек слишком велик: он не прочитан и не будет записан (" +
                profile.string() + ")]");
  // ReadSettings returns 0 as on a first run, but here the settings must remember the refusal: a
  // save would replace the user's file with defaults.
  EXPECT_FALSE(logic.settings.Save());
  EXPECT_EQ(ReadFile(profile), text);
  ::unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
