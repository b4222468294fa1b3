#include "ui/exchange_dlg.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/brain.h"
#include "engine/text_utils.h"
#include "settings/app_settings.h"
#include "tests/support/ftp_server_process.h"
#include "tests/support/text.h"

namespace fs = std::filesystem;

namespace {

QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

class ExchangeDlgTest : public ::testing::Test {
 protected:
  ExchangeDlgTest() {
    settings_.BaseFile = "zodOrad.rb";
    settings_.UserName = W("Вася");
    settings_.ExchangeMail = "swap@example.org";
    settings_.FinalUpdate = TodayDayNumber();
    dlg_.m_pBrain = &brain_;
    dlg_.m_pSettings = &settings_;
  }

  void Show() { dlg_.show(); }

  QAbstractButton* Button(int id) {
    return static_cast<QAbstractButton*>(dlg_.Control(id));
  }
  bool Enabled(int id) { return dlg_.Control(id)->isEnabled(); }
  bool Ticked(int id) { return Button(id)->isChecked(); }
  QString Text(int id) {
    return static_cast<QLineEdit*>(dlg_.Control(id))->text();
  }
  QListWidget* LogList() {
    return static_cast<QListWidget*>(dlg_.Control(CExchangeDlg::kIdLog));
  }
  QStringList LogLines() {
    QStringList lines;
    for (int i = 0; i < LogList()->count(); ++i) {
      lines << LogList()->item(i)->text();
    }
    return lines;
  }

  CAppSettings settings_;
  CBrain brain_;
  CExchangeDlg dlg_;
};

TEST_F(ExchangeDlgTest, OpensWithCaptionTextsAndUploadToServer) {
  Show();
  EXPECT_EQ(dlg_.windowTitle(), Q("Центр обмена"));
  EXPECT_EQ(
      static_cast<QLabel*>(dlg_.Control(CExchangeDlg::kIdMailHint))->text(),
      Q("Вышлите этот файл по e-mail на swap@example.org"));
  EXPECT_EQ(Button(CExchangeDlg::kIdOk)->text(), Q("&Выполнить"));
  EXPECT_EQ(Button(CExchangeDlg::kIdClose)->text(), Q("&Закрыть"));
  EXPECT_TRUE(Ticked(CExchangeDlg::kIdUploadCheck));
  EXPECT_TRUE(Ticked(CExchangeDlg::kIdDownloadCheck));
  EXPECT_TRUE(Ticked(CExchangeDlg::kIdUploadFtp));
  EXPECT_TRUE(Ticked(CExchangeDlg::kIdDownloadFtp));
  EXPECT_EQ(dlg_.m_nUploadTarget, 0);
  EXPECT_EQ(dlg_.m_nDownloadSource, 0);
  for (int id : {CExchangeDlg::kIdDiskPath, CExchangeDlg::kIdMailHint,
                 CExchangeDlg::kIdFolderPath}) {
    EXPECT_FALSE(Enabled(id)) << id;
  }
  for (int id : {CExchangeDlg::kIdUploadCheck, CExchangeDlg::kIdUploadFtp,
                 CExchangeDlg::kIdSaveToDisk, CExchangeDlg::kIdDownloadFtp,
                 CExchangeDlg::kIdDownloadFolder, CExchangeDlg::kIdDaily,
                 CExchangeDlg::kIdWeekly, CExchangeDlg::kIdCumulative,
                 CExchangeDlg::kIdOk}) {
    EXPECT_TRUE(Enabled(id)) << id;
  }
  EXPECT_EQ(LogList()->selectionMode(), QAbstractItemView::NoSelection);
  EXPECT_EQ(LogList()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(
      dlg_.m_strExportFile.rfind(Transliterate(settings_.UserName) + "_", 0),
      0u);
}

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
    CExchangeDlg dlg;
    dlg.m_pBrain = &brain_;
    dlg.m_pSettings = &settings;
    dlg.show();
    auto ticked = [&](int id) {
      return static_cast<QAbstractButton*>(dlg.Control(id))->isChecked();
    };
    EXPECT_EQ(ticked(CExchangeDlg::kIdDaily), c.daily);
    EXPECT_EQ(ticked(CExchangeDlg::kIdWeekly), c.weekly);
    EXPECT_EQ(ticked(CExchangeDlg::kIdCumulative), c.cumulative);
  }
}

