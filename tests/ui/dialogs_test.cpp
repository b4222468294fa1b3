#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <functional>

#include "settings/app_settings.h"
#include "ui/settings_dlg.h"
#include "ui/start_dlg.h"
#include "tests/support/text.h"
#include "ui/about_dlg.h"

namespace {

template <typename T>
T* Child(QWidget* dialog, const char* name) {
  T* child = dialog->findChild<T*>(QString::fromLatin1(name));
  EXPECT_NE(child, nullptr) << name;
  return child;
}

QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

// Runs action on the modal dialog once its event loop is running.
void WhenShown(std::function<void(QWidget*)> action) {
  QTimer::singleShot(0, [action] {
    QWidget* dialog = QApplication::activeModalWidget();
    ASSERT_NE(dialog, nullptr);
    action(dialog);
  });
}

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
  return std::make_tuple(s.BaseFile, s.ChatFile, s.UserName, s.Context,
                         s.SaveBase, s.SaveChat, s.ShowStartDialog,
                         s.FinalUpdate, s.AutoUpdatePeriod);
}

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
    dlg.OnInitDialog();
    auto* box = Child<QCheckBox>(&dlg, "check1049");
    auto* slider = Child<QSlider>(&dlg, "slider1052");
    EXPECT_EQ(box->isChecked(), c.boxTicked);
    EXPECT_EQ(slider->isEnabled(), c.boxTicked);
    EXPECT_EQ(slider->value(), c.sliderAt);
    EXPECT_EQ(slider->minimum(), 1);
    EXPECT_EQ(slider->maximum(), 3);
    if (c.clickBox) {
      box->click();
      EXPECT_EQ(slider->isEnabled(), !c.boxTicked);
    }
    dlg.OnOK();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.m_settings.AutoUpdatePeriod, c.stored);
  }
}

TEST(SettingsDlgTest, ChatLogEditFollowsItsBox) {
  CSettingsDlg dlg;
  dlg.m_settings = SampleSettings();
  dlg.m_settings.SaveChat = 0;
  dlg.OnInitDialog();
  auto* edit = Child<QLineEdit>(&dlg, "edit1044");
  auto* box = Child<QCheckBox>(&dlg, "check1047");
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
      {"edit1043", "zodOrad.rb"},
      {"edit1044", "varAzud.txt"},
      {"edit1022", "Идиот"},
  };
  CSettingsDlg dlg;
  dlg.m_settings = SampleSettings();
  dlg.m_settings.BaseFile = "mine.rb";
  dlg.m_settings.ChatFile = "log.txt";
  dlg.OnInitDialog();
  dlg.show();
  dlg.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
  auto* elsewhere = Child<QCheckBox>(&dlg, "check1051");
  for (const Case& c : cases) {
    auto* edit = Child<QLineEdit>(&dlg, c.edit);
    edit->setFocus();
    ASSERT_TRUE(edit->hasFocus()) << c.edit;
    edit->clear();
    elsewhere->setFocus();
    EXPECT_EQ(edit->text(), Q(c.filled)) << c.edit;
  }
  EXPECT_EQ(dlg.m_strBaseFile, "zodOrad.rb");
  EXPECT_EQ(dlg.m_strChatFile, "varAzud.txt");
  EXPECT_EQ(U(dlg.m_strUserName), "Идиот");

  // A context menu opening over an emptied field is not leaving it: a
  // paste from that menu must land in an empty field.
  auto* base = Child<QLineEdit>(&dlg, "edit1043");
  base->setFocus();
  base->clear();
  QFocusEvent toMenu(QEvent::FocusOut, Qt::PopupFocusReason);
  QApplication::sendEvent(base, &toMenu);
  EXPECT_EQ(base->text(), QString());
  elsewhere->setFocus();
  EXPECT_EQ(base->text(), Q("zodOrad.rb"));

  // A field left with text keeps it.
  auto* name = Child<QLineEdit>(&dlg, "edit1022");
  name->setFocus();
  name->setText(Q("Петя"));
  elsewhere->setFocus();
  EXPECT_EQ(name->text(), Q("Петя"));
}

TEST(SettingsDlgTest, OkCopiesEveryControlBackAndPassesTheRestThrough) {
  CAppSettings settings = SampleSettings();
  settings.ExchangeHost = "127.0.0.1:2121";
  WhenShown([](QWidget* dlg) {
    Child<QLineEdit>(dlg, "edit1043")->setText(Q("базы/другая.rb"));
    Child<QLineEdit>(dlg, "edit1044")->setText(Q("беседы.txt"));
    Child<QLineEdit>(dlg, "edit1022")->setText(Q("Ёжик"));
    Child<QCheckBox>(dlg, "check1046")->click();
    Child<QCheckBox>(dlg, "check1047")->click();
    Child<QCheckBox>(dlg, "check1051")->click();
    Child<QSlider>(dlg, "slider1052")->setValue(3);
    QTest::keyClick(Child<QLineEdit>(dlg, "edit1022"), Qt::Key_Return);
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
    CAppSettings settings = original;
    WhenShown([byEscape](QWidget* dlg) {
      Child<QLineEdit>(dlg, "edit1022")->setText(Q("Другой"));
      Child<QLineEdit>(dlg, "edit1043")->clear();
      Child<QCheckBox>(dlg, "check1049")->click();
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
  EXPECT_TRUE(ok->isDefault());
  EXPECT_EQ(Child<QPushButton>(&dlg, "cancelButton")->text(), Q("&Отмена"));
}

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
    WhenShown([&c](QWidget* dlg) {
      auto* edit = Child<QLineEdit>(dlg, "edit1035");
      auto* box = Child<QCheckBox>(dlg, "check1033");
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
    auto* edit = Child<QLineEdit>(dlg, "edit1035");
    edit->setText(Q("Петя\n"));
    QTest::keyClick(edit, Qt::Key_Return);
  });
  RunStartDialog(nullptr, settings);
  EXPECT_EQ(U(settings.UserName), "Петя ");

  WhenShown([](QWidget* dlg) {
    Child<QLineEdit>(dlg, "edit1022")->setText(Q("Ва\tся\x01\n"));
    Child<QLineEdit>(dlg, "edit1043")->setText(Q("моя\r\n.rb"));
    QTest::keyClick(Child<QLineEdit>(dlg, "edit1022"), Qt::Key_Return);
  });
  ASSERT_TRUE(RunSettingsDialog(nullptr, settings));
  EXPECT_EQ(U(settings.UserName), "Ва ся  ");
  EXPECT_EQ(U(settings.BaseFile), "моя  .rb");
}

TEST(StartDlgTest, FramelessModalWithItsTexts) {
  CStartDlg dlg;
  EXPECT_TRUE(dlg.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_TRUE(dlg.isModal());
  EXPECT_EQ(Child<QCheckBox>(&dlg, "check1033")->text(),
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
    EXPECT_EQ(dlg.exec(), byButton ? QDialog::Accepted : QDialog::Rejected);
    EXPECT_EQ(dlg.minimumSize(), dlg.maximumSize());
  }
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // ctest lists the cases at build time, where there is no window system.
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
