// SPDX-License-Identifier: GPL-3.0-or-later
// The exchange center's vetting of updates: "Фильтр обновлений...", the
// option "Показывать обновления перед слиянием" and the review dialog that
// a run shows over the center while it waits.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTimer>
#include <QTreeWidget>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/brain.h"
#include "settings/app_settings.h"
#include "tests/support/ftp_server_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text.h"
#include "ui/exchange_dlg.h"

namespace fs = std::filesystem;

namespace {

// Drives the exchange center as a user would: child widgets are found by object name and clicked,
// and the outcome is read from the brain and settings that the dialog's run points to.
// RunFromFolder prepares a source file and the controls, then AnswerDialog clicks a button,
// answers the modal dialog that opens and waits until the run is over. That order matters, because
// the run button acts on what the controls hold at the click. Both tests compare lists and phrases
// before and after such an answer.
QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

class ExchangeVettingDlgTest : public testing::Test {
 protected:
  ExchangeVettingDlgTest() {
    settings_.BaseFile = dir_.Name("base.rb");
    settings_.UserName = W("Вася");
    settings_.FinalUpdate = TodayDayNumber();
    dlg_.m_run.m_pBrain = &brain_;
    dlg_.m_run.m_pSettings = &settings_;
    dlg_.show();
  }

  template <class T = QWidget>
  static T* Child(const QWidget& parent, const char* name) {
    // A wrong name fails the test with that name in the message, but null still comes back, so
    // chained calls depend on the widget existing.
    T* child = parent.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
  }

  // Clicks button while a timer hands the first dialog it opens to answer.
  void AnswerDialog(QAbstractButton* button,
                    const std::function<void(QDialog*)>& answer) {
    bool answered = false;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
      auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      // The timer keeps ticking inside the dialog's own event loop, so ticks with no modal widget,
      // with the center itself in front, or after the first answer are passed over.
      if (modal == nullptr || modal == &dlg_ || answered) return;
      answered = true;
      answer(modal);
    });
    // Must start before the click: a modal dialog can hold click() until it is closed, and then
    // only the timer can reach it.
    timer.start(10);
    button->click();
    QElapsedTimer clock;
    clock.start();
    // click() may return while the run is still going, so events are pumped until the dialog was
    // answered and the run has ended; 20 seconds bounds a hang.
    while ((!answered || dlg_.IsRunning()) && clock.elapsed() < 20000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    EXPECT_TRUE(answered);
    EXPECT_FALSE(dlg_.IsRunning());
  }

  // A run taking update from a network folder.
  void RunFromFolder(const std::vector<CPhraseRecord>& update) {
    WriteBase(dir_.Path("share.rb"), update);
    // Sets up the controls and leaves the start to the caller, who clicks runButton through
    // AnswerDialog. The click toggles the box, so on a second call in the same test the check
    // keeps upload off.
    auto* upload = Child<QAbstractButton>(dlg_, "uploadCheck");
    if (upload->isChecked()) upload->click();  // download only
    Child<QAbstractButton>(dlg_, "downloadFolderRadio")->click();
    Child<QLineEdit>(dlg_, "folderPathEdit")
        ->setText(QString::fromStdString(dir_.Name("share.rb")));
  }

  std::vector<CString> Phrases() const {
    std::vector<CString> phrases;
    for (const CPhraseRecord& record : brain_.RecordsInUse()) {
      phrases.push_back(record.phrase.str());
    }
    return phrases;
  }

  TempDir dir_;
  CAppSettings settings_;
  CBrain brain_;
  // Declared last and so destroyed first, while the brain and settings its run points to still
  // exist.
  CExchangeDlg dlg_;
};