TEST_F(ExchangeDlgTest, NeverUpdatedTicksAllThree) {
  settings_.FinalUpdate = 0;
  Show();
  EXPECT_TRUE(Ticked(CExchangeDlg::kIdDaily));
  EXPECT_TRUE(Ticked(CExchangeDlg::kIdWeekly));
  EXPECT_TRUE(Ticked(CExchangeDlg::kIdCumulative));
}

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
    dlg.m_pBrain = &brain_;
    dlg.m_pSettings = &settings;
    dlg.show();
    EXPECT_EQ(static_cast<QLineEdit*>(dlg.Control(CExchangeDlg::kIdDiskPath))
                  ->text()
                  .toStdString(),
              c.folder + dlg.m_strExportFile);
  }
}

TEST_F(ExchangeDlgTest, RunButtonNeedsOneOfTheTwoParts) {
  Show();
  Button(CExchangeDlg::kIdUploadCheck)->click();
  EXPECT_TRUE(Enabled(CExchangeDlg::kIdOk));
  Button(CExchangeDlg::kIdDownloadCheck)->click();
  EXPECT_FALSE(Enabled(CExchangeDlg::kIdOk));
  for (int id : {CExchangeDlg::kIdUploadFtp, CExchangeDlg::kIdSaveToDisk,
                 CExchangeDlg::kIdDownloadFtp, CExchangeDlg::kIdDownloadFolder,
                 CExchangeDlg::kIdDaily, CExchangeDlg::kIdWeekly,
                 CExchangeDlg::kIdCumulative, CExchangeDlg::kIdFolderPath}) {
    EXPECT_FALSE(Enabled(id)) << id;
  }
  Button(CExchangeDlg::kIdDownloadCheck)->click();
  EXPECT_TRUE(Enabled(CExchangeDlg::kIdOk));
  EXPECT_TRUE(Enabled(CExchangeDlg::kIdDaily));
  EXPECT_FALSE(Enabled(CExchangeDlg::kIdFolderPath));
}

TEST_F(ExchangeDlgTest, DiskTargetEnablesPathAndHint) {
  Show();
  Button(CExchangeDlg::kIdSaveToDisk)->click();
  EXPECT_TRUE(Enabled(CExchangeDlg::kIdDiskPath));
  EXPECT_TRUE(Enabled(CExchangeDlg::kIdMailHint));
  // Switching the part off and on again keeps the disk choice's controls.
  Button(CExchangeDlg::kIdUploadCheck)->click();
  EXPECT_FALSE(Enabled(CExchangeDlg::kIdDiskPath));
  Button(CExchangeDlg::kIdUploadCheck)->click();
  EXPECT_TRUE(Enabled(CExchangeDlg::kIdDiskPath));
  EXPECT_TRUE(Enabled(CExchangeDlg::kIdMailHint));
  Button(CExchangeDlg::kIdUploadFtp)->click();
  EXPECT_FALSE(Enabled(CExchangeDlg::kIdDiskPath));
  EXPECT_FALSE(Enabled(CExchangeDlg::kIdMailHint));
}

TEST_F(ExchangeDlgTest, FolderSourceSwapsBoxesForThePath) {
  Show();
  Button(CExchangeDlg::kIdDownloadFolder)->click();
  EXPECT_TRUE(Enabled(CExchangeDlg::kIdFolderPath));
  for (int id : {CExchangeDlg::kIdDaily, CExchangeDlg::kIdWeekly,
                 CExchangeDlg::kIdCumulative}) {
    EXPECT_FALSE(Enabled(id)) << id;
  }
  Button(CExchangeDlg::kIdDownloadCheck)->click();
  Button(CExchangeDlg::kIdDownloadCheck)->click();
  EXPECT_TRUE(Enabled(CExchangeDlg::kIdFolderPath));
  EXPECT_FALSE(Enabled(CExchangeDlg::kIdDaily));
  Button(CExchangeDlg::kIdDownloadFtp)->click();
  EXPECT_FALSE(Enabled(CExchangeDlg::kIdFolderPath));
  EXPECT_TRUE(Enabled(CExchangeDlg::kIdDaily));
}

