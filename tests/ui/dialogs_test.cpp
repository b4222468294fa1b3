// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

#include "settings/app_settings.h"
#include "tests/support/text.h"
#include "ui/about_dlg.h"
#include "ui/app_setup.h"
#include "ui/exchange_dlg.h"
#include "ui/fonts.h"
#include "ui/server_dlg.h"
#include "ui/settings_dlg.h"
#include "ui/start_dlg.h"

namespace {

// Drives the program's dialogs through their real widgets and checks what comes back in the
// settings record, how the controls fit, and which texts, colours and underlined letters they
// carry. Some tests call a dialog's handlers directly; others queue a lambda with WhenShown and
// then enter the blocking modal call, so the queueing has to come first. Child finds controls by
// object name, and Q builds the expected texts from UTF-8. SampleSettings gives a known starting
// record, and Fields makes two records comparable. The layout tests work in dialog units turned
// into pixels, with Occupied telling where a control really draws.
template <typename T>
T* Child(QWidget* dialog, const char* name) {
  // The lookup searches all descendants and matches both name and type, so null means either is
  // wrong. The check is EXPECT and not ASSERT because gtest's fatal checks cannot be used in a
  // function that returns a value.
  T* child = dialog->findChild<T*>(QString::fromLatin1(name));
  EXPECT_NE(child, nullptr) << name;
  return child;
}

QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

// Runs action on the modal dialog once its event loop is running.
void WhenShown(std::function<void(QWidget*)> action) {
  // A zero timer fires only from a running event loop, which the modal call that follows supplies.
  // The lambda copies action because WhenShown has returned by then. It fires once, so each modal
  // call needs its own WhenShown, and action has to end the dialog or the modal call never
  // returns.
  QTimer::singleShot(0, [action] {
    QWidget* dialog = QApplication::activeModalWidget();
    // A failed ASSERT leaves this lambda, not the test that queued it.
    ASSERT_NE(dialog, nullptr);
    action(dialog);
  });
}

// The values are picked so that a change shows: the three flags start at 1, so one click stores 0,
// and the period 2 lies in the middle of the slider's 1 to 3. The settings tests expect Context
// and FinalUpdate to come back untouched.
CAppSettings SampleSettings() {
  CAppSettings s;
  s.BaseFile = "zodOrad.rb";
  s.ChatFile = "varAzud.txt";
  s.UserName = W("Вася");
  s.Context = 7;
  s.SaveBase = 1;
  s.SaveChat = 1;
  s.ShowStartDialog = 1;
  s.FinalUpdate = 8800;
  s.AutoUpdatePeriod = 2;
  return s;
}

// The nine fields, for comparing whole records.
auto Fields(const CAppSettings& s) {
  // ExchangeHost is not in the tuple, so a test that cares about it has to compare it separately.
  return std::make_tuple(s.BaseFile, s.ChatFile, s.UserName, s.Context,
                         s.SaveBase, s.SaveChat, s.ShowStartDialog,
                         s.FinalUpdate, s.AutoUpdatePeriod);
}

// Period 0 means no updates: the box is unticked and the slider rests at 1, disabled. Any other
// value ticks the box, and the slider pulls it into 1 to 3, which OK then stores: 5 becomes 3 and
// -1 becomes 1. Ticking the box from period 0 stores the slider's 1; unticking it from period 2
// stores 0.
TEST(SettingsDlgTest, UpdatePeriodBoxAndSlider) {
  struct Case {
    int32_t period;
    bool boxTicked;
    int sliderAt;
    bool clickBox;  // toggle box 1049 before confirming
    int32_t stored;
  } cases[] = {
      {0, false, 1, false, 0}, {0, false, 1, true, 1},
      {2, true, 2, false, 2},  {2, true, 2, true, 0},
      {5, true, 3, false, 3},  {-1, true, 1, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "period " << c.period << ", click "
                                    << c.clickBox);
    CSettingsDlg dlg;
    dlg.m_settings = SampleSettings();
    dlg.m_settings.AutoUpdatePeriod = c.period;
    // The dialog is never shown here, so the test loads the controls itself. m_settings has to be
    // filled before this call, as the checks below read the controls straight after it.
    dlg.OnInitDialog();
    auto* box = Child<QCheckBox>(&dlg, "offerUpdatesCheck");
    auto* slider = Child<QSlider>(&dlg, "updatePeriodSlider");
    EXPECT_EQ(box->isChecked(), c.boxTicked);
    EXPECT_EQ(slider->isEnabled(), c.boxTicked);
    EXPECT_EQ(slider->value(), c.sliderAt);
    EXPECT_EQ(slider->minimum(), 1);
    EXPECT_EQ(slider->maximum(), 3);
    if (c.clickBox) {
      // click() acts as a user's click and emits clicked(), which setChecked() would not, so
      // handlers tied to either signal run.
      box->click();
      EXPECT_EQ(slider->isEnabled(), !c.boxTicked);
    }
    dlg.OnOK();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.m_settings.AutoUpdatePeriod, c.stored);
  }
}

