// SPDX-License-Identifier: GPL-3.0-or-later
// The window and its dialogs as a dark desktop would have them: this program
// is run as it stands and again under a dark GTK theme (offscreen and on an
// X server) and under a dark style sheet given on the command line. Every
// run reads the rendered pixels: the transcript must stand out of the pad
// as far as on a light desktop, the dialogs keep their light face, and an
// unticked box stays visible.
//
// --expect-dark-desktop: the run must have started under a dark platform
// palette; --expect-style-sheet: with a style sheet. Either checks that what
// the test defends against really was in effect.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QRegion>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "settings/app_settings.h"
#include "tests/support/text.h"
#include "tests/ui/window_test_env.h"
#include "ui/about_dlg.h"
#include "ui/app_setup.h"
#include "ui/chat_view.h"
#include "ui/exchange_dlg.h"
#include "ui/main_dlg.h"
#include "ui/server_dlg.h"
#include "ui/settings_dlg.h"
#include "ui/start_dlg.h"

namespace {

bool g_expectDarkDesktop = false;
bool g_expectStyleSheet = false;
bool g_startedDark = false;
bool g_startedWithStyleSheet = false;

// Relative luminance of an sRGB colour, and the contrast ratio of two.
double Luminance(const QColor& c) {
  auto channel = [](double v) {
    v /= 255.0;
    return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) +
         0.0722 * channel(c.blue());
}
double Contrast(const QColor& a, const QColor& b) {
  const double la = Luminance(a);
  const double lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The colour most pixels of the area have, leaving out those in skipped.
QColor Dominant(const QImage& image, const QRect& area,
                const QRegion& skipped = QRegion()) {
  QMap<QRgb, int> counts;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      if (!skipped.contains(QPoint(x, y))) ++counts[image.pixel(x, y)];
    }
  }
  QRgb best = 0;
  int most = -1;
  for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
    if (it.value() > most) {
      most = it.value();
      best = it.key();
    }
  }
  return QColor(best);
}

// The strongest contrast any pixel of the area has to the area's dominant
// colour: for a line of text, the text against what it is written on.
double StrongestContrast(const QImage& image, const QRect& area) {
  const QColor ground = Dominant(image, area);
  double strongest = 1.0;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      strongest = std::max(strongest, Contrast(image.pixelColor(x, y), ground));
    }
  }
  return strongest;
}

