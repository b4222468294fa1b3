// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/main_dlg.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>
#include <ctime>
#include <functional>
#include <memory>
#include <string>

#include "engine/brain.h"
#include "engine/phrase_record.h"
#include "storage/brain_file.h"
#include "tests/support/text.h"
#include "tests/ui/window_test_env.h"
#include "ui/app_setup.h"
#include "ui/chat_view.h"
#include "ui/settings_dlg.h"

namespace {

// Exercises the main window through the events a user or the desktop would cause: typed turns,
// clicks on the chat view, menu commands, resizing and the different ways of closing. Most tests
// take a window from Start, which has already run the queued initial load, and then compare the
// brain's board, the boxes, the profile and files on disk. Tests that need the moments before that
// load, or a window run by exec, build it themselves. Modal dialogs hold up the calling code, so
// timers set going beforehand answer them.
const char kQuietProfile[] =
    "BaseFile=zodOrad.rb\r\nViewStartDialog=1\r\nAutoUpdatePeriod=0\r\n";

// Counts the paint events a widget receives: a redraw paints at once.
class PaintCounter : public QObject {
 public:
  // Installs itself on the widget; the filter returns false, so the widget still gets its paint
  // events and draws as usual.
  explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
  int paints = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

// Records the order in which widgets move.
class MoveRecorder : public QObject {
 public:
  std::string order;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Qt sends a Move event when a widget's position changes, so a box that stays put adds
    // nothing. Names are joined with a blank after each, as in "inputEdit replyEdit ".
    if (event->type() == QEvent::Move) {
      order += watched->objectName().toStdString() + " ";
    }
    return false;
  }
};

class MainDlgTest : public UiTest {
 protected:
  // A started, shown window on a grey background after its initial load.
  std::unique_ptr<CMainDlg> Start(const std::string& keys = kQuietProfile) {
    // The profile has to be on disk before OnInitDialog, which works from its settings.
    WriteProfile(keys);
    auto dlg = std::make_unique<CMainDlg>();
    QPalette palette = dlg->palette();
    // A fixed grey makes pixel colours predictable: a set cell, for instance, is expected at 192 -
    // 40 = 152 per channel.
    palette.setColor(QPalette::Window, QColor(192, 192, 192));
    dlg->setPalette(palette);
    dlg->OnInitDialog();
    dlg->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
    // Runs the queued initial load here, so line counts taken by the tests already include its
    // status lines.
    QCoreApplication::processEvents();
    return dlg;
  }

  static void Mouse(CMainDlg& dlg, QEvent::Type type, QPoint p,
                    Qt::MouseButton button, Qt::MouseButtons buttons,
                    Qt::KeyboardModifiers keys = Qt::NoModifier) {
    QWidget* view = dlg.chatView();
    QMouseEvent event(type, QPointF(p), view->mapToGlobal(QPointF(p)), button,
                      buttons, keys);
    // sendEvent delivers the event before it returns, so a test can check the board and the paint
    // count right after the call.
    QApplication::sendEvent(view, &event);
  }
  static void Click(CMainDlg& dlg, QPoint p) {
    Mouse(dlg, QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton);
    // In a release event, button names the one let go while buttons holds what is still down,
    // hence NoButton.
    Mouse(dlg, QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton);
  }
  // What the toolkit delivers for a double click: press, release, double
  // click, release.
  static void DoubleClick(CMainDlg& dlg, QPoint p,
                          Qt::MouseButton button = Qt::LeftButton) {
    Mouse(dlg, QEvent::MouseButtonPress, p, button, button);
    Mouse(dlg, QEvent::MouseButtonRelease, p, button, Qt::NoButton);
    Mouse(dlg, QEvent::MouseButtonDblClick, p, button, button);
    Mouse(dlg, QEvent::MouseButtonRelease, p, button, Qt::NoButton);
  }

  static QPoint Cell(const CMainDlg& dlg, int column, int row) {
    const CChatBoard& board = dlg.logic.brain.board;
    // Cells lie 8 pixels apart and the 3 aims inside the cell: column 4, row 7 gives gridLeft +
    // 35, gridTop + 59.
    return {board.gridLeft + 8 * column + 3, board.gridTop + 8 * row + 3};
  }
  static QPoint Button(const CMainDlg& dlg, int code) {
    // The hot rectangles are indexed from kHitNextPicture, so that code maps to entry 0; the click
    // goes to the middle of the rectangle.
    const ViewRect& r = dlg.logic.brain.board.hotRects[code - kHitNextPicture];
    return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  }
  static int CellAt(const CMainDlg& dlg, int column, int row) {
    // The cells are stored column by column, so a step to the next column skips kRows entries.
    return dlg.logic.brain.board.cells[column * CChatBoard::kRows + row];
  }

  // Key presses carrying the text, one character each (QTest's own key
  // clicks know ASCII only).
  static void Type(CMainDlg& dlg, const QString& text) {
    for (const QChar ch : text) {
      QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
      QApplication::sendEvent(dlg.inputBox, &press);
    }
    QTest::keyClick(dlg.inputBox, Qt::Key_Return);
  }