// Starting from SaveChat 0 shows that the edit's state is set while loading the record, and not
// just when the box is clicked. The two clicks then cover both directions.
TEST(SettingsDlgTest, ChatLogEditFollowsItsBox) {
  CSettingsDlg dlg;
  dlg.m_settings = SampleSettings();
  dlg.m_settings.SaveChat = 0;
  dlg.OnInitDialog();
  auto* edit = Child<QLineEdit>(&dlg, "chatFileEdit");
  auto* box = Child<QCheckBox>(&dlg, "saveChatCheck");
  EXPECT_FALSE(box->isChecked());
  EXPECT_FALSE(edit->isEnabled());
  box->click();
  EXPECT_TRUE(edit->isEnabled());
  box->click();
  EXPECT_FALSE(edit->isEnabled());
}

TEST(SettingsDlgTest, EmptiedEditsGetTheirDefaultsWhenLeft) {
  struct Case {
    const char* edit;
    const char* filled;
  } cases[] = {
      {"baseFileEdit", "zodOrad.rb"},
      {"chatFileEdit", "varAzud.txt"},
      {"userNameEdit", "Идиот"},
  };
  CSettingsDlg dlg;
  dlg.m_settings = SampleSettings();
  // Both names differ from the defaults expected later, so a field that merely got its earlier
  // text back would fail the test.
  dlg.m_settings.BaseFile = "mine.rb";
  dlg.m_settings.ChatFile = "log.txt";
  dlg.OnInitDialog();
  dlg.show();
  dlg.activateWindow();
  // A widget has keyboard focus only while its window is active, and activation is up to the
  // window system, so the test must wait for it before it moves focus around.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
  auto* elsewhere = Child<QCheckBox>(&dlg, "askNameCheck");
  for (const Case& c : cases) {
    auto* edit = Child<QLineEdit>(&dlg, c.edit);
    edit->setFocus();
    ASSERT_TRUE(edit->hasFocus()) << c.edit;
    edit->clear();
    // Moving the focus to another control is what sends the edit its focus-out, and that is the
    // moment the default is filled in.
    elsewhere->setFocus();
    EXPECT_EQ(edit->text(), Q(c.filled)) << c.edit;
  }
  // OnOK has not been called, so these checks show that filling in a default updates the dialog's
  // members as well as the visible text.
  EXPECT_EQ(dlg.m_strBaseFile, "zodOrad.rb");
  EXPECT_EQ(dlg.m_strChatFile, "varAzud.txt");
  EXPECT_EQ(U(dlg.m_strUserName), "Идиот");

  // A context menu opening over an emptied field is not leaving it: a
  // paste from that menu must land in an empty field.
  auto* base = Child<QLineEdit>(&dlg, "baseFileEdit");
  base->setFocus();
  base->clear();
  // The event is sent by hand, so the field keeps the real focus. That is why
  // elsewhere->setFocus() below still causes an ordinary focus-out, which does fill in the
  // default.
  QFocusEvent toMenu(QEvent::FocusOut, Qt::PopupFocusReason);
  QApplication::sendEvent(base, &toMenu);
  EXPECT_EQ(base->text(), QString());
  elsewhere->setFocus();
  EXPECT_EQ(base->text(), Q("zodOrad.rb"));

  // A field left with text keeps it.
  auto* name = Child<QLineEdit>(&dlg, "userNameEdit");
  name->setFocus();
  name->setText(Q("Петя"));
  elsewhere->setFocus();
  EXPECT_EQ(name->text(), Q("Петя"));
}