TEST_F(ExchangeVettingDlgTest, FilterDialogEditsTheListsOnlyOnOk) {
  settings_.FilterAuthors = W("Спамер");
  // Cancel comes first: it leaves the list at its starting value, which the OK pass again expects
  // to find in the dialog.
  for (const bool ok : {false, true}) {
    SCOPED_TRACE(ok ? "OK" : "Cancel");
    AnswerDialog(
        Child<QAbstractButton>(dlg_, "filterButton"), [ok](QDialog* filter) {
          EXPECT_EQ(filter->windowTitle(), Q("Фильтр обновлений"));
          auto* authors = Child<QPlainTextEdit>(*filter, "authorsEdit");
          EXPECT_EQ(authors->toPlainText(), Q("Спамер"));
          EXPECT_EQ(Child<QPlainTextEdit>(*filter, "wordsEdit")->toPlainText(),
                    QString());
          // Lines are trimmed, blank ones dropped and the rest joined with a bar, so this text is
          // stored as "Спамер|Вася Пупкин".
          authors->setPlainText(Q("Спамер\n  Вася Пупкин \n\n"));
          Child<QPlainTextEdit>(*filter, "wordsEdit")
              ->setPlainText(Q("реклама\nкупи"));
          Child<QAbstractButton>(*filter, ok ? "okButton" : "cancelButton")
              ->click();
        });
    EXPECT_EQ(settings_.FilterAuthors,
              ok ? W("Спамер|Вася Пупкин") : W("Спамер"));
    EXPECT_EQ(settings_.FilterWords, ok ? W("реклама|купи") : CString());
  }
}

TEST_F(ExchangeVettingDlgTest, ReviewMergesWhatIsTickedAndRefusesAnAuthor) {
  auto* review = Child<QAbstractButton>(dlg_, "reviewCheck");
  EXPECT_EQ(review->text(), Q("Показывать о&бновления перед слиянием"));
  EXPECT_FALSE(review->isChecked());
  review->click();
  EXPECT_EQ(settings_.ReviewUpdates, 1);

  // Four records by three authors: the tree groups them as Петя with 2, Спамер with 1 and Коля
  // with 1, the leading blank of " Коля" not being shown.
  RunFromFolder({Record("|a", W("Петя")), Record("|b", W("Петя")),
                 Record("|c", W("Спамер")), Record("|d", W(" Коля"))});
  AnswerDialog(Child<QAbstractButton>(dlg_, "runButton"), [](QDialog* shown) {
    EXPECT_EQ(shown->windowTitle(), Q("Обновления перед слиянием"));
    auto* tree = Child<QTreeWidget>(*shown, "recordTree");
    ASSERT_EQ(tree->topLevelItemCount(), 3);
    EXPECT_EQ(tree->topLevelItem(0)->text(0), Q("Петя (записей: 2)"));
    EXPECT_EQ(tree->topLevelItem(2)->text(0), Q("Коля (записей: 1)"));
    EXPECT_EQ(tree->topLevelItem(0)->child(1)->text(0), Q("b"));
    // Untick one record, refuse an author, accept the rest.
    tree->topLevelItem(0)->child(0)->setCheckState(0, Qt::Unchecked);
    EXPECT_EQ(tree->topLevelItem(0)->checkState(0), Qt::PartiallyChecked);
    // The refuse button takes the author from the current item, so a record of that author has to
    // be made current first.
    tree->setCurrentItem(tree->topLevelItem(1)->child(0));
    Child<QAbstractButton>(*shown, "refuseAuthorButton")->click();
    Child<QAbstractButton>(*shown, "acceptButton")->click();
  });
  // "|a" was unticked and "|c" fell with its author, which leaves "|b" and "|d".
  EXPECT_EQ(Phrases(), (std::vector<CString>{"|b", "|d"}));
  EXPECT_EQ(settings_.FilterAuthors, W("Спамер"));

  // "Отклонить всё": nothing comes in, and nothing is refused for later.
  RunFromFolder({Record("|e", W("Петя"))});
  AnswerDialog(Child<QAbstractButton>(dlg_, "runButton"), [](QDialog* shown) {
    Child<QAbstractButton>(*shown, "rejectButton")->click();
  });
  EXPECT_EQ(Phrases(), (std::vector<CString>{"|b", "|d"}));
  EXPECT_FALSE(fs::exists(dir_.Path("base.rb.refused")));
}

}  // namespace