  UrlCatcher urls_;
};

// Flattens the menu bar into lines: a menu's text as it stands, its items indented by two blanks
// and followed by their object names, and "-" for a separator. One comparison thus covers texts,
// order and command numbers.
std::vector<std::string> MenuTexts(CMainDlg& dlg) {
  std::vector<std::string> texts;
  for (QAction* popup : dlg.findChild<QMenuBar*>()->actions()) {
    texts.push_back(popup->text().toStdString());
    for (QAction* item : popup->menu()->actions()) {
      texts.push_back(item->isSeparator()
                          ? "-"
                          : "  " + item->text().toStdString() + " " +
                                item->objectName().toStdString());
    }
  }
  return texts;
}

TEST_F(MainDlgTest, StartsWithTitleMenuLayoutAndAQueuedInitialLoad) {
  WriteProfile(kQuietProfile);
  // Built without Start, which would already have processed the events and hidden the state before
  // the load.
  CMainDlg dlg;
  dlg.OnInitDialog();
  EXPECT_EQ(dlg.logic.layoutState, 2);
  EXPECT_EQ(dlg.logic.brain.board.lineCount, 0);  // the load is queued
  EXPECT_FALSE(dlg.logic.firstRun);
  dlg.show();
  QCoreApplication::processEvents();
  ASSERT_GT(dlg.logic.brain.board.lineCount, 0);
  EXPECT_EQ(U(dlg.logic.brain.board.lines[0].text), "[Загрузка базы знаний...]");
  // The count is kept across a second round of events to show that the load does not repeat.
  const int lines = dlg.logic.brain.board.lineCount;
  QCoreApplication::processEvents();
  EXPECT_EQ(dlg.logic.brain.board.lineCount, lines);  // loaded once

  EXPECT_EQ(dlg.windowTitle().toStdString(),
            "vaz (rir - artificial intelligence)");
  EXPECT_FALSE(dlg.windowIcon().isNull());
  EXPECT_TRUE(urls_.urls.empty());  // no help: not a first run
  const std::vector<std::string> expected = {
      "&Диалог",
      "  &Начать новый диалог command32774",
      "  &Забыть последний ответ command32790",
      "  &Вернуть забытое command32791",
      "-",
      "  Понимать &формы слов command32800",
      "  &Свойства command32783",
      "-",
      "  В&ыход command1",
      "&Базы знаний",
      "  &Вернуться к сохраненной базе знаний command32775",
      "  С&охранить базу знаний command32776",
      "  Восстановить &предыдущую базу... command32784",
      "-",
      "  &Центр  обмена command32782",
      "&Справка",
      "  С&правка command32780",
      "  &О программе... command32781",
  };
  EXPECT_EQ(MenuTexts(dlg), expected);
  EXPECT_TRUE(dlg.CommandAction(CMainDlg::kCmdExchangeCenter)->isEnabled());
  EXPECT_EQ(dlg.chatView()->size(), QSize(450, 353));
  EXPECT_FALSE(dlg.replyBox->focusPolicy() & Qt::TabFocus);
  dlg.done(QDialog::Rejected);
}

// A dark desktop theme does not reach the window: the chat view's colours
// come from the light palette, so its near-black text stays readable and its
// ink does not wrap round to white.
TEST_F(MainDlgTest, WindowKeepsTheLightPaletteOnADarkDesktop) {
  QPalette dark(QColor(220, 220, 220), QColor(30, 30, 30));
  dark.setColor(QPalette::Base, QColor(20, 20, 20));
  dark.setColor(QPalette::Text, QColor(230, 230, 230));
  // Set before the window is built, so the window has the chance to pick the dark colours up.
  QApplication::setPalette(dark);
  // A failed ASSERT leaves the test at once; the destructor still puts the light palette back, so
  // later tests do not inherit the dark one.
  struct Restore {
    ~Restore() { QApplication::setPalette(LightPalette()); }
  } restore;

  WriteProfile(kQuietProfile);
  CMainDlg dlg;
  dlg.OnInitDialog();
  dlg.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
  QCoreApplication::processEvents();  // the initial load's status lines
  ASSERT_GT(dlg.logic.brain.board.lineCount, 0);

  const QColor window = LightPalette().color(QPalette::Window);
  // Guards the subtraction below: lightness is the mean of the largest and smallest channel, so
  // above 200 no channel can be under 146, and taking 70 away stays well above zero.
  ASSERT_GT(window.lightness(), 200);
  const QImage view = dlg.chatView()->grab().toImage();
  EXPECT_EQ(view.pixelColor(2, 100),  // the view frame's ink
            QColor(window.red() - 70, window.green() - 70, window.blue() - 70));
  bool blackText = false;  // a status line in the first row
  // Looks for one pure black pixel in a strip 195 wide and 8 high, which is enough to show that
  // text was drawn there in black.
  for (int x = 5; x < 200 && !blackText; ++x) {
    for (int y = 5; y < 13; ++y)
      blackText |= view.pixelColor(x, y) == Qt::black;
  }
  EXPECT_TRUE(blackText);
  for (QWidget* box : {static_cast<QWidget*>(dlg.inputBox),
                       static_cast<QWidget*>(dlg.replyBox)}) {
    EXPECT_EQ(box->palette().color(QPalette::Base),
              LightPalette().color(QPalette::Base));
    EXPECT_EQ(box->palette().color(QPalette::Text),
              LightPalette().color(QPalette::Text));
  }
  dlg.done(QDialog::Rejected);
}

TEST_F(MainDlgTest, FirstRunOpensTheHelpBeforeTheWindowIsShown) {
  std::filesystem::create_directories("help");
  // Gives the help command a page to open; the path is relative to the working directory.
  std::ofstream("help/zov_avor.htm") << "<html></html>";
  WriteProfile("ViewStartDialog=1\r\n");  // no base file: a first run
  CMainDlg dlg;
  dlg.OnInitDialog();
  EXPECT_TRUE(dlg.logic.firstRun);
  // Checked before any show(), so the page was opened by OnInitDialog itself.
  ASSERT_EQ(urls_.urls.size(), 1u);
  EXPECT_TRUE(urls_.urls[0].isLocalFile());
  EXPECT_TRUE(urls_.urls[0].path().endsWith("/help/zov_avor.htm"));
  EXPECT_FALSE(dlg.isVisible());
  dlg.done(QDialog::Rejected);
}

// The check item shows the profile's option and turns it over, in the
// settings that reach the profile at exit and in the brain.
TEST_F(MainDlgTest, WordFormsItemShowsAndTogglesTheOption) {
  for (const bool on : {false, true}) {
    SCOPED_TRACE(on);
    // The off case leaves the key out altogether, so it also covers the default.
    WriteProfile(std::string(kQuietProfile) + (on ? "WordForms=1\r\n" : ""));
    CMainDlg dlg;
    dlg.OnInitDialog();
    QAction* item = dlg.CommandAction(CMainDlg::kCmdWordForms);
    EXPECT_TRUE(item->isCheckable());
    EXPECT_EQ(item->isChecked(), on);
    // One trigger has to change three places together: the item's tick, the setting and the brain.
    // Starting from on, they become unticked, 0 and false.
    item->trigger();
    EXPECT_EQ(item->isChecked(), !on);
    EXPECT_EQ(dlg.logic.settings.WordForms, on ? 0 : 1);
    EXPECT_EQ(dlg.logic.brain.WordFormsOn(), !on);
    dlg.done(QDialog::Rejected);
  }
}

TEST_F(MainDlgTest, StartDialogRunsOnItsOwnBeforeTheWindow) {
  // Without ViewStartDialog=1 the start dialog is shown.
  WriteProfile("BaseFile=zodOrad.rb\r\nUserName=Vasya\r\n");
  CMainDlg dlg;
  std::string seen;
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || modal == &dlg) return;
    // Assigned afresh and then extended, so a second tick over the same dialog does not pile up
    // text.
    seen = modal->metaObject()->className();
    seen += dlg.isVisible() ? " over the window" : " alone";
    static_cast<QDialog*>(modal)->reject();
  });
  // OnInitDialog does not return while the start dialog is open, so the timer that rejects it must
  // be running already.
  closer.start(10);
  dlg.OnInitDialog();
  EXPECT_EQ(seen, "CStartDlg alone");
  // Rejecting the dialog keeps the name that came from the profile.
  EXPECT_EQ(dlg.logic.brain.userName, "Vasya");
  dlg.done(QDialog::Rejected);
}