TEST_F(ExchangeDlgTest, FirstRunLocksTheUploadPartOff) {
  dlg_.m_bUpload = 0;
  Show();
  EXPECT_FALSE(Ticked(CExchangeDlg::kIdUploadCheck));
  for (int id : {CExchangeDlg::kIdUploadCheck, CExchangeDlg::kIdUploadFtp,
                 CExchangeDlg::kIdSaveToDisk, CExchangeDlg::kIdDiskPath,
                 CExchangeDlg::kIdMailHint, CExchangeDlg::kIdFolderPath}) {
    EXPECT_FALSE(Enabled(id)) << id;
  }
  for (int id : {CExchangeDlg::kIdDownloadCheck, CExchangeDlg::kIdDownloadFtp,
                 CExchangeDlg::kIdDownloadFolder, CExchangeDlg::kIdDaily,
                 CExchangeDlg::kIdWeekly, CExchangeDlg::kIdCumulative,
                 CExchangeDlg::kIdOk}) {
    EXPECT_TRUE(Enabled(id)) << id;
  }
  EXPECT_TRUE(Ticked(CExchangeDlg::kIdDownloadFtp));
}

TEST_F(ExchangeDlgTest, LogShowsEveryLineWithTheNewestCurrent) {
  Show();
  dlg_.AddStatusLine(W("[Соединение с сервером...]"));
  dlg_.AddStatusLine(W("[Завершено.]"));
  EXPECT_EQ(LogLines(),
            (QStringList{Q("[Соединение с сервером...]"), Q("[Завершено.]")}));
  EXPECT_EQ(LogList()->currentRow(), 1);
  dlg_.DoDataExchange(true);
  EXPECT_EQ(dlg_.m_log.m_nLogIndex, 1);
  EXPECT_TRUE(LogList()->selectedItems().isEmpty());
}

TEST_F(ExchangeDlgTest, CloseButtonAndEscapeClose) {
  Show();
  Button(CExchangeDlg::kIdClose)->click();
  EXPECT_FALSE(dlg_.isVisible());
  EXPECT_EQ(dlg_.result(), QDialog::Rejected);

  CExchangeDlg other;
  other.m_pBrain = &brain_;
  other.m_pSettings = &settings_;
  other.show();
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(&other, &escape);
  EXPECT_FALSE(other.isVisible());

  // Enter on the focused close button closes too; it must not run the
  // exchange through the default button.
  settings_.ExchangeHost = "127.0.0.1:1";
  CExchangeDlg third;
  third.m_pBrain = &brain_;
  third.m_pSettings = &settings_;
  third.show();
  QWidget* close = third.Control(CExchangeDlg::kIdClose);
  close->setFocus();
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(close, &enter);
  EXPECT_FALSE(third.isVisible());
  EXPECT_TRUE(third.m_log.Lines().empty());
}

// The whole road: a real server, the run button, the log in the list.
TEST_F(ExchangeDlgTest, RunButtonRunsTheExchangeAndStaysOpen) {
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

  settings_.ExchangeHost = "127.0.0.1:" + std::to_string(port);
  settings_.ExchangeAccount = "tester";
  settings_.ExchangePassword = "pw-Dialog-7";
  settings_.FinalUpdate = TodayDayNumber() - 1;  // only daily is ticked
  brain_.AppendRecord(Record("|taught", W(" Вася")));
  Show();
  Button(CExchangeDlg::kIdOk)->click();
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
  EXPECT_EQ(LogList()->currentRow(), 7);
  EXPECT_TRUE(dlg_.isVisible());
  EXPECT_TRUE(fs::exists(home / "Upload" / dlg_.m_strExportFile));
  EXPECT_EQ(brain_.GetRecordCount(), 2);
  EXPECT_EQ(settings_.FinalUpdate, TodayDayNumber());
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // ctest lists the cases at build time, where there is no window system.
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
