// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/exchange_dlg.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QScrollBar>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/brain.h"
#include "engine/text_utils.h"
#include "settings/app_settings.h"
#include "tests/support/ftp_server_process.h"
#include "tests/support/text.h"
#include "tests/ui/window_test_env.h"
#include "ui/fonts.h"
#include "ui/qt_text.h"
#include "ui/server_dlg.h"

namespace fs = std::filesystem;

namespace {

// Tests the exchange dialog and the server dialog it opens, from the state of the controls at
// opening to whole transfers with an FTP server process on this machine. ExchangeDlgTest owns the
// settings, the brain and the dialog, and points the dialog's m_run at the first two before it is
// shown, because the opening state is derived from them. A click on the run button only starts a
// run; the tests then pump events until IsRunning() is false and judge the log, the files, the
// records and the settings. Tests that start a transfer work in a temporary current directory and
// restore the old one.
QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

// The dialog's controls by their object names in the form.
constexpr char kIdOk[] = "runButton";
constexpr char kIdClose[] = "closeButton";
constexpr char kIdUploadFtp[] = "uploadFtpRadio";
constexpr char kIdSaveToDisk[] = "saveToDiskRadio";
constexpr char kIdDiskPath[] = "diskPathEdit";
constexpr char kIdDownloadCheck[] = "downloadCheck";
constexpr char kIdUploadCheck[] = "uploadCheck";
constexpr char kIdDownloadFtp[] = "downloadFtpRadio";
constexpr char kIdDownloadFolder[] = "downloadFolderRadio";
constexpr char kIdFolderPath[] = "folderPathEdit";
constexpr char kIdCumulative[] = "cumulativeCheck";
constexpr char kIdDaily[] = "dailyCheck";
constexpr char kIdWeekly[] = "weeklyCheck";
constexpr char kIdLog[] = "logList";
constexpr char kIdMailHint[] = "mailHintLabel";

// Callers cast the result with static_cast, which checks nothing, so a name passed here must
// belong to a widget of the class the caller expects. A name that is not in the form is reported
// with its text.
QWidget* Control(const QWidget& dialog, const char* name) {
  QWidget* control = dialog.findChild<QWidget*>(QString::fromLatin1(name));
  EXPECT_NE(control, nullptr) << name;
  return control;
}

class ExchangeDlgTest : public ::testing::Test {
 protected:
  ExchangeDlgTest() {
    settings_.BaseFile = "zodOrad.rb";
    settings_.UserName = W("Вася");
    settings_.ExchangeMail = "swap@example.org";
    // A server named, as after "Сервер..."; the tests that run name theirs.
    settings_.ExchangeHost = "ftp.example.net";
    // An update dated today leaves the daily, weekly and cumulative boxes unticked. Tests that
    // want a download move the date back by a day.
    settings_.FinalUpdate = TodayDayNumber();
    // The run gets pointers, not copies, so what it changes can be read back from brain_ and
    // settings_ afterwards.
    dlg_.m_run.m_pBrain = &brain_;
    dlg_.m_run.m_pSettings = &settings_;
  }

  // Showing is kept out of the constructor so that a test can first change settings_ or m_run,
  // which decide how the dialog opens.
  void Show() { dlg_.show(); }