TEST_F(MainDlgTest, BoxesFollowTheClientSizeAndMoveWithoutOverlapping) {
  auto dlg = Start();
  // The height the window needs beyond the chat view; adding it to a wanted client height gives
  // the size to pass to resize.
  const int menu = dlg->height() - dlg->chatView()->height();
  MoveRecorder moves;
  dlg->replyBox->installEventFilter(&moves);
  dlg->inputBox->installEventFilter(&moves);
  struct Case {
    int w, h;
    const char* order;
  };
  // The order keeps the boxes apart on the way. From height 400 to 450 the reply box goes from 334
  // to 384; moved first, it would cover the input box still at 368 to 398.
  const Case cases[] = {
      {600, 500, "inputEdit replyEdit "},  // growing: input box first
      {300, 400, "replyEdit inputEdit "},  // shrinking: reply box first
      {300, 450, "inputEdit replyEdit "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    moves.order.clear();
    dlg->resize(c.w, c.h + menu);
    QCoreApplication::processEvents();
    EXPECT_EQ(dlg->chatView()->size(), QSize(c.w, c.h));
    // Both boxes are 30 high and tied to the bottom edge: tops at h - 66 and h - 32 leave a gap of
    // 4 between them and 2 below.
    EXPECT_EQ(dlg->replyBox->geometry(), QRect(2, c.h - 66, c.w - 4, 30));
    EXPECT_EQ(dlg->inputBox->geometry(), QRect(2, c.h - 32, c.w - 4, 30));
    EXPECT_EQ(moves.order, c.order);
  }
  dlg->replyBox->removeEventFilter(&moves);
  dlg->inputBox->removeEventFilter(&moves);

  // The window cannot be made smaller than the layout needs, and a smaller
  // reported size (a minimised window's) is laid out as 209 x 316.
  dlg->resize(50, 50);
  QCoreApplication::processEvents();
  EXPECT_GE(dlg->chatView()->width(), 209);
  EXPECT_GE(dlg->chatView()->height(), 316);
  // Called directly, since a real resize stops at the minimum. With 209 x 316 the tops come to 316
  // - 66 = 250 and 316 - 32 = 284, and the width to 209 - 4 = 205.
  dlg->OnSize(0, 0);
  EXPECT_EQ(dlg->replyBox->geometry(), QRect(2, 250, 205, 30));
  EXPECT_EQ(dlg->inputBox->geometry(), QRect(2, 284, 205, 30));
  // The remembered size is the one laid out, not the reported 0 x 0.
  EXPECT_EQ(dlg->lastClientWidth, 209);
  EXPECT_EQ(dlg->lastClientHeight, 316);
  dlg->done(QDialog::Rejected);
}

TEST_F(MainDlgTest, EnterInTheInputBoxRunsATurn) {
  auto dlg = Start(std::string(kQuietProfile) + "UserName=Vasya\r\n");
  PaintCounter counter(dlg->chatView());
  const int before = dlg->logic.brain.board.lineCount;
  Type(*dlg, QString::fromUtf8("привет"));
  const CChatBoard& board = dlg->logic.brain.board;
  // A turn adds two lines, the user's and then the bot's; the later indexes rest on this.
  ASSERT_EQ(board.lineCount, before + 2);
  // The typed "привет" enters the chat with a capital letter and a full stop.
  EXPECT_EQ(U(board.lines[before].text), "Vasya: Привет.");
  EXPECT_EQ(board.lines[before + 1].kind, LineKind::Bot);
  EXPECT_EQ(dlg->replyBox->toPlainText().toStdString(),
            U(board.lines[before + 1].text));
  EXPECT_TRUE(dlg->inputBox->toPlainText().isEmpty());
  EXPECT_GE(counter.paints, 1);

  // Enter in the reply box runs the turn on the input box's text.
  QTest::keyClicks(dlg->inputBox, "ab");
  QTest::keyClick(dlg->replyBox, Qt::Key_Enter);
  EXPECT_EQ(board.lineCount, before + 4);
  // rfind with position 0 can match at the start alone, so this is a prefix test that leaves the
  // rest of the line open.
  EXPECT_EQ(U(board.lines[before + 2].text).rfind("Vasya: Ab", 0), 0u);
  dlg->done(QDialog::Rejected);
}

TEST_F(MainDlgTest, OnlyCtrlEnterBreaksTheLineAnyOtherEnterRunsTheTurn) {
  struct Case {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    bool turn;
  };
  // Both Enter keys are covered, the keypad one with its own modifier, to show that Ctrl decides
  // and not the key.
  const Case cases[] = {
      {Qt::Key_Return, Qt::ShiftModifier, true},
      {Qt::Key_Enter, Qt::ShiftModifier | Qt::KeypadModifier, true},
      {Qt::Key_Return, Qt::AltModifier, true},
      {Qt::Key_Return, Qt::ControlModifier, false},
      {Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier, false},
  };
  auto dlg = Start(std::string(kQuietProfile) + "UserName=Vasya\r\n");
  const CChatBoard& board = dlg->logic.brain.board;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.key << " " << c.modifiers);
    // A Ctrl+Enter case leaves "ab" and a line break behind, which would otherwise run into the
    // next case's text.
    dlg->inputBox->clear();
    QTest::keyClicks(dlg->inputBox, "ab");
    const int before = board.lineCount;
    QTest::keyClick(dlg->inputBox, c.key, c.modifiers);
    if (c.turn) {
      ASSERT_EQ(board.lineCount, before + 2);
      EXPECT_EQ(U(board.lines[before].text), "Vasya: Ab.");
      EXPECT_TRUE(dlg->inputBox->toPlainText().isEmpty());
    } else {
      EXPECT_EQ(board.lineCount, before);
      EXPECT_EQ(dlg->inputBox->toPlainText(), "ab\n");
    }
  }
  // Ctrl+Enter in the read-only reply box neither types nor runs a turn.
  const int before = board.lineCount;
  QTest::keyClick(dlg->replyBox, Qt::Key_Return, Qt::ControlModifier);
  EXPECT_EQ(board.lineCount, before);
  dlg->done(QDialog::Rejected);
}