QImage Render(QWidget* widget) {
  return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Contrast of text on its ground that a light desktop gives every
// transcript line and label many times over, and which the dark themes
// bring below 2.
constexpr double kReadable = 4.5;
// An unticked box or radio's outline against the dialog: 1.65 in the light
// face, about 1.2 on a dark theme.
constexpr double kVisibleOutline = 1.5;

TEST(ThemeTest, TheDesktopThisRunDefendsAgainstWasInEffect) {
  EXPECT_EQ(g_startedDark, g_expectDarkDesktop);
  EXPECT_EQ(g_startedWithStyleSheet, g_expectStyleSheet);
  // Whatever came in, the program has set it aside.
  EXPECT_TRUE(qApp->styleSheet().isEmpty());
  EXPECT_EQ(LightPalette().color(QPalette::Window), QColor(0xef, 0xef, 0xef));
  EXPECT_EQ(LightPalette().color(QPalette::WindowText), QColor(Qt::black));
}

class ThemeWindowTest : public UiTest {};

// Every line kind the transcript draws: the status lines of the initial
// load, the user's line and the bot's, each measured where it stands over
// the pad's cells.
TEST_F(ThemeWindowTest, TranscriptStandsOutOfThePad) {
  UrlCatcher urls;
  WriteProfile(
      "BaseFile=zodOrad.rb\r\nViewStartDialog=1\r\nAutoUpdatePeriod=0\r\n");
  CMainDlg dlg;
  dlg.OnInitDialog();
  dlg.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
  QCoreApplication::processEvents();  // the initial load's status lines
  dlg.SetInputFieldText(W("как дела"));
  dlg.logic.OnEnter();
  const CChatBoard& board = dlg.logic.brain.board;
  ASSERT_GE(board.lineCount, 3);

  const QImage view = Render(dlg.chatView());
  const int first = board.FirstVisibleLine(view.height());
  bool kinds[3] = {};
  for (int i = 0; first + i < board.lineCount; ++i) {
    const CTranscriptLine& line = board.lines[first + i];
    if (line.text.empty()) continue;
    kinds[static_cast<int>(line.kind)] = true;
    SCOPED_TRACE("line " + std::to_string(i) + " of kind " +
                 std::to_string(static_cast<int>(line.kind)));
    const QRect band(5, 3 + 12 * i, view.width() - 21, 12);
    EXPECT_GT(Dominant(view, band).lightness(), 180);
    EXPECT_GE(StrongestContrast(view, band), kReadable);
  }
  EXPECT_TRUE(kinds[0] && kinds[1] && kinds[2]);

  for (QPlainTextEdit* box : {dlg.inputBox, dlg.replyBox}) {
    const QImage image = Render(box);
    EXPECT_EQ(Dominant(image, image.rect()), QColor(Qt::white));
  }
  // The menus drop down in the same light face.
  for (QAction* popup : dlg.findChild<QMenuBar*>()->actions()) {
    SCOPED_TRACE(popup->text().toStdString());
    QMenu* menu = popup->menu();
    menu->ensurePolished();
    menu->adjustSize();
    const QImage image = Render(menu);
    const QColor ground = Dominant(image, image.rect());
    EXPECT_GT(ground.lightness(), 200);
    EXPECT_GE(StrongestContrast(image, image.rect()), kReadable);
  }
  dlg.done(QDialog::Rejected);
}

// Each dialog and the error box: its ground is the light palette's window
// colour, its text
// readable on it, and every unticked box or radio button keeps a visible
// outline.
TEST(ThemeDialogTest, DialogsKeepTheirLightFaceAndVisibleBoxes) {
  CAppSettings profile;
  profile.AutoUpdatePeriod = 0;
  profile.SaveChat = 0;
  std::unique_ptr<QWidget> dialogs[] = {
      std::make_unique<CSettingsDlg>(),
      std::make_unique<CStartDlg>(),
      std::make_unique<CAboutDlg>("a@example.org", "http://example.org/"),
      std::make_unique<CExchangeDlg>(),
      std::make_unique<CServerDlg>(&profile),
      std::make_unique<QMessageBox>(QMessageBox::Critical, "vaz",
                                    QString::fromUtf8("Не удалось открыть"),
                                    QMessageBox::Ok),
  };
  const QColor window = LightPalette().color(QPalette::Window);
  for (const auto& dialog : dialogs) {
    SCOPED_TRACE(dialog->metaObject()->className());
    dialog->ensurePolished();
    const QImage image = Render(dialog.get());
    QRegion pictures;  // drawn in colours of their own
    for (QLabel* label : dialog->findChildren<QLabel*>()) {
      if (!label->pixmap().isNull()) {
        pictures += QRect(label->mapTo(dialog.get(), QPoint()), label->size());
      }
    }
    EXPECT_EQ(Dominant(image, image.rect(), pictures), window);
    EXPECT_GE(StrongestContrast(image, image.rect()), kReadable);
    for (QLineEdit* edit : dialog->findChildren<QLineEdit*>()) {
      const QImage field = Render(edit);
      EXPECT_EQ(Dominant(field, field.rect().adjusted(2, 2, -2, -2)),
                edit->isEnabled() ? QColor(Qt::white) : window);
    }
    for (QAbstractButton* box : dialog->findChildren<QAbstractButton*>()) {
      if (qobject_cast<QCheckBox*>(box) == nullptr &&
          qobject_cast<QRadioButton*>(box) == nullptr) {
        continue;
      }
      SCOPED_TRACE(box->objectName().toStdString());
      const QImage shot = Render(box);
      // The indicator stands at the start of the text or, for a box with
      // its text on the left, at the end.
      const int side = std::min(shot.height(), 16);
      const QRect indicator =
          box->layoutDirection() == Qt::RightToLeft
              ? QRect(shot.width() - side, 0, side, shot.height())
              : QRect(0, 0, side, shot.height());
      double outline = 1.0;
      for (int y = indicator.top(); y <= indicator.bottom(); ++y) {
        for (int x = indicator.left(); x <= indicator.right(); ++x) {
          outline = std::max(outline, Contrast(shot.pixelColor(x, y), window));
        }
      }
      EXPECT_GE(outline, kVisibleOutline);
    }
  }
  auto* box = static_cast<QMessageBox*>(dialogs[5].get());
  EXPECT_EQ(box->button(QMessageBox::Ok)->text().remove(QLatin1Char('&')),
            QString::fromUtf8("ОК"));
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--expect-dark-desktop") == 0) {
      g_expectDarkDesktop = true;
    } else if (std::strcmp(argv[i], "--expect-style-sheet") == 0) {
      g_expectStyleSheet = true;
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  Q_INIT_RESOURCE(vaz);
  QApplication app(argc, argv);  // takes -stylesheet
  g_startedDark =
      QApplication::palette().color(QPalette::Window).lightness() < 128;
  g_startedWithStyleSheet = !app.styleSheet().isEmpty();
  SetUpApplication();
  return RUN_ALL_TESTS();
}