TEST(SettingsDlgTest, OkCopiesEveryControlBackAndPassesTheRestThrough) {
  CAppSettings settings = SampleSettings();
  // No control is touched for this field; it has to come through the dialog unchanged, like
  // Context and FinalUpdate.
  settings.ExchangeHost = "127.0.0.1:2121";
  WhenShown([](QWidget* dlg) {
    Child<QLineEdit>(dlg, "baseFileEdit")->setText(Q("базы/другая.rb"));
    Child<QLineEdit>(dlg, "chatFileEdit")->setText(Q("беседы.txt"));
    Child<QLineEdit>(dlg, "userNameEdit")->setText(Q("Ёжик"));
    Child<QCheckBox>(dlg, "saveBaseCheck")->click();
    Child<QCheckBox>(dlg, "saveChatCheck")->click();
    Child<QCheckBox>(dlg, "askNameCheck")->click();
    Child<QSlider>(dlg, "updatePeriodSlider")->setValue(3);
    // Return in a line edit goes on to the dialog's default button, so this confirms by keyboard.
    // It stands last because it ends the modal loop.
    QTest::keyClick(Child<QLineEdit>(dlg, "userNameEdit"), Qt::Key_Return);
  });
  ASSERT_TRUE(RunSettingsDialog(nullptr, settings));
  EXPECT_EQ(U(settings.BaseFile), "базы/другая.rb");
  EXPECT_EQ(U(settings.ChatFile), "беседы.txt");
  EXPECT_EQ(U(settings.UserName), "Ёжик");
  EXPECT_EQ(settings.SaveBase, 0);
  EXPECT_EQ(settings.SaveChat, 0);
  EXPECT_EQ(settings.ShowStartDialog, 0);
  EXPECT_EQ(settings.AutoUpdatePeriod, 3);
  EXPECT_EQ(settings.Context, 7);
  EXPECT_EQ(settings.FinalUpdate, 8800);
  EXPECT_EQ(settings.ExchangeHost, "127.0.0.1:2121");
}

TEST(SettingsDlgTest, CancelChangesNothingEvenAfterEdits) {
  const CAppSettings original = SampleSettings();
  for (bool byEscape : {false, true}) {
    // Each way of cancelling starts from a fresh copy, so a change leaked by the first pass cannot
    // hide or cause a failure in the second.
    CAppSettings settings = original;
    WhenShown([byEscape](QWidget* dlg) {
      Child<QLineEdit>(dlg, "userNameEdit")->setText(Q("Другой"));
      // The emptied field is the delicate case: a default may be filled in when it loses the
      // focus, and even that must not reach the caller's record after a cancel.
      Child<QLineEdit>(dlg, "baseFileEdit")->clear();
      Child<QCheckBox>(dlg, "offerUpdatesCheck")->click();
      if (byEscape) {
        QTest::keyClick(dlg, Qt::Key_Escape);
      } else {
        Child<QPushButton>(dlg, "cancelButton")->click();
      }
    });
    EXPECT_FALSE(RunSettingsDialog(nullptr, settings)) << byEscape;
    EXPECT_EQ(Fields(settings), Fields(original)) << byEscape;
  }
}