TEST_F(MainDlgTest, InputBoxHoldsAtMost1024Characters) {
  auto dlg = Start();
  dlg->inputBox->insertPlainText(QString(1100, QChar('a')));
  EXPECT_EQ(dlg->inputBox->toPlainText().size(), 1024);
  // A paste into the middle of a long text.
  dlg->inputBox->setPlainText(QString(1000, QChar('a')));
  QTextCursor cursor = dlg->inputBox->textCursor();
  cursor.setPosition(10);
  dlg->inputBox->setTextCursor(cursor);
  // 1000 + 50 is 26 over the limit. The count of 50 below shows that the pasted text stays whole
  // and the excess comes off the old text.
  dlg->inputBox->insertPlainText(QString(50, QChar('b')));
  EXPECT_EQ(dlg->inputBox->toPlainText().size(), 1024);
  EXPECT_EQ(dlg->inputBox->toPlainText().count(QChar('b')), 50);
  dlg->done(QDialog::Rejected);
}

TEST_F(MainDlgTest, PressTogglesACellAndRedrawsIt) {
  auto dlg = Start();
  PaintCounter counter(dlg->chatView());
  const QPoint cell = Cell(*dlg, 4, 7);
  Click(*dlg, cell);
  EXPECT_EQ(CellAt(*dlg, 4, 7), 1);
  // An exact count: the press redraws once and the release adds no paint of its own.
  EXPECT_EQ(counter.paints, 1);
  EXPECT_EQ(dlg->chatView()->grab().toImage().pixelColor(cell),
            QColor(152, 152, 152));
  counter.paints = 0;  // the grab painted too
  Click(*dlg, cell);
  EXPECT_EQ(CellAt(*dlg, 4, 7), 0);
  EXPECT_EQ(counter.paints, 1);

  // Outside the grid and the side column: nothing, and no redraw.
  Click(*dlg, QPoint(1, 1));
  // Offset 3 + 4 = 7 is the last of the cell's 8 pixels, which belongs to no cell.
  Click(*dlg, QPoint(cell.x() + 4, cell.y()));  // the gap between cells
  EXPECT_EQ(counter.paints, 1);

  // A double click toggles twice: the cell is as it was, drawn twice more.
  DoubleClick(*dlg, cell);
  // The second press arrives as a double-click event and must count as a press too: 0 to 1 and
  // back to 0, with two more paints on top of the 1 so far.
  EXPECT_EQ(CellAt(*dlg, 4, 7), 0);
  EXPECT_EQ(counter.paints, 3);
  dlg->done(QDialog::Rejected);
}

TEST_F(MainDlgTest, ChevronsStepTheGalleryOncePerPressAndTwicePerDoubleClick) {
  auto dlg = Start();
  CBrain& brain = dlg->logic.brain;
  for (int i = 0; i < 4; ++i) {
    CPhraseRecord record;
    record.phrase = "Q" + std::to_string(i) + ".";
    // Whole pictures, so each step shows exactly one of them.
    CString picture(CChatBoard::kCellCount, '0');
    // Lights a different cell per record, at 0, 7, 14 and 21, so the four pictures cannot be
    // mistaken for one another.
    picture[static_cast<size_t>(i) * 7] = '1';
    record.picture = picture;
    brain.AppendRecord(record);
  }
  // The records went straight into the brain, so the index is rebuilt before the gallery is
  // stepped through.
  brain.RebuildPictureIndex();
  // Copied after the index is built and before the first click, so both brains start at the same
  // place. Stepping the copy by direct calls gives the expected picture for the clicks.
  CBrain reference = brain;

  Click(*dlg, Button(*dlg, kHitNextPicture));
  reference.NextPicture();
  EXPECT_EQ(brain.board.cells, reference.board.cells);

  DoubleClick(*dlg, Button(*dlg, kHitNextPicture));
  reference.NextPicture();
  reference.NextPicture();
  EXPECT_EQ(brain.board.cells, reference.board.cells);

  // By now the gallery is three steps on; the double click brings it two back, one step from the
  // start.
  DoubleClick(*dlg, Button(*dlg, kHitPreviousPicture));
  reference.PreviousPicture();
  reference.PreviousPicture();
  EXPECT_EQ(brain.board.cells, reference.board.cells);
  EXPECT_TRUE(urls_.urls.empty());
  dlg->done(QDialog::Rejected);
}

