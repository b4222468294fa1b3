// SPDX-License-Identifier: GPL-3.0-or-later
// "Забыть последний ответ" and "Вернуть забытое" in the window's menu
// "Диалог": offered only when there is something for them, and what they
// do to the base and its refused list.

#include <gtest/gtest.h>

#include <QAction>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTest>
#include <memory>
#include <string>

#include "engine/brain.h"
#include "storage/brain_file.h"
#include "tests/support/text.h"
#include "tests/ui/window_test_env.h"
#include "ui/main_dlg.h"

namespace {

// Plays whole turns in a real main window and checks what forgetting an answer and putting it back
// do to the menu, the chat, the base and the refused file. Start saves a small base and opens the
// window on it; Type then runs a turn, which gives the forget command something to act on.
// Offered, LastLine and Saved read the state between steps. The steps build on one another, since
// a new turn changes what can be forgotten or put back.
class ForgetWindowTest : public UiTest {
 protected:
  std::unique_ptr<CMainDlg> Start() {
    // ViewStartDialog=1 keeps the modal start dialog from opening inside OnInitDialog, where it
    // would wait for an answer.
    WriteProfile(
        "BaseFile=base.rb\r\nViewStartDialog=1\r\nAutoUpdatePeriod="
        "0\r\nSaveBase=0\r\n");
    CBrain brain;
    // One phrase with two answers and one with a single answer: forgetting removes just the
    // variant in the first case and the whole record in the second.
    brain.AppendRecord(
        {W("|привет"), "", "", "", W(" Петя"), W("|Привет!|Здравствуй!")});
    brain.AppendRecord({W("|пока"), "", "", "", W("Коля"), W("|Пока!")});
    SaveToFile(brain, "base.rb");
    auto dlg = std::make_unique<CMainDlg>();
    dlg->OnInitDialog();
    dlg->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
    // Lets the queued initial load run, so the base is in memory before the first turn.
    QCoreApplication::processEvents();
    return dlg;
  }
  static void Type(CMainDlg& dlg, const QString& text) {
    for (const QChar c : text) {
      // Key code 0 with the character as the event's text lets Cyrillic reach the box; the Return
      // that follows runs the turn.
      QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
      QApplication::sendEvent(dlg.inputBox, &press);
    }
    QTest::keyClick(dlg.inputBox, Qt::Key_Return);
  }
  // The two items as the menu shows them when it opens.
  static std::pair<bool, bool> Offered(CMainDlg& dlg) {
    QMenu* dialogue = dlg.findChild<QMenuBar*>()->actions().front()->menu();
    // Emitted by hand in place of opening the menu, so the slots connected to it have run before
    // the enabled states are read.
    emit dialogue->aboutToShow();
    return {dlg.CommandAction(CMainDlg::kCmdForget)->isEnabled(),
            dlg.CommandAction(CMainDlg::kCmdUnforget)->isEnabled()};
  }
  static std::string LastLine(const CMainDlg& dlg) {
    const CChatBoard& board = dlg.logic.brain.board;
    return U(board.lines[static_cast<size_t>(board.lineCount - 1)].text);
  }
  static std::string Saved(CMainDlg& dlg) {
    // Writes the whole brain out and returns the file's text, so two states can be compared in
    // full.
    SaveToFile(dlg.logic.brain, "saved.rb");
    return ReadFile("saved.rb");
  }
};

TEST_F(ForgetWindowTest, ForgetAndPutBackFromTheMenu) {
  auto dlg = Start();
  EXPECT_EQ(Offered(*dlg), std::make_pair(false, false));
  Type(*dlg, QString::fromUtf8("пока"));
  EXPECT_EQ(Offered(*dlg), std::make_pair(true, false));
  // Taken after the turn, so the later comparison covers just the forgetting and its undoing.
  const std::string before = Saved(*dlg);

  dlg->CommandAction(CMainDlg::kCmdForget)->trigger();
  EXPECT_EQ(LastLine(*dlg),
            "[Забыта фраза «пока» с её единственным ответом «Пока!»]");
  // "пока" had one answer, so its record went too: 2 records become 1, and the phrase lands in the
  // refused file.
  EXPECT_EQ(dlg->logic.brain.GetRecordCount(), 1);
  EXPECT_EQ(ReadFile(dataDir() / "base.rb.refused"), W("|пока") + "\r\n");
  EXPECT_EQ(Offered(*dlg), std::make_pair(false, true));

  dlg->CommandAction(CMainDlg::kCmdUnforget)->trigger();
  // Putting back restores the base to the same text and removes the refused file.
  EXPECT_EQ(Saved(*dlg), before);
  EXPECT_FALSE(std::filesystem::exists(dataDir() / "base.rb.refused"));

  // A variant of several: the record stays, the next turn gives the other.
  Type(*dlg, QString::fromUtf8("привет"));
  EXPECT_EQ(dlg->replyBox->toPlainText(), QString::fromUtf8("Zur: Привет!"));
  EXPECT_EQ(Offered(*dlg), std::make_pair(true, false));
  dlg->CommandAction(CMainDlg::kCmdForget)->trigger();
  EXPECT_EQ(LastLine(*dlg), "[Забыт ответ «Привет!» на фразу «привет»]");
  Type(*dlg, QString::fromUtf8("привет"));
  EXPECT_EQ(dlg->replyBox->toPlainText(),
            QString::fromUtf8("Zur: Здравствуй!"));
  // A second turn in a row with the same reply shows that the forgotten variant does not come
  // round again.
  Type(*dlg, QString::fromUtf8("привет"));
  EXPECT_EQ(dlg->replyBox->toPlainText(),
            QString::fromUtf8("Zur: Здравствуй!"));
  // The turn ended what "Вернуть забытое" could reach.
  EXPECT_EQ(Offered(*dlg), std::make_pair(true, false));
  dlg->done(QDialog::Rejected);
}

}  // namespace