TEST(SettingsDlgTest, CaptionAndButtons) {
  CSettingsDlg dlg;
  EXPECT_EQ(dlg.windowTitle(), Q("Настройка"));
  auto* ok = Child<QPushButton>(&dlg, "okButton");
  EXPECT_EQ(ok->text(), Q("o&k"));
  // Being the default button is what lets Return in an edit confirm the dialog.
  EXPECT_TRUE(ok->isDefault());
  EXPECT_EQ(Child<QPushButton>(&dlg, "cancelButton")->text(), Q("&Отмена"));
}

// Return and Enter both take the edit and the box; Escape drops both, so typing a new name and
// unticking still leaves the old name and 1. An empty name is stored as empty here, whereas the
// settings dialog puts a default into an emptied name field when it is left.
TEST(StartDlgTest, EnterTakesTheControlsAndEscapeKeepsTheMembers) {
  struct Case {
    const char* typed;  // nullptr: leave the edit as it is
    bool untick;
    Qt::Key key;
    const char* name;
    int32_t show;
  } cases[] = {
      {"Петя", false, Qt::Key_Return, "Петя", 1},
      {"Петя", true, Qt::Key_Enter, "Петя", 0},
      {"", false, Qt::Key_Return, "", 1},
      {"Петя", true, Qt::Key_Escape, "Вася", 1},
      {nullptr, false, Qt::Key_Return, "Вася", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.typed ? c.typed : "-") << ' '
                                    << c.untick << ' ' << c.key);
    CAppSettings settings = SampleSettings();
    settings.ShowStartDialog = 1;
    // Capturing c by reference works because RunStartDialog blocks until the lambda has closed the
    // dialog, which is still within this iteration.
    WhenShown([&c](QWidget* dlg) {
      auto* edit = Child<QLineEdit>(dlg, "nameEdit");
      auto* box = Child<QCheckBox>(dlg, "showAtStartCheck");
      EXPECT_EQ(edit->text(), Q("Вася"));
      EXPECT_TRUE(box->isChecked());
      if (c.typed) edit->setText(Q(c.typed));
      if (c.untick) box->click();
      QTest::keyClick(edit, c.key);
    });
    RunStartDialog(nullptr, settings);
    EXPECT_EQ(U(settings.UserName), c.name);
    EXPECT_EQ(settings.ShowStartDialog, c.show);
    EXPECT_EQ(settings.BaseFile, "zodOrad.rb");
  }
}

// A pasted name keeps no line break or other control byte: it becomes the
// author of taught records, whose base fields such bytes mark.
TEST(DialogsTest, PastedControlCharactersInEditsBecomeBlanks) {
  CAppSettings settings = SampleSettings();
  WhenShown([](QWidget* dlg) {
    auto* edit = Child<QLineEdit>(dlg, "nameEdit");
    edit->setText(Q("Петя\n"));
    QTest::keyClick(edit, Qt::Key_Return);
  });
  RunStartDialog(nullptr, settings);
  EXPECT_EQ(U(settings.UserName), "Петя ");

  WhenShown([](QWidget* dlg) {
    // Each control character becomes one blank, with no merging or trimming: the tab gives one
    // inside the name, \x01 and \n give two at its end, and the \r\n in the base file name gives
    // two, not one.
    Child<QLineEdit>(dlg, "userNameEdit")->setText(Q("Ва\tся\x01\n"));
    Child<QLineEdit>(dlg, "baseFileEdit")->setText(Q("моя\r\n.rb"));
    QTest::keyClick(Child<QLineEdit>(dlg, "userNameEdit"), Qt::Key_Return);
  });
  ASSERT_TRUE(RunSettingsDialog(nullptr, settings));
  EXPECT_EQ(U(settings.UserName), "Ва ся  ");
  EXPECT_EQ(U(settings.BaseFile), "моя  .rb");
}