TEST_F(MainDlgTest, SideButtonsOpenTheirLinksOncePerDoubleClick) {
  // The site and mail addresses come from the profile's [Links] section, while the third link is
  // set on the window's logic below.
  auto dlg = Start(std::string(kQuietProfile) +
                   "[Links]\r\nWebSite=http://site.example.org/\r\n"
                   "AuthorMail=me@example.org\r\n");
  dlg->logic.link = "www.example.net";
  // Brings the new link to the board before its button is clicked.
  dlg->RedrawChatView();
  struct Case {
    int code;
    const char* url;
  };
  const Case cases[] = {
      {kHitWebSite, "http://site.example.org/"},
      {kHitMail, "mailto:me@example.org"},
      {kHitLink, "http://www.example.net"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    urls_.urls.clear();
    // A double click holds two presses, yet one address must open; for cells and chevrons the
    // second press does count.
    DoubleClick(*dlg, Button(*dlg, c.code));
    ASSERT_EQ(urls_.urls.size(), 1u);
    EXPECT_EQ(urls_.urls[0].toString().toStdString(), c.url);
  }
  // A link whose host is not what it seems shows the host that opens.
  urls_.urls.clear();
  // In a web address the part before "@" is user information and the host follows it, so both the
  // text shown and the address opened are reduced to that host.
  dlg->logic.link = "www.evil.example@attacker.example";
  dlg->RedrawChatView();
  EXPECT_EQ(dlg->logic.brain.board.linkText, "http://attacker.example");
  Click(*dlg, Button(*dlg, kHitLink));
  ASSERT_EQ(urls_.urls.size(), 1u);
  EXPECT_EQ(urls_.urls[0].toString().toStdString(), "http://attacker.example");

  // A link that is not a web or mail address is never handed on.
  urls_.urls.clear();
  // Changed without a redraw, so the click meets the button as last drawn and the address has to
  // be judged at the click itself.
  dlg->logic.link = "/usr/bin/xterm";
  Click(*dlg, Button(*dlg, kHitLink));
  EXPECT_TRUE(urls_.urls.empty());
  dlg->done(QDialog::Rejected);
}

TEST_F(MainDlgTest, RightDoubleClickClearsThePad) {
  auto dlg = Start();
  // Sets the whole grid, so the empty text below means that the double click cleared the cells.
  dlg->logic.brain.board.cells.fill(1);
  DoubleClick(*dlg, QPoint(5, 5), Qt::RightButton);
  EXPECT_EQ(dlg->logic.brain.board.GridToText(), "");
  dlg->done(QDialog::Rejected);
}

TEST_F(MainDlgTest, MovingWithShiftOrAButtonPaintsEachCellOnce) {
  auto dlg = Start();
  auto move = [&](QPoint p, Qt::MouseButtons buttons,
                  Qt::KeyboardModifiers keys) {
    // A move is caused by no button, hence NoButton; the buttons held during it go in the separate
    // mask.
    Mouse(*dlg, QEvent::MouseMove, p, Qt::NoButton, buttons, keys);
  };
  move(Cell(*dlg, 0, 0), Qt::NoButton, Qt::NoModifier);
  EXPECT_EQ(CellAt(*dlg, 0, 0), 0);  // no key held: nothing

  move(Cell(*dlg, 0, 0), Qt::NoButton, Qt::ShiftModifier);
  // One pixel further within the same cell. If the cell were toggled again here, it would end at 0
  // and the loop below would catch it.
  move(Cell(*dlg, 0, 0) + QPoint(1, 1), Qt::NoButton, Qt::ShiftModifier);
  move(Cell(*dlg, 1, 0), Qt::NoButton, Qt::ShiftModifier);
  // Ctrl paints as well as Shift, and the right button as well as the left.
  move(Cell(*dlg, 2, 0), Qt::NoButton, Qt::ControlModifier);
  move(Cell(*dlg, 3, 0), Qt::RightButton, Qt::NoModifier);
  for (int c = 0; c < 4; ++c) EXPECT_EQ(CellAt(*dlg, c, 0), 1) << c;

  // Across the side column: redrawn, but nothing opened.
  move(Button(*dlg, kHitWebSite), Qt::LeftButton, Qt::NoModifier);
  EXPECT_TRUE(urls_.urls.empty());
  dlg->done(QDialog::Rejected);
}

TEST_F(MainDlgTest, EveryWayOfClosingRunsTheExitStepsOnce) {
  struct Case {
    const char* name;
    std::function<void(CMainDlg&)> close;
    int result;
    // The exit command and the timer take the input box's text into logic.inputText before
    // closing; escape and the close box leave it empty.
    bool pulled;  // control data read back before closing
  };
  const Case cases[] = {
      {"exit command",
       [](CMainDlg& d) {
         d.CommandAction(CMainDlg::kCmdExit)->trigger();
       },
       QDialog::Accepted, true},
      {"close timer",
       [](CMainDlg& d) {
         d.StartCloseTimer();
         EXPECT_TRUE(d.closeTimer().isActive());
         EXPECT_TRUE(d.closeTimer().isSingleShot());
         EXPECT_EQ(d.closeTimer().interval(), 3000);
         // Restarting with 30 ms runs the same timeout path without waiting for the 3000 ms just
         // checked.
         d.closeTimer().start(30);  // the same timer, sooner
         EXPECT_TRUE(QTest::qWaitFor([&] { return !d.isVisible(); }, 2000));
       },
       QDialog::Accepted, true},
      {"escape",
       [](CMainDlg& d) { QTest::keyClick(d.inputBox, Qt::Key_Escape); },
       QDialog::Rejected, false},
      {"close box", [](CMainDlg& d) { d.close(); }, QDialog::Rejected, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path log = dataDir() / "chat.txt";
    // The cases share one data folder, so the previous case's log is removed to keep its lines out
    // of this one.
    std::filesystem::remove(log);
    auto dlg = Start(std::string(kQuietProfile) +
                     "SaveChat=1\r\nChatFile=chat.txt\r\nUserName=Vasya\r\n");
    Type(*dlg, QString::fromUtf8("привет"));
    // Text left in the box without Enter: afterwards it tells whether the closing path read the
    // controls back.
    dlg->inputBox->setPlainText("unsent");
    c.close(*dlg);
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(dlg->result(), c.result);
    EXPECT_TRUE(dlg->exitStepsRan());
    EXPECT_EQ(dlg->logic.inputText, c.pulled ? "unsent" : "");

    const std::string written = ReadFile(log);
    EXPECT_NE(written.find(W("Vasya: Привет.") + "\r\n"), std::string::npos);
    // Further attempts to close an already closed window; the log must stay as it is, with no
    // second copy of the chat.
    dlg->DestroyWindow();
    dlg->done(QDialog::Accepted);
    EXPECT_EQ(ReadFile(log), written);  // once only
    EXPECT_NE(ReadFile(profile()).find("SaveChat=1"), std::string::npos);
  }
}

// The desktop session ending saves what was learned at once, the chat log
// only at the exit; a signal's exit steps are the ordinary ones, once.
TEST_F(MainDlgTest, SessionEndAndExitSignalSaveWhatWasLearned) {
  const std::filesystem::path log = dataDir() / "chat.txt";
  const std::filesystem::path base = dataDir() / "zodOrad.rb";
  auto dlg = Start(std::string(kQuietProfile) +
                   "SaveChat=1\r\nChatFile=chat.txt\r\nSaveBase=1\r\n"
                   "UserName=Vasya\r\n");
  Type(*dlg, QString::fromUtf8("привет"));
  // Two turns leave one record in the base, the one expected on disk after the session ends.
  Type(*dlg, QString::fromUtf8("здравствуй"));

  dlg->OnSessionEnding();
  // Read into a fresh brain, so the check sees what reached the disk and not what the window holds
  // in memory.
  CBrain saved;
  ASSERT_TRUE(LoadFromFile(saved, base.string()));
  EXPECT_EQ(saved.recordCount, 1);
  EXPECT_FALSE(std::filesystem::exists(log));
  // Saving at the session's end does not count as the exit steps, so they can still run below and
  // write the log.
  EXPECT_FALSE(dlg->exitStepsRan());
  EXPECT_NE(ReadFile(profile()).find("UserName=Vasya"), std::string::npos);

  dlg->RunExitStepsForSignal();
  EXPECT_TRUE(dlg->exitStepsRan());
  const std::string written = ReadFile(log);
  EXPECT_NE(written.find(W("Vasya: Привет.") + "\r\n"), std::string::npos);
  // A repeated signal and then DestroyWindow must leave the log untouched.
  dlg->RunExitStepsForSignal();
  dlg->DestroyWindow();
  EXPECT_EQ(ReadFile(log), written);
}

// "Восстановить предыдущую базу..." names the newest backup by its time and
// record count and asks; only a yes puts it back and loads it.
TEST_F(MainDlgTest, RestoreAsksWithTheBackupsTimeAndCountThenLoadsIt) {
  const std::filesystem::path base = dataDir() / "zodOrad.rb";
  const std::filesystem::path backup = dataDir() / "zodOrad.rb.1";
  for (const QMessageBox::StandardButton answer :
       {QMessageBox::No, QMessageBox::Yes}) {
    SCOPED_TRACE(answer == QMessageBox::Yes ? "yes" : "no");
    // Written anew in both passes: the base gets 2 records and the backup 1, so the record count
    // alone tells which of them is loaded.
    CBrain now;
    now.AppendRecord({"|a", "", "", "", "", "|x"});
    now.AppendRecord({"|b", "", "", "", "", "|y"});
    SaveToFile(now, base.string());
    CBrain older;
    older.AppendRecord({"|old", "", "", "", "", "|z"});
    SaveToFile(older, backup.string());
    const std::time_t when = 1700000000;
    const timespec times[2] = {{when, 0}, {when, 0}};
    // Has to follow the save, since writing the file sets its time to now. The fixed time makes
    // the text in the question predictable.
    ASSERT_EQ(::utimensat(AT_FDCWD, backup.c_str(), times, 0), 0);
    std::tm local{};
    // The question shows local time, so the expected text is worked out in the machine's own time
    // zone.
    localtime_r(&when, &local);
    char shown[32];
    std::strftime(shown, sizeof shown, "%d.%m.%y %H:%M", &local);

    auto dlg = Start();
    ASSERT_EQ(dlg->logic.brain.recordCount, 2);
    QString asked;
    QTimer answerer;
    QObject::connect(&answerer, &QTimer::timeout, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr) return;
      asked = box->text();
      box->button(answer)->click();
    });
    // trigger() returns once the question has been answered, so the timer that clicks the button
    // must run first.
    answerer.start(10);
    dlg->CommandAction(CMainDlg::kCmdRestoreBase)->trigger();
    answerer.stop();

    EXPECT_TRUE(asked.contains(QString::fromLatin1(shown)))
        << asked.toStdString();
    EXPECT_TRUE(asked.contains(QString::fromUtf8("фраз и выражений: 1")))
        << asked.toStdString();
    const bool yes = answer == QMessageBox::Yes;
    EXPECT_EQ(dlg->logic.brain.recordCount, yes ? 1 : 2);
    CBrain onDisk;
    ASSERT_TRUE(LoadFromFile(onDisk, base.string()));
    // The file has to agree with the memory: after yes both hold 1 record, after no both still
    // hold 2.
    EXPECT_EQ(onDisk.recordCount, yes ? 1 : 2);
    const CChatBoard& board = dlg->logic.brain.board;
    EXPECT_EQ(U(board.lines[board.lineCount - 1].text),
              yes ? "[Известно фраз и выражений: 1]"
                  : "[Известно фраз и выражений: 2]");
    dlg->done(QDialog::Rejected);
    // Leaves no backup behind for the part after the loop, which needs there to be none.
    std::filesystem::remove(backup);
  }

  // No backup: a box says so, and nothing changes.
  auto dlg = Start();
  const int lines = dlg->logic.brain.board.lineCount;
  BoxCloser boxes;
  dlg->CommandAction(CMainDlg::kCmdRestoreBase)->trigger();
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].icon, QMessageBox::Information);
  EXPECT_TRUE(boxes.boxes[0].text.startsWith(
      QString::fromUtf8("Нет резервной копии базы знаний")));
  EXPECT_EQ(dlg->logic.brain.board.lineCount, lines);
  dlg->done(QDialog::Rejected);
}

