// SPDX-License-Identifier: GPL-3.0-or-later
// The exchange center as the main window opens it: after the initial load
// when an update is due, and from its menu command.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <memory>
#include <string>

#include "engine/brain.h"
#include "ui/exchange_dlg.h"
#include "tests/support/ftp_server_process.h"
#include "tests/support/text.h"
#include "tests/ui/window_test_env.h"
#include "ui/main_dlg.h"

namespace {

constexpr char kIdUploadCheck[] = "uploadCheck";

QWidget* Control(const QWidget& dialog, const char* name) {
  return dialog.findChild<QWidget*>(QString::fromLatin1(name));
}

// What the exchange center looked like when it came up over the window.
struct Seen {
  bool opened = false;
  bool overShownWindow = false;
  int upload = -1;
  bool uploadBoxEnabled = false;
  bool uploadBoxTicked = false;
  int recordsAtOpening = -1;
};

class ScheduledOfferTest : public UiTest {
 protected:
  // Closes the first exchange center that becomes modal, noting its state.
  void WatchForExchangeCenter(const CMainDlg* window) {
    QObject::connect(&poll_, &QTimer::timeout, [this, window] {
      auto* exchange =
          qobject_cast<CExchangeDlg*>(QApplication::activeModalWidget());
      if (exchange == nullptr || seen_.opened) return;
      auto* box =
          static_cast<QAbstractButton*>(Control(*exchange, kIdUploadCheck));
      seen_.opened = true;
      seen_.overShownWindow = window->isVisible();
      seen_.upload = exchange->m_run.m_bUpload;
      seen_.uploadBoxEnabled = box->isEnabled();
      seen_.uploadBoxTicked = box->isChecked();
      seen_.recordsAtOpening = exchange->m_run.m_pBrain->GetRecordCount();
      exchange->reject();
    });
    poll_.start(10);
  }

  // Runs the event loop until the exchange center was seen or 5 s passed.
  void WaitForExchangeCenter() {
    QElapsedTimer clock;
    clock.start();
    while (!seen_.opened && clock.elapsed() < 5000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
  }

  UrlCatcher urls_;  // the first run's help page goes nowhere
  BoxCloser boxes_;
  QTimer poll_;
  Seen seen_;
};

TEST_F(ScheduledOfferTest, FirstRunOffersDownloadOnlyAfterTheLoad) {
  WriteProfile("ViewStartDialog=1\r\n");  // no base file: a first run
  CMainDlg window;
  WatchForExchangeCenter(&window);
  window.OnInitDialog();
  window.show();
  WaitForExchangeCenter();

  ASSERT_TRUE(seen_.opened);
  EXPECT_TRUE(seen_.overShownWindow);
  EXPECT_EQ(seen_.upload, 0);
  EXPECT_FALSE(seen_.uploadBoxEnabled);
  EXPECT_FALSE(seen_.uploadBoxTicked);
  window.done(QDialog::Rejected);
}

TEST_F(ScheduledOfferTest, DueUpdateOpensOnTheLoadedBaseWithUpload) {
  WriteBase(dataDir() / "zodOrad.rb",
            {Record("|a", W(" Вася")), Record("|b", "x")});
  WriteProfile(
      "BaseFile=zodOrad.rb\r\nViewStartDialog=1\r\nAutoUpdatePeriod=1\r\n"
      "FinalUpdate=0\r\n");
  CMainDlg window;
  WatchForExchangeCenter(&window);
  window.OnInitDialog();
  window.show();
  WaitForExchangeCenter();

  ASSERT_TRUE(seen_.opened);
  EXPECT_EQ(seen_.recordsAtOpening, 2);
  EXPECT_EQ(seen_.upload, 1);
  EXPECT_TRUE(seen_.uploadBoxEnabled);
  EXPECT_TRUE(seen_.uploadBoxTicked);
  window.done(QDialog::Rejected);
}

TEST_F(ScheduledOfferTest, MenuCommandOpensTheExchangeCenter) {
  WriteProfile(
      "BaseFile=zodOrad.rb\r\nViewStartDialog=1\r\nAutoUpdatePeriod=0\r\n");
  CMainDlg window;
  WatchForExchangeCenter(&window);
  window.OnInitDialog();
  window.show();
  QCoreApplication::processEvents();
  EXPECT_FALSE(seen_.opened) << "offered with no update due";
  QAction* command = window.CommandAction(CMainDlg::kCmdExchangeCenter);
  ASSERT_TRUE(command->isEnabled());
  QTimer::singleShot(0, command, &QAction::trigger);
  WaitForExchangeCenter();

  ASSERT_TRUE(seen_.opened);
  EXPECT_EQ(seen_.upload, 1);
  EXPECT_TRUE(seen_.uploadBoxEnabled);
  window.done(QDialog::Rejected);
}

}  // namespace