// The dialog is never shown or executed, so the frameless flag and the modality have to be set by
// its constructor.
TEST(StartDlgTest, FramelessModalWithItsTexts) {
  CStartDlg dlg;
  EXPECT_TRUE(dlg.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_TRUE(dlg.isModal());
  EXPECT_EQ(Child<QCheckBox>(&dlg, "showAtStartCheck")->text(),
            Q("&Отображать при старте"));
  EXPECT_EQ(Child<QLabel>(&dlg, "nameLabel")->text(), Q("&Введите своё имя"));
}

TEST(AboutDlgTest, CreditsCarryTheAddresses) {
  CAboutDlg dlg(W("автор@example.org"), "http://www.example.org/vaz/");
  EXPECT_EQ(dlg.windowTitle(), Q("О программе..."));
  auto* credits = Child<QLabel>(&dlg, "credits");
  const QStringList lines = credits->text().split(QLatin1Char('\n'));
  ASSERT_EQ(lines.size(), 9) << credits->text().toStdString();
  EXPECT_EQ(lines[1], Q("Системы искусственного интеллекта"));
  EXPECT_EQ(lines[2], Q(" на базе технологии rir"));
  EXPECT_EQ(lines[3], QString());
  EXPECT_EQ(lines[6], Q("e-mail: автор@example.org"));
  EXPECT_EQ(lines[8], Q("http://www.example.org/vaz/"));
  EXPECT_TRUE(credits->alignment() & Qt::AlignRight);
  // With plain text, the label shows the two addresses exactly as passed in and does not interpret
  // them as markup.
  EXPECT_EQ(credits->textFormat(), Qt::PlainText);
}

TEST(AboutDlgTest, ClosesWithItsButtonOrEscapeAndCannotBeResized) {
  for (bool byButton : {true, false}) {
    CAboutDlg dlg("a@b", "http://c/");
    WhenShown([byButton](QWidget* shown) {
      if (byButton) {
        auto* close = Child<QPushButton>(shown, "closeButton");
        EXPECT_EQ(close->text(), Q("закрыть"));
        close->click();
      } else {
        QTest::keyClick(shown, Qt::Key_Escape);
      }
    });
    // The two ways out differ in their result: the button accepts and Escape rejects. Equal
    // minimum and maximum sizes are what keep the user from resizing the window.
    EXPECT_EQ(dlg.exec(), byButton ? QDialog::Accepted : QDialog::Rejected);
    EXPECT_EQ(dlg.minimumSize(), dlg.maximumSize());
  }
}

// The dialog unit of Tahoma 8: the main window's 300 x 217 units are its
// 450 x 353 pixel client.
TEST(DialogTemplateTest, DialogUnitOfTheDialogFont) {
  // The pixel figures below hold for Tahoma's metrics only, so without that font the test is
  // skipped and not failed.
  if (RegisterViewFont() != "Tahoma") GTEST_SKIP() << "no Tahoma";
  EXPECT_EQ(DialogUnits::OfDialogFont().baseWidth, 6);
  EXPECT_EQ(DialogUnits::OfDialogFont().baseHeight, 13);
  // The templates: the main window, the exchange center, the settings,
  // the start dialog; a larger font makes a larger unit.
  EXPECT_EQ(DialogUnits::OfDialogFont().ToPixels(300, 217), QSize(450, 353));
  // A horizontal unit is a quarter of the base width and a vertical one an eighth of the base
  // height, rounded to the nearest pixel. Here 240 * 6 / 4 = 360 and 215 * 13 / 8 = 349.4, giving
  // 349; below, 163 * 6 / 4 = 244.5 gives 245.
  EXPECT_EQ(DialogUnits::OfDialogFont().ToPixels(240, 215), QSize(360, 349));
  EXPECT_EQ(DialogUnits::OfDialogFont().ToPixels(240, 180), QSize(360, 293));
  EXPECT_EQ(DialogUnits::OfDialogFont().ToPixels(163, 185), QSize(245, 301));
  EXPECT_EQ(DialogUnits::OfDialogFont().ToPixels(165, 223), QSize(248, 362));
  QFont larger = DialogFont();
  larger.setPointSize(16);
  const DialogUnits twice(larger);
  EXPECT_GT(twice.baseWidth, DialogUnits::OfDialogFont().baseWidth);
  EXPECT_GT(twice.baseHeight, DialogUnits::OfDialogFont().baseHeight);
  // Each edge is rounded on its own, so neighbours still meet.
  EXPECT_EQ(DialogUnits::OfDialogFont().ToPixels(QRect(1, 1, 161, 145)),
            QRect(2, 2, 241, 235));
}

// Where a control draws, in the dialog's coordinates: a text block of
// several lines (the about box's credits, whose template box reaches over
// the button) only where its lines stand, anything else all its box.
std::vector<QRect> Occupied(QWidget* control, QWidget* dialog) {
  // A control may sit inside a group frame, so its own position is relative to that frame; mapTo
  // brings all boxes into one coordinate system before they are compared.
  const QRect box(control->mapTo(dialog, QPoint(0, 0)), control->size());
  auto* label = qobject_cast<QLabel*>(control);
  if (label == nullptr || !label->pixmap().isNull() ||
      !label->text().contains(QLatin1Char('\n'))) {
    return {box};
  }
  std::vector<QRect> lines;
  const QFontMetrics metrics = label->fontMetrics();
  const QRect room = label->contentsRect().translated(box.topLeft());
  int top = room.top();
  for (const QString& line : label->text().split(QLatin1Char('\n'))) {
    const int width = metrics.horizontalAdvance(line);
    const int left = (label->alignment() & Qt::AlignRight)
                         ? room.right() + 1 - width
                         : room.left();
    // An empty line covers nothing and adds no rectangle, but the step below still moves past its
    // height so that later lines keep their place.
    if (width > 0) lines.emplace_back(left, top, width, metrics.height());
    top += metrics.lineSpacing();
  }
  return lines;
}

// The settings, start and about dialogs at their templates' sizes, which the
// user cannot change, with every control inside, none over another, and every
// text and picture fitting its control.
TEST(DialogTemplateTest, DialogsHaveTheirTemplateSizeFixedAndTheirControlsFit) {
  struct Case {
    const char* name;
    std::function<std::unique_ptr<QDialog>()> make;
    QSize units;
    size_t controls;  // at least this many controls
  };
  const Case cases[] = {
      {"settings",
       [] { return std::make_unique<CSettingsDlg>(); },
       {240, 180},
       17},
      {"start", [] { return std::make_unique<CStartDlg>(); }, {163, 185}, 5},
      {"about",
       [] {
         return std::make_unique<CAboutDlg>("zur@example.org",
                                            "http://www.example.org/vaz/");
       },
       {165, 223},
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<QDialog> dlg = c.make();
    // The expected size is worked out from the current dialog font, so this check does not depend
    // on Tahoma being installed.
    const QSize size =
        DialogUnits::OfDialogFont().ToPixels(c.units.width(), c.units.height());
    dlg->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
    EXPECT_EQ(dlg->size(), size);
    EXPECT_EQ(dlg->minimumSize(), size);
    EXPECT_EQ(dlg->maximumSize(), size);
    EXPECT_FALSE(dlg->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(dlg->windowFlags() & Qt::WindowMinimizeButtonHint);

    std::vector<QWidget*> controls;
    for (QWidget* w : dlg->findChildren<QWidget*>()) {
      // The class is compared exactly, because QLabel derives from QFrame: a cast would drop the
      // labels along with the plain group frames.
      if (w->metaObject() == &QFrame::staticMetaObject) continue;  // a group
      const QWidget* parent = w->parentWidget();
      // A control counts if its parent is the dialog or a plain frame. Anything deeper belongs to
      // another control and would overlap it by design.
      if (parent != dlg.get() &&
          parent->metaObject() != &QFrame::staticMetaObject) {
        continue;  // a part of a control
      }
      controls.push_back(w);
    }
    // Without a minimum count, a dialog that lost its controls would pass, since the loops below
    // would have nothing to check.
    ASSERT_GE(controls.size(), c.controls);
    for (QWidget* w : controls) {
      SCOPED_TRACE(w->objectName().toStdString());
      const QRect box(w->mapTo(dlg.get(), QPoint(0, 0)), w->size());
      EXPECT_TRUE(dlg->rect().contains(box));
      for (QWidget* other : controls) {
        if (other == w) continue;
        for (const QRect& part : Occupied(other, dlg.get())) {
          for (const QRect& own : Occupied(w, dlg.get())) {
            EXPECT_FALSE(own.intersects(part))
                << other->objectName().toStdString();
          }
        }
      }
      if (auto* label = qobject_cast<QLabel*>(w)) {
        if (!label->pixmap().isNull()) {
          const QSize room = label->contentsRect().size();
          EXPECT_GE(room.width(), label->pixmap().width());
          EXPECT_GE(room.height(), label->pixmap().height());
        } else if (!label->text().isEmpty()) {
          EXPECT_LE(label->sizeHint().width(), w->width());
          EXPECT_LE(label->fontMetrics().height(), w->height());
        }
      }
      if (auto* check = qobject_cast<QCheckBox*>(w)) {
        EXPECT_LE(check->sizeHint().width(), w->width());
        EXPECT_LE(check->fontMetrics().height(), w->height());
      }
      if (auto* button = qobject_cast<QPushButton*>(w)) {
        // The style's minimum button width aside: the text fits.
        const QString text = button->text().remove(QLatin1Char('&'));
        // The mnemonic's & is not drawn, so it is removed before measuring. Eight pixels of width
        // and four of height are left for the border: a text 40 pixels wide needs a button at
        // least 49 wide.
        EXPECT_LT(button->fontMetrics().horizontalAdvance(text),
                  w->width() - 8);
        EXPECT_LE(button->fontMetrics().height(), w->height() - 4);
      }
    }
  }
}

TEST(DialogTemplateTest, SettingsDialogHasAModalFrameStartDialogNone) {
  CSettingsDlg settings;
  EXPECT_TRUE(settings.windowFlags() & Qt::WindowTitleHint);
  EXPECT_TRUE(settings.windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(settings.windowFlags() & Qt::WindowContextHelpButtonHint);
  CStartDlg start;
  EXPECT_TRUE(start.windowFlags() & Qt::FramelessWindowHint);
}

// Qt's own strings: the edit boxes' context menus and the standard buttons.
TEST(RussianTest, QtsOwnStringsAreRussian) {
  static const QRegularExpression kLatin("[A-Za-z]");
  QLineEdit line;
  QPlainTextEdit box;
  const std::unique_ptr<QMenu> menus[] = {
      std::unique_ptr<QMenu>(line.createStandardContextMenu()),
      std::unique_ptr<QMenu>(box.createStandardContextMenu()),
  };
  for (const auto& menu : menus) {
    int items = 0;
    for (QAction* action : menu->actions()) {
      if (action->isSeparator()) continue;
      ++items;
      // A menu text may carry its shortcut after a tab, and shortcuts have Latin letters, so only
      // the part before the tab is checked.
      const QString text = action->text().section(QLatin1Char('\t'), 0, 0);
      EXPECT_FALSE(text.contains(kLatin)) << text.toStdString();
    }
    // Undo, redo, cut, copy, paste, delete and select all make seven; the count keeps an empty
    // menu from passing.
    EXPECT_GE(items, 7);
  }
  QMessageBox message(QMessageBox::Critical, "vaz", "x",
                      QMessageBox::Ok | QMessageBox::Cancel);
  EXPECT_EQ(message.button(QMessageBox::Ok)->text(), Q("ОК"));
  EXPECT_EQ(message.button(QMessageBox::Cancel)->text(), Q("Отмена"));
  QDialogButtonBox buttons(QDialogButtonBox::Yes | QDialogButtonBox::No);
  EXPECT_EQ(buttons.button(QDialogButtonBox::Yes)->text(), Q("&Да"));
  EXPECT_EQ(buttons.button(QDialogButtonBox::No)->text(), Q("&Нет"));
}

// On a dark desktop theme the dialogs keep the light palette their pictures
// are drawn for.
TEST(PaletteTest, DialogsKeepTheLightPaletteOnADarkDesktop) {
  QPalette dark(QColor(220, 220, 220), QColor(40, 40, 40));
  dark.setColor(QPalette::Text, QColor(230, 230, 230));
  dark.setColor(QPalette::Base, QColor(20, 20, 20));
  // The dark palette is set before any dialog is built, as widgets take their colours from the
  // application unless they have their own.
  QApplication::setPalette(dark);
  const QPalette light = LightPalette();
  // These two checks make sure that the reference is itself light although the application is dark
  // by now; otherwise the comparisons below would prove nothing.
  ASSERT_GT(light.color(QPalette::Window).lightness(), 200);
  ASSERT_LT(light.color(QPalette::WindowText).lightness(), 60);
  {
    CSettingsDlg settings;
    CStartDlg start;
    CAboutDlg about("a@b", "http://c/");
    CExchangeDlg exchange;
    CAppSettings profile;
    CServerDlg server(&profile);
    for (QWidget* dlg :
         {static_cast<QWidget*>(&settings), static_cast<QWidget*>(&start),
          static_cast<QWidget*>(&about), static_cast<QWidget*>(&exchange),
          static_cast<QWidget*>(&server)}) {
      SCOPED_TRACE(dlg->metaObject()->className());
      for (auto role : {QPalette::Window, QPalette::WindowText, QPalette::Base,
                        QPalette::Text}) {
        EXPECT_EQ(dlg->palette().color(role), light.color(role)) << role;
      }
      // Edits are checked apart from their dialog because a child could still resolve its
      // background to the application's dark one. A dialog without an edit skips this.
      auto* edit = dlg->findChild<QLineEdit*>();
      if (edit != nullptr) {
        EXPECT_EQ(edit->palette().color(QPalette::Base),
                  light.color(QPalette::Base));
      }
    }
  }
  // The application palette is shared by the whole process, so it is set back to light for the
  // tests that follow, after the block above has destroyed the dialogs.
  QApplication::setPalette(light);
}

// Keyboard only: every button and box of the dialogs made from forms, and
// every label that leads to a field, has an underlined letter, and no
// letter serves two of them in one dialog.
TEST(MnemonicTest, EveryButtonHasALetterOfItsOwn) {
  CAppSettings profile;
  const std::pair<const char*, std::function<std::unique_ptr<QWidget>()>>
      dialogs[] = {
          {"settings", [] { return std::make_unique<CSettingsDlg>(); }},
          {"exchange", [] { return std::make_unique<CExchangeDlg>(); }},
          {"server",
           [&profile] { return std::make_unique<CServerDlg>(&profile); }},
      };
  for (const auto& [name, make] : dialogs) {
    SCOPED_TRACE(name);
    const std::unique_ptr<QWidget> dialog = make();
    QStringList texts;
    // QAbstractButton covers push buttons, check boxes and radio buttons alike. Labels are added
    // below only when they have a buddy, since that is where their letter sends the focus.
    for (QAbstractButton* button : dialog->findChildren<QAbstractButton*>()) {
      texts << button->text();
    }
    for (QLabel* label : dialog->findChildren<QLabel*>()) {
      if (label->buddy() != nullptr) texts << label->text();
    }
    // Maps each letter, in lower case, to the text that claimed it first, so that a clash can name
    // both texts. For example, "o&k" claims k, and a later "&K..." would be reported against it.
    QMap<QChar, QString> owners;
    for (const QString& text : texts) {
      static const QRegularExpression kMnemonic("&([^&])");
      const QRegularExpressionMatch match = kMnemonic.match(text);
      if (!match.hasMatch()) {
        ADD_FAILURE() << "no underlined letter: " << text.toStdString();
        continue;
      }
      EXPECT_EQ(text.count(QLatin1Char('&')), 1) << text.toStdString();
      const QChar letter = match.captured(1).at(0).toLower();
      EXPECT_FALSE(owners.contains(letter))
          << text.toStdString() << " and "
          << owners.value(letter).toStdString();
      owners.insert(letter, text);
    }
  }
}

}  // namespace