TEST_F(MainDlgTest, CloseTimerWaitsForADialogOpenOverTheWindow) {
  // The close timer fires while a dialog is open over the window: the
  // window stays on the screen under it, and closes, saving what the dialog
  // changed, once the dialog has ended.
  struct Case {
    int command;
    bool confirm;  // the settings dialog: rename the user and confirm
  };
  const Case cases[] = {
      {CMainDlg::kCmdAbout, false},
      {CMainDlg::kCmdProperties, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    WriteProfile(std::string(kQuietProfile) + "UserName=Vasya\r\n");
    CMainDlg dlg;
    QWidget* dialog = nullptr;
    bool visibleUnderIt = false;
    bool savedWhileOpen = false;
    // Fires once exec is running. The close timer starts first with 20 ms, then the command opens
    // its dialog, in whose event loop the timer runs out.
    QTimer::singleShot(50, &dlg, [&] {
      dlg.closeTimer().start(20);
      dlg.CommandAction(c.command)->trigger();
    });
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      QWidget* modal = QApplication::activeModalWidget();
      // The last condition makes the timer take the dialog once; otherwise each tick would
      // schedule another answer.
      if (modal == nullptr || modal == &dlg || dialog != nullptr) return;
      dialog = modal;
      // Long after the timer's tick, the window is still there.
      QTimer::singleShot(300, modal, [&, modal] {
        // An inactive timer together with a visible window shows that the tick has come and the
        // closing was held back.
        visibleUnderIt = dlg.isVisible() && !dlg.closeTimer().isActive();
        savedWhileOpen = dlg.exitStepsRan();
        if (auto* settings = qobject_cast<CSettingsDlg*>(modal)) {
          settings->findChild<QLineEdit*>("userNameEdit")->setText("Petya");
          settings->OnOK();
        } else {
          static_cast<QDialog*>(modal)->reject();
        }
      });
    });
    poll.start(10);
    // Accepted is the close timer's result, so the put-off closing still ends the window the
    // ordinary way.
    EXPECT_EQ(dlg.exec(), QDialog::Accepted);
    EXPECT_NE(dialog, nullptr);
    EXPECT_TRUE(visibleUnderIt);
    EXPECT_FALSE(savedWhileOpen);
    EXPECT_TRUE(dlg.exitStepsRan());
    EXPECT_FALSE(dlg.isVisible());
    // For the settings case the new name in the profile shows that the exit steps ran after the
    // dialog was confirmed.
    EXPECT_NE(ReadFile(profile()).find(c.confirm ? "UserName=Petya"
                                                 : "UserName=Vasya"),
              std::string::npos);
  }
}