  // Lets the window run until the exchange run has ended (at most 20 s).
  void WaitForRunEnd() {
    QElapsedTimer clock;
    clock.start();
    while (dlg_.IsRunning() && clock.elapsed() < 20000) {
      // Events have to be handled while waiting, or the window would freeze and queued work for it
      // would not be done. If 20 seconds pass, the loop gives up and the check below reports the
      // run as still going.
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    EXPECT_FALSE(dlg_.IsRunning());
  }

  QAbstractButton* Button(const char* id) {
    return static_cast<QAbstractButton*>(Control(dlg_, id));
  }
  bool Enabled(const char* id) { return Control(dlg_, id)->isEnabled(); }
  bool Ticked(const char* id) { return Button(id)->isChecked(); }
  QString Text(const char* id) {
    return static_cast<QLineEdit*>(Control(dlg_, id))->text();
  }
  QListWidget* LogList() {
    return static_cast<QListWidget*>(Control(dlg_, kIdLog));
  }
  // Reads the list widget and not m_run.m_log, so the checks cover what the user sees.
  QStringList LogLines() {
    QStringList lines;
    for (int i = 0; i < LogList()->count(); ++i) {
      lines << LogList()->item(i)->text();
    }
    return lines;
  }

  // The order matters: members are destroyed in reverse, so the dialog goes first, while the
  // settings and the brain that m_run points to still exist.
  CAppSettings settings_;
  CBrain brain_;
  CExchangeDlg dlg_;
};

TEST_F(ExchangeDlgTest, OpensWithCaptionTextsAndUploadToServer) {
  Show();
  EXPECT_EQ(dlg_.windowTitle(), Q("Центр обмена"));
  EXPECT_EQ(static_cast<QLabel*>(Control(dlg_, kIdMailHint))->text(),
            Q("Вышлите этот файл по e-mail на swap@example.org"));
  EXPECT_EQ(Button(kIdOk)->text(), Q("&Выполнить"));
  EXPECT_EQ(Button(kIdClose)->text(), Q("&Закрыть"));
  EXPECT_TRUE(Ticked(kIdUploadCheck));
  EXPECT_TRUE(Ticked(kIdDownloadCheck));
  EXPECT_TRUE(Ticked(kIdUploadFtp));
  EXPECT_TRUE(Ticked(kIdDownloadFtp));
  // Index 0 stands for the server in both radio groups, matching the two FTP buttons found ticked
  // above.
  EXPECT_EQ(dlg_.m_run.m_nUploadTarget, 0);
  EXPECT_EQ(dlg_.m_run.m_nDownloadSource, 0);
  for (const char* id : {kIdDiskPath, kIdMailHint, kIdFolderPath}) {
    EXPECT_FALSE(Enabled(id)) << id;
  }
  for (const char* id :
       {kIdUploadCheck, kIdUploadFtp, kIdSaveToDisk, kIdDownloadFtp,
        kIdDownloadFolder, kIdDaily, kIdWeekly, kIdCumulative, kIdOk}) {
    EXPECT_TRUE(Enabled(id)) << id;
  }
  EXPECT_EQ(LogList()->selectionMode(), QAbstractItemView::NoSelection);
  EXPECT_EQ(LogList()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  // rfind with position 0 can match only at the very start, so a result of 0 means that the export
  // file name begins with the transliterated user name and an underscore.
  EXPECT_EQ(dlg_.m_run.m_strExportFile.rfind(
                Transliterate(settings_.UserName) + "_", 0),
            0u);
}

// The boxes add up as the gap grows: one day ticks daily, two to seven days add weekly, and eight
// or more add cumulative. A last update three days in the future counts as no gap and ticks
// nothing.
TEST_F(ExchangeDlgTest, UpdateBoxesFollowDaysSinceLastUpdate) {
  struct Case {
    int daysSince;
    bool daily, weekly, cumulative;
  };
  const Case cases[] = {
      {0, false, false, false}, {1, true, false, false},
      {2, true, true, false},   {7, true, true, false},
      {8, true, true, true},    {-3, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.daysSince);
    CAppSettings settings = settings_;
    settings.FinalUpdate = TodayDayNumber() - c.daysSince;
    // The boxes are set when a dialog opens, so each case needs its own dialog and its own copy of
    // the settings.
    CExchangeDlg dlg;
    dlg.m_run.m_pBrain = &brain_;
    dlg.m_run.m_pSettings = &settings;
    dlg.show();
    // The fixture's Ticked looks in dlg_, so this local version is needed for the dialog of this
    // case.
    auto ticked = [&](const char* id) {
      return static_cast<QAbstractButton*>(Control(dlg, id))->isChecked();
    };
    EXPECT_EQ(ticked(kIdDaily), c.daily);
    EXPECT_EQ(ticked(kIdWeekly), c.weekly);
    EXPECT_EQ(ticked(kIdCumulative), c.cumulative);
  }
}

// A last update of 0 is treated like a gap of more than a week. The value has to be set before
// Show.
TEST_F(ExchangeDlgTest, NeverUpdatedTicksAllThree) {
  settings_.FinalUpdate = 0;
  Show();
  EXPECT_TRUE(Ticked(kIdDaily));
  EXPECT_TRUE(Ticked(kIdWeekly));
  EXPECT_TRUE(Ticked(kIdCumulative));
}

// The folder is everything up to the last separator, whether it is a slash or a backslash, and the
// separator is kept: "data\sub/base.rb" gives "data\sub/". A bare file name gives an empty folder,
// so the path is then just the export name.
TEST_F(ExchangeDlgTest, DefaultDiskPathIsTheBaseFolderAndExportName) {
  struct Case {
    const char* baseFile;
    const char* folder;
  };
  const Case cases[] = {
      {"zodOrad.rb", ""},
      {"C:\\vaz\\data\\zodOrad.rb", "C:\\vaz\\data\\"},
      {"/home/u/vaz/zodOrad.rb", "/home/u/vaz/"},
      {"data\\sub/base.rb", "data\\sub/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.baseFile);
    CAppSettings settings = settings_;
    settings.BaseFile = c.baseFile;
    CExchangeDlg dlg;
    dlg.m_run.m_pBrain = &brain_;
    dlg.m_run.m_pSettings = &settings;
    dlg.show();
    EXPECT_EQ(static_cast<QLineEdit*>(Control(dlg, kIdDiskPath))
                  ->text()
                  .toStdString(),
              c.folder + dlg.m_run.m_strExportFile);
  }
}

TEST_F(ExchangeDlgTest, RunButtonNeedsOneOfTheTwoParts) {
  Show();
  Button(kIdUploadCheck)->click();
  EXPECT_TRUE(Enabled(kIdOk));
  Button(kIdDownloadCheck)->click();
  EXPECT_FALSE(Enabled(kIdOk));
  for (const char* id :
       {kIdUploadFtp, kIdSaveToDisk, kIdDownloadFtp, kIdDownloadFolder,
        kIdDaily, kIdWeekly, kIdCumulative, kIdFolderPath}) {
    EXPECT_FALSE(Enabled(id)) << id;
  }
  // Switching the download part back on restores only what fits its chosen source. That is still
  // the server, so the update boxes come back and the folder path stays disabled.
  Button(kIdDownloadCheck)->click();
  EXPECT_TRUE(Enabled(kIdOk));
  EXPECT_TRUE(Enabled(kIdDaily));
  EXPECT_FALSE(Enabled(kIdFolderPath));
}

// The path and the hint are enabled only while the upload part is on and the disk is its target.
// The radio choice itself survives when the part is switched off.
TEST_F(ExchangeDlgTest, DiskTargetEnablesPathAndHint) {
  Show();
  Button(kIdSaveToDisk)->click();
  EXPECT_TRUE(Enabled(kIdDiskPath));
  EXPECT_TRUE(Enabled(kIdMailHint));
  // Switching the part off and on again keeps the disk choice's controls.
  Button(kIdUploadCheck)->click();
  EXPECT_FALSE(Enabled(kIdDiskPath));
  Button(kIdUploadCheck)->click();
  EXPECT_TRUE(Enabled(kIdDiskPath));
  EXPECT_TRUE(Enabled(kIdMailHint));
  Button(kIdUploadFtp)->click();
  EXPECT_FALSE(Enabled(kIdDiskPath));
  EXPECT_FALSE(Enabled(kIdMailHint));
}

TEST_F(ExchangeDlgTest, FolderSourceSwapsBoxesForThePath) {
  Show();
  Button(kIdDownloadFolder)->click();
  EXPECT_TRUE(Enabled(kIdFolderPath));
  for (const char* id : {kIdDaily, kIdWeekly, kIdCumulative}) {
    EXPECT_FALSE(Enabled(id)) << id;
  }
  // The two clicks switch the download part off and on again. The folder choice has to survive
  // this, with the path enabled and the update boxes still disabled.
  Button(kIdDownloadCheck)->click();
  Button(kIdDownloadCheck)->click();
  EXPECT_TRUE(Enabled(kIdFolderPath));
  EXPECT_FALSE(Enabled(kIdDaily));
  Button(kIdDownloadFtp)->click();
  EXPECT_FALSE(Enabled(kIdFolderPath));
  EXPECT_TRUE(Enabled(kIdDaily));
}

TEST_F(ExchangeDlgTest, FirstRunLocksTheUploadPartOff) {
  // This is set before Show, as the dialog reads it when opening. The upload box then comes
  // unticked and also disabled, so the user cannot switch that part on, while the download part
  // works as usual.
  dlg_.m_run.m_bUpload = 0;
  Show();
  EXPECT_FALSE(Ticked(kIdUploadCheck));
  for (const char* id : {kIdUploadCheck, kIdUploadFtp, kIdSaveToDisk,
                         kIdDiskPath, kIdMailHint, kIdFolderPath}) {
    EXPECT_FALSE(Enabled(id)) << id;
  }
  for (const char* id : {kIdDownloadCheck, kIdDownloadFtp, kIdDownloadFolder,
                         kIdDaily, kIdWeekly, kIdCumulative, kIdOk}) {
    EXPECT_TRUE(Enabled(id)) << id;
  }
  EXPECT_TRUE(Ticked(kIdDownloadFtp));
}

TEST_F(ExchangeDlgTest, LogShowsEveryLineWithTheNewestCurrent) {
  Show();
  dlg_.AddStatusLine(W("[Соединение с сервером...]"));
  dlg_.AddStatusLine(W("[Завершено.]"));
  EXPECT_EQ(LogLines(),
            (QStringList{Q("[Соединение с сервером...]"), Q("[Завершено.]")}));
  EXPECT_EQ(LogList()->currentRow(), 1);
  // Passing true copies the state of the controls into the members, so the log index picks up the
  // current row, 1. Nothing is selected, because the list allows a current row without a
  // selection.
  dlg_.DoDataExchange(true);
  EXPECT_EQ(dlg_.m_run.m_log.m_nLogIndex, 1);
  EXPECT_TRUE(LogList()->selectedItems().isEmpty());
}

TEST_F(ExchangeDlgTest, CloseButtonAndEscapeClose) {
  Show();
  Button(kIdClose)->click();
  EXPECT_FALSE(dlg_.isVisible());
  EXPECT_EQ(dlg_.result(), QDialog::Rejected);

  // The first dialog is closed by now, so the other ways of closing get dialogs of their own.
  CExchangeDlg other;
  other.m_run.m_pBrain = &brain_;
  other.m_run.m_pSettings = &settings_;
  other.show();
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(&other, &escape);
  EXPECT_FALSE(other.isVisible());

  // Enter on the focused close button closes too; it must not run the
  // exchange through the default button.
  settings_.ExchangeHost = "127.0.0.1:1";
  CExchangeDlg third;
  third.m_run.m_pBrain = &brain_;
  third.m_run.m_pSettings = &settings_;
  third.show();
  QWidget* close = Control(third, kIdClose);
  close->setFocus();
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(close, &enter);
  EXPECT_FALSE(third.isVisible());
  // An empty log shows that Return closed the dialog without starting the exchange.
  EXPECT_TRUE(third.m_run.m_log.Lines().empty());
}

// The whole road: a real server, the run button, the log in the list.
TEST_F(ExchangeDlgTest, RunButtonRunsTheExchangeAndStaysOpen) {
  TempDir root;
  const fs::path home = root.path() / "server";
  // The server's home has one folder for each direction, and a separate work folder becomes the
  // current directory, so files with relative names stay inside the temporary tree.
  fs::create_directories(home / "Upload");
  fs::create_directories(home / "Download");
  fs::create_directories(root.path() / "work");
  WriteBase(home / "Download" / "daily.rb", {Record("|new", "x")});
  FtpServerProcess server;
  const int port = server.Start(home, "tester", "pw-Dialog-7");
  ASSERT_GT(port, 0);
  // The current directory belongs to the whole process, so the old one is remembered and restored
  // once the run has ended.
  const fs::path oldCwd = fs::current_path();
  fs::current_path(root.path() / "work");

  settings_.ExchangeHost = "127.0.0.1:" + std::to_string(port);
  settings_.ExchangeAccount = "tester";
  settings_.ExchangePassword = "pw-Dialog-7";
  settings_.FinalUpdate = TodayDayNumber() - 1;  // only daily is ticked
  // The record's author is the user name from the settings with a leading blank.
  brain_.AppendRecord(Record("|taught", W(" Вася")));
  Show();
  Button(kIdOk)->click();
  WaitForRunEnd();
  fs::current_path(oldCwd);

  EXPECT_EQ(
      LogLines(),
      (QStringList{Q("[Соединение с сервером...]"), Q("[Отправка файла...]"),
                   Q("[Отправка файла завершена успешно. Спасибо за "
                     "сотрудничество!]"),
                   Q("[Соединение с сервером...]"),
                   Q("[Получение файла завершено успешно.(daily.rb)]"),
                   Q("[Загрузка обновления (daily.rb)...]"),
                   Q("[Сравнение (daily.rb)...]"), Q("[Завершено.]")}));
  // The run writes eight lines, so the newest one is row 7.
  EXPECT_EQ(LogList()->currentRow(), 7);
  EXPECT_TRUE(dlg_.isVisible());
  EXPECT_TRUE(fs::exists(home / "Upload" / dlg_.m_run.m_strExportFile));
  // One record was taught above and the other came with daily.rb, which shows that the update was
  // merged into the brain. The date below moves from yesterday to today for the same reason.
  EXPECT_EQ(brain_.GetRecordCount(), 2);
  EXPECT_EQ(settings_.FinalUpdate, TodayDayNumber());
}

// While the run waits on a server that trickles, the window lives: the log
// shows the lines so far, a bar runs, nothing that reaches the memory takes
// input, a second "Выполнить" does nothing, and "Прервать" ends the run
// cleanly.
TEST_F(ExchangeDlgTest, RunGoesOffTheWindowThreadAndCanBeCancelled) {
  TempDir root;
  const fs::path home = root.path() / "server";
  fs::create_directories(home / "Download");
  fs::create_directories(root.path() / "work");
  WriteBase(home / "Download" / "daily.rb", {Record("|new", "x")});
  FtpServerProcess server("faulty_ftp_server.py");
  const int port =
      server.Start(home, "tester", "pw-Dialog-7", {"--fault", "trickle"});
  ASSERT_GT(port, 0);
  const fs::path oldCwd = fs::current_path();
  fs::current_path(root.path() / "work");
  settings_.ExchangeHost = "127.0.0.1:" + std::to_string(port);
  settings_.ExchangeAccount = "tester";
  settings_.ExchangePassword = "pw-Dialog-7";
  settings_.FinalUpdate = TodayDayNumber() - 1;
  // Both timeouts are longer than the 20 seconds the test waits at most, so the slow server cannot
  // end the run by a timeout; what ends it is the cancel button.
  dlg_.m_run.m_ftpTimeouts.graceSeconds = 60;
  dlg_.m_run.m_ftpTimeouts.commandSeconds = 60;
  Show();
  Button(kIdUploadCheck)->click();  // download only
  Button(kIdOk)->click();

  ASSERT_TRUE(dlg_.IsRunning());
  QElapsedTimer clock;
  clock.start();
  // The line is added while the run goes on, so the test gives the window up to five seconds to
  // show it.
  while (LogLines().isEmpty() && clock.elapsed() < 5000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  // One line and no more: the run is still waiting for the trickling server, which is the state
  // the checks below need.
  EXPECT_EQ(LogLines(), QStringList{Q("[Соединение с сервером...]")});
  EXPECT_TRUE(dlg_.IsRunning());
  auto* progress = dlg_.findChild<QProgressBar*>("progressBar");
  auto* cancel = dlg_.findChild<QAbstractButton*>("cancelRunButton");
  ASSERT_NE(progress, nullptr);
  ASSERT_NE(cancel, nullptr);
  EXPECT_TRUE(progress->isVisible());
  EXPECT_TRUE(cancel->isVisible());
  EXPECT_TRUE(cancel->isEnabled());
  for (const char* id :
       {kIdOk, kIdUploadCheck, kIdDownloadCheck, kIdDownloadFtp,
        kIdDownloadFolder, kIdDaily, kIdClose}) {
    EXPECT_FALSE(Enabled(id)) << id;
  }
  EXPECT_FALSE(Control(dlg_, "serverButton")->isEnabled());
  Button(kIdOk)->click();
  // The click above hits a disabled button, so the handler is also called directly. It has to turn
  // down a second run by itself; the single connection line counted below proves that it did.
  dlg_.OnOK();
  EXPECT_TRUE(dlg_.isVisible());

  cancel->click();
  WaitForRunEnd();
  fs::current_path(oldCwd);

  const QStringList lines = LogLines();
  EXPECT_EQ(lines.count(Q("[Соединение с сервером...]")), 1);
  ASSERT_GE(lines.size(), 2);
  EXPECT_EQ(lines[lines.size() - 2], Q("[Обмен прерван пользователем.]"));
  EXPECT_EQ(lines.back(), Q("[Завершено.]"));
  // A cancelled download leaves nothing behind: no partial file in the work folder, no record in
  // the brain, and the old update date, so that the same update is offered again.
  EXPECT_TRUE(fs::is_empty(root.path() / "work"));
  EXPECT_EQ(brain_.GetRecordCount(), 0);
  EXPECT_EQ(settings_.FinalUpdate, TodayDayNumber() - 1);
  // The controls are back as they were before the run.
  EXPECT_TRUE(Enabled(kIdOk));
  EXPECT_TRUE(Enabled(kIdDaily));
  EXPECT_FALSE(Enabled(kIdFolderPath));
  EXPECT_FALSE(progress->isVisible());
  EXPECT_TRUE(Control(dlg_, kIdClose)->isVisible());
}

// The template's 240 x 215 dialog units in the dialog font's unit, a frame
// that cannot be resized, and a log that wraps a long line instead of
// scrolling sideways.
TEST_F(ExchangeDlgTest, TemplateSizeFixedFrameAndWrappedLog) {
  Show();
  // The unit is taken from the dialog's own font, so the size check holds for whatever font is in
  // use. The literal pixel sizes are compared only when that font is Tahoma.
  const DialogUnits units(dlg_.font());
  EXPECT_EQ(dlg_.size(), units.ToPixels(240, 215));
  if (dlg_.font().family() == QStringLiteral("Tahoma")) {
    EXPECT_EQ(units.ToPixels(300, 217), QSize(450, 353));
    EXPECT_EQ(dlg_.size(), QSize(360, 349));
  }
  EXPECT_EQ(dlg_.minimumSize(), dlg_.maximumSize());
  EXPECT_FALSE(dlg_.windowFlags() & Qt::WindowMaximizeButtonHint);
  // The window cannot grow, so the layout's smallest height has to fit into the fixed one;
  // otherwise the controls would be squeezed or cut off.
  EXPECT_LE(dlg_.layout()->minimumSize().height(), dlg_.height());

  // The 300 letters contain no blank, so the line has to break inside a word. Breaking at blanks
  // alone would leave it wider than the list.
  dlg_.AddStatusLine(W("[Ошибка: Сбой при чтении файла обновления(") +
                     CString(300, 'x') + ").]");
  QCoreApplication::processEvents();
  QListWidget* log = LogList();
  EXPECT_EQ(log->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  // A maximum of 0 means there is nothing to scroll sideways, even though the bar itself is
  // hidden. The checks below add that the line ends inside the view and takes up more than two
  // text lines.
  EXPECT_EQ(log->horizontalScrollBar()->maximum(), 0);
  EXPECT_LE(log->visualItemRect(log->item(0)).right(),
            log->viewport()->width());
  EXPECT_GT(log->visualItemRect(log->item(0)).height(),
            log->fontMetrics().height() * 2);
}

// "Сервер..." edits the login, the mode and the TLS choice in the
// settings; the password is shown as dots; Cancel keeps everything.
TEST_F(ExchangeDlgTest, ServerDialogEditsTheExchangeSettings) {
  settings_.ExchangeHost = "ftp.example.org";
  settings_.ExchangePassword = "old-secret";
  Show();
  // Cancel comes first because OK changes the settings. The second pass then also shows that the
  // cancelled edits are gone, as the password field has to read "old-secret" again.
  for (const bool accept : {false, true}) {
    SCOPED_TRACE(accept ? "OK" : "Cancel");
    // Queued before the click, because the click does not return until the server dialog has
    // closed; the timer fires inside that dialog's event loop.
    QTimer::singleShot(0, [accept] {
      auto* server = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(server, nullptr);
      EXPECT_EQ(server->windowTitle(), Q("Сервер обмена"));
      auto* password = server->findChild<QLineEdit*>("passwordEdit");
      EXPECT_EQ(password->echoMode(), QLineEdit::Password);
      EXPECT_EQ(password->text(), Q("old-secret"));
      server->findChild<QLineEdit*>("hostEdit")->setText(Q("127.0.0.1:2121"));
      server->findChild<QLineEdit*>("accountEdit")->setText(Q("вася"));
      password->setText(Q("new-secret"));
      server->findChild<QAbstractButton*>("activeRadio")->click();
      // The active mode and the TLS choice both start at 0, so one click each gives the 1 expected
      // after OK, and Cancel leaves them at 0.
      server->findChild<QAbstractButton*>("requireTlsCheck")->click();
      server->findChild<QAbstractButton*>(accept ? "okButton" : "cancelButton")
          ->click();
    });
    static_cast<QAbstractButton*>(Control(dlg_, "serverButton"))->click();
    EXPECT_EQ(settings_.ExchangeHost,
              accept ? "127.0.0.1:2121" : "ftp.example.org");
    EXPECT_EQ(settings_.ExchangePassword, accept ? "new-secret" : "old-secret");
    EXPECT_EQ(settings_.ExchangeAccount,
              accept ? W("вася") : CString(kDefaultExchangeAccount));
    EXPECT_EQ(settings_.ExchangeActiveMode, accept ? 1 : 0);
    EXPECT_EQ(settings_.ExchangeRequireTls, accept ? 1 : 0);
  }
}

// Escape and the close box during a run stop it as "Прервать" does, and
// the dialog closes by itself once the run has ended.
TEST_F(ExchangeDlgTest, ClosingDuringARunStopsItAndThenCloses) {
  TempDir root;
  const fs::path home = root.path() / "server";
  fs::create_directories(home / "Download");
  fs::create_directories(root.path() / "work");
  WriteBase(home / "Download" / "daily.rb", {Record("|new", "x")});
  FtpServerProcess server("faulty_ftp_server.py");
  const int port =
      server.Start(home, "tester", "pw-Dialog-7", {"--fault", "trickle"});
  ASSERT_GT(port, 0);
  const fs::path oldCwd = fs::current_path();
  fs::current_path(root.path() / "work");
  settings_.ExchangeHost = "127.0.0.1:" + std::to_string(port);
  settings_.ExchangeAccount = "tester";
  settings_.ExchangePassword = "pw-Dialog-7";
  settings_.FinalUpdate = TodayDayNumber() - 1;

  // Each entry is one way for a user to close the window. Escape arrives as a key event and the
  // close box as a close request, so they enter the dialog by different routes.
  const std::function<void(CExchangeDlg&)> closings[] = {
      [](CExchangeDlg& dlg) {
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(&dlg, &escape);
      },
      [](CExchangeDlg& dlg) { dlg.close(); },  // the close box, Alt+F4
  };
  for (const auto& closing : closings) {
    CExchangeDlg dlg;
    dlg.m_run.m_pBrain = &brain_;
    dlg.m_run.m_pSettings = &settings_;
    // As the server only trickles, timeouts above the 20 second limit make sure that closing the
    // window, and not a timeout, ends the run.
    dlg.m_run.m_ftpTimeouts.graceSeconds = 60;
    dlg.m_run.m_ftpTimeouts.commandSeconds = 60;
    dlg.show();
    static_cast<QAbstractButton*>(Control(dlg, kIdUploadCheck))->click();
    static_cast<QAbstractButton*>(Control(dlg, kIdOk))->click();
    ASSERT_TRUE(dlg.IsRunning());
    QElapsedTimer clock;
    clock.start();
    // Waits for the first log line, so that the window is closed while the run is at work and not
    // before it has begun.
    while (dlg.m_run.m_log.Lines().empty() && clock.elapsed() < 5000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    closing(dlg);
    // Closing during a run only asks it to stop. The window has to stay until the run has really
    // ended, since the run still uses the dialog's m_run.
    EXPECT_TRUE(dlg.isVisible()) << "closed before the run stopped";
    while (dlg.IsRunning() && clock.elapsed() < 20000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    ASSERT_FALSE(dlg.IsRunning());
    // One more round of events, so that a close queued at the end of the run is carried out before
    // the checks.
    QCoreApplication::processEvents();
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    const auto& lines = dlg.m_run.m_log.Lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], W("[Обмен прерван пользователем.]"));
    EXPECT_EQ(lines.back(), W("[Завершено.]"));
  }
  fs::current_path(oldCwd);
  // Checked after both ways of closing: neither may have merged a record or moved the update date.
  EXPECT_EQ(brain_.GetRecordCount(), 0);
  EXPECT_EQ(settings_.FinalUpdate, TodayDayNumber() - 1);
}

// However tall the lines, the newest one ends at the log's bottom edge once
// the lines fill the log, and the one before it stands right above.
TEST_F(ExchangeDlgTest, NewestLinesEndAtTheLogsBottomEdge) {
  Show();
  QListWidget* log = LogList();
  // Very short and very long lines alternate, so their wrapped heights differ widely. Two rounds
  // of six add twelve lines, and the position is checked after each one.
  const CString lengths[] = {CString(10, 'a'),  CString(400, 'b'),
                             CString(20, 'c'),  CString(900, 'd'),
                             CString(300, 'e'), CString(5, 'f')};
  int added = 0;
  for (int round = 0; round < 2; ++round) {
    for (const CString& text : lengths) {
      dlg_.AddStatusLine("[" + text + "]");
      QCoreApplication::processEvents();
      ++added;
      SCOPED_TRACE("line " + std::to_string(added));
      const QRect last = log->visualItemRect(log->item(added - 1));
      // The height of all lines, measured from the top of the first to the bottom of the last. It
      // does not depend on scrolling: with the first top at -40 and the last line ending at 100,
      // it is 140.
      const int content =
          last.bottom() + 1 - log->visualItemRect(log->item(0)).top();
      // Until the lines fill the log, the newest ends where the content ends; after that it ends
      // at the bottom edge. In a view 100 pixels high, 60 pixels of lines end at 60 and 140 pixels
      // of lines end at 100.
      EXPECT_EQ(last.bottom() + 1,
                std::min(content, log->viewport()->height()));
      if (added > 1) {
        const QRect before = log->visualItemRect(log->item(added - 2));
        EXPECT_EQ(before.bottom() + 1, last.top());
      }
    }
  }
  EXPECT_EQ(log->currentRow(), added - 1);
}

// While no server has been named (the example host, or nothing), the log
// says so, and a run that needs the server asks for it first: cancelled,
// nothing runs and nothing is contacted; named, the run goes to it. A run
// to the disk and from a folder needs no server.
TEST_F(ExchangeDlgTest, NoServerSetIsSaidAndTheRunAsksForOneFirst) {
  const QString kNoServer =
      Q("[Сервер обмена не задан: укажите его кнопкой «Сервер...».]");
  // The last address has a leading blank, other letter case and a port, yet still counts as the
  // example host, so the check must not be a plain string comparison.
  for (const char* host : {kDefaultExchangeHost, "", " FTP.Example.ORG:21"}) {
    SCOPED_TRACE(host);
    settings_.ExchangeHost = host;
    CExchangeDlg dlg;
    dlg.m_run.m_pBrain = &brain_;
    dlg.m_run.m_pSettings = &settings_;
    dlg.show();
    // The notice is there as soon as the dialog is shown, before any run, and it is the only line.
    ASSERT_EQ(dlg.m_run.m_log.Lines().size(), 1u);
    EXPECT_EQ(ToQString(dlg.m_run.m_log.Lines()[0]), kNoServer);
  }
  settings_.ExchangeHost = "ftp.example.net:2121";
  {
    CExchangeDlg named;
    named.m_run.m_pBrain = &brain_;
    named.m_run.m_pSettings = &settings_;
    named.show();
    EXPECT_TRUE(named.m_run.m_log.Lines().empty());
  }

  TempDir root;
  const fs::path home = root.path() / "server";
  fs::create_directories(home / "Upload");
  fs::create_directories(home / "Download");
  fs::create_directories(root.path() / "work");
  WriteBase(home / "Download" / "daily.rb", {Record("|new", "x")});
  FtpServerProcess server;
  const int port = server.Start(home, "tester", "pw-Dialog-7");
  ASSERT_GT(port, 0);
  const fs::path oldCwd = fs::current_path();
  fs::current_path(root.path() / "work");
  settings_.ExchangeHost = kDefaultExchangeHost;
  settings_.ExchangeAccount = "tester";
  settings_.ExchangePassword = "pw-Dialog-7";
  settings_.FinalUpdate = TodayDayNumber() - 1;
  brain_.AppendRecord(Record("|taught", W(" Вася")));
  Show();

  // The server dialog's answer: "" cancels it, anything else is typed in
  // as the address and confirmed.
  int asked = 0;
  // Must be called before each click that opens the server dialog, as the timer answers once. The
  // address is copied into the inner lambda because the string passed in may be gone when the
  // timer fires, while asked is shared by reference so that the calls add up.
  auto answer = [&asked](const std::string& address) {
    QTimer::singleShot(0, [&asked, address] {
      auto* dialog =
          qobject_cast<CServerDlg*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      ++asked;
      if (address.empty()) {
        dialog->reject();
        return;
      }
      dialog->findChild<QLineEdit*>("hostEdit")
          ->setText(QString::fromStdString(address));
      dialog->findChild<QAbstractButton*>("okButton")->click();
    });
  };
  answer("");
  // The click returns after the server dialog has been answered, so asked can be checked at once,
  // without pumping events.
  Button(kIdOk)->click();
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(dlg_.IsRunning());
  // Still just the notice from opening the dialog: the cancelled question added no line, and the
  // check above shows that no run was started.
  EXPECT_EQ(LogLines(), QStringList{kNoServer});
  EXPECT_EQ(settings_.ExchangeHost, kDefaultExchangeHost);

  answer("127.0.0.1:" + std::to_string(port));
  Button(kIdOk)->click();
  EXPECT_EQ(asked, 2);
  WaitForRunEnd();
  const QStringList lines = LogLines();
  ASSERT_GE(lines.size(), 3);
  EXPECT_EQ(lines[1], Q("[Соединение с сервером...]"));
  EXPECT_EQ(lines.back(), Q("[Завершено.]"));
  EXPECT_TRUE(fs::exists(home / "Upload" / dlg_.m_run.m_strExportFile));
  EXPECT_EQ(brain_.GetRecordCount(), 2);  // taught, and the update's new

  // To the disk and from a folder: no server asked for.
  settings_.ExchangeHost = "";
  CExchangeDlg local;
  local.m_run.m_pBrain = &brain_;
  local.m_run.m_pSettings = &settings_;
  local.show();
  // The base file has no folder, so the default disk path is the bare export name. The file
  // therefore goes to the current directory, which is why the old one is restored only at the end.
  static_cast<QAbstractButton*>(Control(local, kIdSaveToDisk))->click();
  static_cast<QAbstractButton*>(Control(local, kIdDownloadFolder))->click();
  static_cast<QLineEdit*>(Control(local, kIdFolderPath))
      ->setText(
          QString::fromStdString((home / "Download" / "daily.rb").string()));
  static_cast<QAbstractButton*>(Control(local, kIdOk))->click();
  QElapsedTimer clock;
  clock.start();
  while (local.IsRunning() && clock.elapsed() < 20000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  // Still two: the local run did not open the server dialog.
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(ToQString(local.m_run.m_log.Lines().back()), Q("[Завершено.]"));
  fs::current_path(oldCwd);
}

// OK in "Сервер обмена" takes only an address the exchange can connect to;
// otherwise a box names the field, the dialog stays, the address field
// keeps the focus and the settings keep their host.
TEST_F(ExchangeDlgTest, ServerDialogRefusesAnAddressTheExchangeCannotUse) {
  // Blanks around an address are trimmed, so " ftp.example.net " is stored without them, while
  // blanks and control characters inside are refused. A port has to be all digits from 1 to 65535:
  // 65535 passes, and 0, 65536, "2a" and a bare colon do not. A missing host, a user part and
  // Cyrillic letters are refused too.
  struct Case {
    const char* typed;
    const char* stored;  // nullptr: refused
  };
  const Case cases[] = {
      {"", nullptr},
      {"   ", nullptr},
      {"bad host:99999", nullptr},
      {"bad\thost", nullptr},
      {"host\x01name", nullptr},
      {"host:0", nullptr},
      {"host:65536", nullptr},
      {"host:99999", nullptr},
      {"host:", nullptr},
      {":21", nullptr},
      {"host:2a", nullptr},
      {"сервер.example.org", nullptr},
      {"user@host", nullptr},
      {"127.0.0.1:2121", "127.0.0.1:2121"},
      {" ftp.example.net ", "ftp.example.net"},
      {"h-1.example.net:1", "h-1.example.net:1"},
      {"h:65535", "h:65535"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    // Set anew for each case, as an accepted address from the case before would have replaced it.
    settings_.ExchangeHost = "kept.example.net";
    CServerDlg server(&settings_);
    server.show();
    auto* host = server.findChild<QLineEdit*>("hostEdit");
    auto* account = server.findChild<QLineEdit*>("accountEdit");
    host->setText(Q(c.typed));
    // The focus is moved away first, so finding it on the address field afterwards shows that the
    // refusal put it there.
    account->setFocus();
    // Has to exist before the click, because a refusal opens its message box while the click is
    // still being handled. For an accepted address its list must stay empty.
    BoxCloser boxes;
    server.findChild<QAbstractButton*>("okButton")->click();
    if (c.stored != nullptr) {
      EXPECT_TRUE(boxes.boxes.empty());
      EXPECT_EQ(server.result(), QDialog::Accepted);
      EXPECT_EQ(settings_.ExchangeHost, c.stored);
      continue;
    }
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_TRUE(boxes.boxes[0].text.contains(Q("«Адрес»")))
        << boxes.boxes[0].text.toStdString();
    EXPECT_TRUE(server.isVisible());
    EXPECT_EQ(server.focusWidget(), host);
    EXPECT_EQ(settings_.ExchangeHost, "kept.example.net");
  }
}

// Every button and box of the exchange center and every box of the server
// dialog goes by its own name in the help page about them, and no old
// name is left there.
TEST(ExchangeHelpTest, HelpNamesTheControlsAsTheDialogsDo) {
  std::ifstream file(VAZ_FIXTURES_DIR "/../../help/obmen.htm");
  ASSERT_TRUE(file.good());
  // The page is decoded as UTF-8, which fromStdString assumes; the names from the dialogs are then
  // searched for in the same form.
  const QString page = QString::fromStdString(
      std::string(std::istreambuf_iterator<char>(file), {}));
  CExchangeDlg exchange;
  CAppSettings settings;
  CServerDlg server(&settings);
  QStringList names;
  for (QAbstractButton* button : exchange.findChildren<QAbstractButton*>()) {
    names << button->text();
  }
  for (QCheckBox* box : server.findChildren<QCheckBox*>()) names << box->text();
  // Guards against a lookup that finds too few controls, which would let the loop below pass
  // without checking much.
  ASSERT_GE(names.size(), 12);
  for (QString name : names) {
    // The & marks the underlined letter and is not part of the visible name, so it is removed
    // before the search in the page.
    name.remove(QLatin1Char('&'));
    EXPECT_TRUE(page.contains(name)) << name.toStdString();
  }
  EXPECT_FALSE(page.contains(Q("требовать шифрование")));
}

}  // namespace