TEST_F(MainDlgTest, FailedSaveShowsAStopBoxAndTheWindowRunsOn) {
  // A plain file where the base's path needs a folder makes creating the base fail with the
  // system's "not a directory" error.
  std::ofstream(dataDir() / "plain") << "not a folder";
  auto dlg = Start(
      "BaseFile=plain/base.rb\r\nViewStartDialog=1\r\nAutoUpdatePeriod=0\r\n"
      "SaveBase=1\r\n");
  CPhraseRecord record;
  record.phrase = W("Привет.");
  record.answers = W("Здравствуй!");
  // Gives the base a record to save.
  dlg->logic.brain.AppendRecord(record);

  BoxCloser boxes;
  dlg->CommandAction(CMainDlg::kCmdSaveBase)->trigger();
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].icon, QMessageBox::Critical);
  // All in Russian: what failed, the file, the system's reason, the button.
  const QString& text = boxes.boxes[0].text;
  EXPECT_TRUE(text.startsWith(QString::fromUtf8("Не удалось создать файл \"")))
      << text.toStdString();
  EXPECT_TRUE(text.contains("base.rb")) << text.toStdString();
  EXPECT_TRUE(text.endsWith(QString::fromUtf8(": Это не каталог")))
      << text.toStdString();
  EXPECT_EQ(boxes.boxes[0].buttons, QStringList{QString::fromUtf8("ОК")});
  EXPECT_TRUE(dlg->isVisible());

  // The window runs on: a turn still works.
  const int before = dlg->logic.brain.board.lineCount;
  Type(*dlg, QString::fromUtf8("привет"));
  EXPECT_EQ(dlg->logic.brain.board.lineCount, before + 2);

  // At exit the same failure is shown, and the window still closes.
  dlg->CommandAction(CMainDlg::kCmdExit)->trigger();
  // SaveBase=1 makes the exit save the base again, so the same failure brings a second box.
  ASSERT_EQ(boxes.boxes.size(), 2u);
  EXPECT_EQ(boxes.boxes[1].icon, QMessageBox::Critical);
  EXPECT_FALSE(dlg->isVisible());
  EXPECT_EQ(dlg->result(), QDialog::Accepted);
}

// Runs command while a timer answers the dialog it opens with answer.
void AnswerDialog(CMainDlg& dlg, int command,
                  const std::function<void(QDialog*)>& answer) {
  bool answered = false;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] {
    auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (modal == nullptr || modal == &dlg || answered) return;
    // Set before the answer runs, so a tick during a nested event loop does not answer twice.
    answered = true;
    answer(modal);
  });
  timer.start(10);
  // Returns after the dialog has closed, so no waiting loop is needed before the check.
  dlg.CommandAction(command)->trigger();
  EXPECT_TRUE(answered);
}

TEST_F(MainDlgTest, PropertiesReachTheDialogueMemoryOnlyOnOk) {
  auto dlg = Start(std::string(kQuietProfile) + "UserName=Vasya\r\n");
  auto rename = [](QDialog* modal, bool ok) {
    auto* settings = qobject_cast<CSettingsDlg*>(modal);
    // Leaves this lambda alone when another dialog has opened; the test itself goes on.
    ASSERT_NE(settings, nullptr);
    modal->findChild<QLineEdit*>("userNameEdit")->setText("Petya");
    if (ok) {
      settings->OnOK();
    } else {
      modal->reject();
    }
  };
  // Cancel goes first, while the name is still "Vasya"; a name that leaked through would show at
  // once in the settings or the brain.
  AnswerDialog(*dlg, CMainDlg::kCmdProperties,
               [&](QDialog* m) { rename(m, false); });
  EXPECT_EQ(dlg->logic.settings.UserName, "Vasya");
  EXPECT_EQ(dlg->logic.brain.userName, "Vasya");
  AnswerDialog(*dlg, CMainDlg::kCmdProperties,
               [&](QDialog* m) { rename(m, true); });
  EXPECT_EQ(dlg->logic.settings.UserName, "Petya");
  EXPECT_EQ(dlg->logic.brain.userName, "Petya");
  // Nothing reaches the profile before exit.
  EXPECT_EQ(ReadFile(profile()).find("Petya"), std::string::npos);
  dlg->done(QDialog::Rejected);
}

TEST_F(MainDlgTest, AboutBoxLeavesTheWindowAsItWas) {
  auto dlg = Start();
  const int lines = dlg->logic.brain.board.lineCount;
  AnswerDialog(*dlg, CMainDlg::kCmdAbout, [](QDialog* m) { m->reject(); });
  EXPECT_EQ(dlg->logic.brain.board.lineCount, lines);
  EXPECT_TRUE(dlg->isVisible());
  dlg->done(QDialog::Rejected);
}

TEST_F(MainDlgTest, HelpCommandOpensTheHelpPageEveryTime) {
  std::filesystem::create_directories("help");
  std::ofstream("help/zov_avor.htm") << "<html></html>";
  auto dlg = Start();
  dlg->CommandAction(CMainDlg::kCmdHelp)->trigger();
  dlg->CommandAction(CMainDlg::kCmdHelp)->trigger();
  ASSERT_EQ(urls_.urls.size(), 2u);
  EXPECT_TRUE(urls_.urls[1].path().endsWith("/help/zov_avor.htm"));
  // F1 as well, wherever the focus is in the window.
  dlg->activateWindow();
  // Shortcuts such as F1 are handled in the active window, so the test waits until this one is
  // active.
  ASSERT_TRUE(QTest::qWaitForWindowActive(dlg.get()));
  QTest::keyClick(dlg->inputBox, Qt::Key_F1);
  QTest::keyClick(dlg->chatView(), Qt::Key_F1);
  // Two commands and two F1 presses, one from the input box and one from the chat view, make four
  // openings.
  ASSERT_EQ(urls_.urls.size(), 4u);
  EXPECT_EQ(urls_.urls[3], urls_.urls[0]);
  dlg->done(QDialog::Rejected);
}

// The input box is the window's only tab stop: Tab, Shift+Tab and Ctrl+Tab
// leave the focus there and type nothing; a pasted TAB reaches the turn as
// a blank, like other control characters.
TEST_F(MainDlgTest, TabMovesNowhereAndTypesNothing) {
  auto dlg = Start(std::string(kQuietProfile) + "UserName=Vasya\r\n");
  dlg->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(dlg.get()));
  dlg->inputBox->setFocus();
  QTest::keyClicks(dlg->inputBox, "ab");
  for (const auto modifiers :
       {Qt::NoModifier, Qt::ShiftModifier, Qt::ControlModifier}) {
    SCOPED_TRACE(modifiers);
    QTest::keyClick(dlg->inputBox, Qt::Key_Tab, modifiers);
    // Qt reports Shift+Tab as the separate key Backtab, so both keys are tried with each modifier.
    QTest::keyClick(dlg->inputBox, Qt::Key_Backtab, modifiers);
    EXPECT_EQ(QApplication::focusWidget(), dlg->inputBox);
    EXPECT_EQ(dlg->inputBox->toPlainText(), "ab");
  }
  dlg->inputBox->clear();
  // Put in through the clipboard, since a pressed Tab types nothing; "a", TAB, "b" then becomes "A
  // b." in the chat.
  QGuiApplication::clipboard()->setText(QStringLiteral("a\tb"));
  dlg->inputBox->paste();
  const CChatBoard& board = dlg->logic.brain.board;
  const int before = board.lineCount;
  QTest::keyClick(dlg->inputBox, Qt::Key_Return);
  ASSERT_EQ(board.lineCount, before + 2);
  EXPECT_EQ(U(board.lines[before].text), "Vasya: A b.");
  dlg->done(QDialog::Rejected);
}

}  // namespace
