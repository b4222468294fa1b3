// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/exchange_dlg.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QListWidget>
#include <QPixmap>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QThread>
#include <algorithm>
#include <ctime>
#include <utility>

#include "settings/app_settings.h"
#include "ui/app_setup.h"
#include "ui/filter_dlg.h"
#include "ui/fonts.h"
#include "ui/guard.h"
#include "ui/qt_text.h"
#include "ui/review_dlg.h"
#include "ui/server_dlg.h"
#include "ui_exchange_dlg.h"

namespace {

// The template's size in dialog units.
constexpr int kTemplateWidth = 240;
constexpr int kTemplateHeight = 215;

// Radio group index: 0 for first, 1 for second, -1 when neither is set.
int CheckedIndex(const QAbstractButton* first, const QAbstractButton* second) {
  if (first->isChecked()) return 0;
  if (second->isChecked()) return 1;
  return -1;
}

// The reverse of CheckedIndex: an index other than 0 or 1, such as the -1 it returns for an unset
// pair, clears both buttons.
void SetCheckedIndex(QButtonGroup* group, QAbstractButton* first,
                     QAbstractButton* second, int index) {
  if (index == 0 || index == 1) {
    (index == 0 ? first : second)->setChecked(true);
    return;
  }
  // An exclusive group cannot be emptied by unchecking its button.
  group->setExclusive(false);
  first->setChecked(false);
  second->setChecked(false);
  group->setExclusive(true);
}

// Lays each log line out at the list's width, wrapped, so that a long line
// takes more rows instead of a horizontal scroll bar.
class WrappingDelegate : public QStyledItemDelegate {
 public:
  explicit WrappingDelegate(QListWidget* list)
      : QStyledItemDelegate(list), list_(list) {}

  // The height depends on the wrapped text at the list's present width. With a viewport of 200
  // pixels and a style margin of 2, the margin is 2 * (2 + 1) = 6 and the text wraps at 194.
  QSize sizeHint(const QStyleOptionViewItem& option,
                 const QModelIndex& index) const override {
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    const int width = list_->viewport()->width();
    const int margin =
        2 * (list_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1);
    // The huge height leaves the text free to grow downwards, and wrapping anywhere breaks a long
    // path or address that has no spaces.
    const QRect bounds = item.fontMetrics.boundingRect(
        QRect(0, 0, width - margin, 1 << 20),
        Qt::TextWordWrap | Qt::TextWrapAnywhere, item.text);
    const int height =
        std::max(QStyledItemDelegate::sizeHint(option, index).height(),
                 bounds.height() + 2);
    return QSize(width, height);
  }

  // Drawing has to wrap just as sizeHint measured, or the extra rows it reserved would stay blank
  // and the text would be cut short.
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    QStyleOptionViewItem item = option;
    item.features |= QStyleOptionViewItem::WrapText;
    QStyledItemDelegate::paint(painter, item, index);
  }

 private:
  // Not owned. The list is also the delegate's parent, so it outlives the delegate.
  QListWidget* list_;
};

// Whether the user has named an exchange server: the profile's first-run
// host is a reserved example name that no exchange answers, so it is never
// contacted.
bool ServerIsSet(const CAppSettings& settings) {
  const QString name = ToQString(settings.ExchangeHost)
                           .trimmed()
                           .section(QLatin1Char(':'), 0, 0);
  return !name.isEmpty() && name.compare(QLatin1String(kDefaultExchangeHost),
                                         Qt::CaseInsensitive) != 0;
}

}  // namespace

CExchangeDlg::CExchangeDlg(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::CExchangeDlg>()) {
  ui_->setupUi(this);
  ApplyDialogFont(this);
  ApplyLightPalette(this);
  // A modal frame of the template's size: no resizing, no maximising.
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint |
                 Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  setFixedSize(DialogUnits(font()).ToPixels(kTemplateWidth, kTemplateHeight));

  // The filter's button shares the folder source's row; kept to the
  // radio button's height, so that the row leaves the log its room.
  ui_->filterButton->setMaximumHeight(
      ui_->downloadFolderRadio->sizeHint().height());
  ui_->logList->setItemDelegate(new WrappingDelegate(ui_->logList));
  // A wrapped line may be taller than the list: scrolled by item, the list
  // would show the newest line at its top with empty rows below.
  ui_->logList->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  // The controls above take the template's height first; the log keeps
  // room for three lines, which its scroll bar alone would not fit in.
  ui_->logList->setMinimumHeight(3 * ui_->logList->fontMetrics().height() +
                                 2 * ui_->logList->frameWidth());

  const QPixmap banner(QStringLiteral(":/res/banner.png"));
  if (banner.isNull()) {
    ui_->bannerLabel->hide();
  } else {
    ui_->bannerLabel->setPixmap(banner);
  }

  // Lines and progress come from the run's thread: they are handed to this
  // one, where the widgets live.
  m_run.m_log.SetOnLineAdded([this](const CString& text, int index) {
    const QString line = ToQString(text);
    auto show = [this, line, index] {
      ui_->logList->addItem(line);
      ui_->logList->setCurrentRow(index);
      // The newest lines end at the list's bottom edge.
      ui_->logList->scrollToBottom();
    };
    if (QThread::currentThread() == thread()) {
      show();
    } else {
      QMetaObject::invokeMethod(this, show, Qt::QueuedConnection);
    }
  });
  m_run.m_onProgress = [this](ExchangeRun::ProgressUnit unit, int64_t done,
                              int64_t total) {
    QMetaObject::invokeMethod(
        this, [this, unit, done, total] { ShowProgress(unit, done, total); },
        Qt::QueuedConnection);
  };

  connect(ui_->uploadFtpRadio, &QAbstractButton::clicked, this,
          &CExchangeDlg::OnUploadFtp);
  connect(ui_->saveToDiskRadio, &QAbstractButton::clicked, this,
          &CExchangeDlg::OnSaveToDisk);
  connect(ui_->downloadFtpRadio, &QAbstractButton::clicked, this,
          &CExchangeDlg::OnDownloadFtp);
  connect(ui_->downloadFolderRadio, &QAbstractButton::clicked, this,
          &CExchangeDlg::OnDownloadFolder);
  connect(ui_->uploadCheck, &QAbstractButton::clicked, this,
          &CExchangeDlg::OnUploadCheck);
  connect(ui_->downloadCheck, &QAbstractButton::clicked, this,
          &CExchangeDlg::OnDownloadCheck);
  connect(ui_->runButton, &QAbstractButton::clicked, this, &CExchangeDlg::OnOK);
  connect(ui_->cancelRunButton, &QAbstractButton::clicked, this,
          &CExchangeDlg::OnCancelRun);
  connect(ui_->serverButton, &QAbstractButton::clicked, this,
          &CExchangeDlg::OnServer);
  connect(ui_->filterButton, &QAbstractButton::clicked, this,
          &CExchangeDlg::OnFilter);
  connect(ui_->reviewCheck, &QAbstractButton::toggled, this,
          [this](bool on) { m_run.m_pSettings->ReviewUpdates = on ? 1 : 0; });
  // The run's merges ask on the run's thread; the review is a window, so it
  // is shown on this one while the run waits.
  m_run.m_onReview = [this](const CString& fileName,
                            std::span<const CPhraseRecord> fresh) {
    if (QThread::currentThread() == thread()) {
      return ReviewUpdate(fileName, fresh);
    }
    std::vector<bool> keep(fresh.size(), false);
    if (m_run.IsCancelled()) return keep;
    QMetaObject::invokeMethod(
        this, [&] { keep = ReviewUpdate(fileName, fresh); },
        Qt::BlockingQueuedConnection);
    return keep;
  };
  connect(ui_->closeButton, &QAbstractButton::clicked, this,
          &CExchangeDlg::reject);
}

// A std::thread destroyed while joinable ends the program, and the worker uses m_run, so it is
// joined before the members go. Cancelling first shortens the wait. Calls still queued for this
// dialog are dropped by Qt along with it.
CExchangeDlg::~CExchangeDlg() {
  if (worker_.joinable()) {
    m_run.RequestCancel();
    worker_.join();
  }
}

// With save true the controls are copied into m_run, otherwise m_run into the controls. With the
// folder button checked, for example, m_nDownloadSource becomes 1. The path fields and the three
// update boxes are not covered; OnOK reads those.
void CExchangeDlg::DoDataExchange(bool save) {
  if (save) {
    m_run.m_bDownload = ui_->downloadCheck->isChecked() ? 1 : 0;
    m_run.m_bUpload = ui_->uploadCheck->isChecked() ? 1 : 0;
    m_run.m_nDownloadSource =
        CheckedIndex(ui_->downloadFtpRadio, ui_->downloadFolderRadio);
    m_run.m_nUploadTarget =
        CheckedIndex(ui_->uploadFtpRadio, ui_->saveToDiskRadio);
    m_run.m_log.m_nLogIndex = ui_->logList->currentRow();
    return;
  }
  ui_->downloadCheck->setChecked(m_run.m_bDownload != 0);
  ui_->uploadCheck->setChecked(m_run.m_bUpload != 0);
  SetCheckedIndex(ui_->downloadGroup, ui_->downloadFtpRadio,
                  ui_->downloadFolderRadio, m_run.m_nDownloadSource);
  SetCheckedIndex(ui_->uploadGroup, ui_->uploadFtpRadio, ui_->saveToDiskRadio,
                  m_run.m_nUploadTarget);
  ui_->logList->setCurrentRow(m_run.m_log.m_nLogIndex);
}

// Showing and hiding a QDialog both pass through here, including the hide that accept and reject
// lead to, which makes it the one place to prepare the controls and to hold back a hide.
void CExchangeDlg::setVisible(bool visible) {
  // The opener fills in the members between construction and showing, so
  // the controls are prepared on the first showing.
  if (visible && !m_bInitDone) {
    m_bInitDone = true;
    OnInitDialog();
  }
  if (!visible && running_) {
    // Whatever hides the dialog, its run ends first.
    hideWhenDone_ = true;
    // The dialog stays visible for now; FinishRun sees hideWhenDone_ and hides it once the worker
    // has been joined.
    m_run.RequestCancel();
    return;
  }
  QDialog::setVisible(visible);
}

void CExchangeDlg::reject() {
  // Escape, Alt+F4 and the close box (QDialog's closeEvent rejects) during
  // a run stop it as "Прервать" does; the dialog closes once the run has
  // ended.
  if (running_) {
    closeWhenDone_ = true;
    OnCancelRun();
    return;
  }
  QDialog::reject();
}

void CExchangeDlg::OnInitDialog() {
  static const CString kMailHint =
      Utf8ToCp1251("Вышлите этот файл по e-mail на ");
  m_run.Open(std::time(nullptr));
  ui_->mailHintLabel->setText(
      ToQString(kMailHint + m_run.m_pSettings->ExchangeMail));
  DoDataExchange(false);

  const UpdatePreselection boxes = m_run.Preselection();
  ui_->cumulativeCheck->setChecked(boxes.cumulative);
  ui_->weeklyCheck->setChecked(boxes.weekly);
  ui_->dailyCheck->setChecked(boxes.daily);

  ui_->reviewCheck->setChecked(m_run.m_pSettings->ReviewUpdates != 0);
  ui_->diskPathEdit->setText(ToQString(m_run.DefaultDiskPath()));
  ui_->diskPathEdit->setEnabled(false);
  ui_->mailHintLabel->setEnabled(false);
  ui_->folderPathEdit->setEnabled(false);
  // A first run has nothing taught yet to send.
  if (!m_run.m_bUpload) ui_->uploadCheck->setEnabled(false);
  OnUploadCheck();
  if (!ServerIsSet(*m_run.m_pSettings)) {
    AddStatusLine(Utf8ToCp1251(
        "[Сервер обмена не задан: укажите его кнопкой «Сервер...».]"));
  }
}

// The four radio slots change just the enabled states; m_run learns of the new choice at the next
// DoDataExchange(true), from a check box or from OnOK.
void CExchangeDlg::OnUploadFtp() {
  ui_->diskPathEdit->setEnabled(false);
  ui_->mailHintLabel->setEnabled(false);
}

void CExchangeDlg::OnSaveToDisk() {
  ui_->diskPathEdit->setEnabled(true);
  ui_->mailHintLabel->setEnabled(true);
}

void CExchangeDlg::OnDownloadFtp() {
  ui_->dailyCheck->setEnabled(true);
  ui_->weeklyCheck->setEnabled(true);
  ui_->cumulativeCheck->setEnabled(true);
  ui_->folderPathEdit->setEnabled(false);
}

void CExchangeDlg::OnDownloadFolder() {
  ui_->folderPathEdit->setEnabled(true);
  ui_->dailyCheck->setEnabled(false);
  ui_->weeklyCheck->setEnabled(false);
  ui_->cumulativeCheck->setEnabled(false);
}

// The controls are saved first, because the tests below read m_run and not the boxes. Switching
// the upload off and on again with target 1 brings the disk path back, while with target 0 it
// stays disabled.
void CExchangeDlg::OnUploadCheck() {
  DoDataExchange(true);
  ui_->runButton->setEnabled(m_run.m_bUpload || m_run.m_bDownload);
  if (m_run.m_bUpload) {
    ui_->uploadFtpRadio->setEnabled(true);
    ui_->saveToDiskRadio->setEnabled(true);
    if (m_run.m_nUploadTarget == 1) {
      ui_->diskPathEdit->setEnabled(true);
      ui_->mailHintLabel->setEnabled(true);
    }
  } else {
    // The casts give the braced list a single element type, without which the loop would not
    // compile.
    for (QWidget* control : {static_cast<QWidget*>(ui_->uploadFtpRadio),
                             static_cast<QWidget*>(ui_->saveToDiskRadio),
                             static_cast<QWidget*>(ui_->diskPathEdit),
                             static_cast<QWidget*>(ui_->mailHintLabel)}) {
      control->setEnabled(false);
    }
  }
}

void CExchangeDlg::OnDownloadCheck() {
  DoDataExchange(true);
  ui_->runButton->setEnabled(m_run.m_bUpload || m_run.m_bDownload);
  if (m_run.m_bDownload) {
    ui_->downloadFtpRadio->setEnabled(true);
    ui_->downloadFolderRadio->setEnabled(true);
    // Source 0 offers the three update boxes; 1, and also -1 for no button set, offers the folder
    // path instead.
    if (m_run.m_nDownloadSource == 0) {
      ui_->cumulativeCheck->setEnabled(true);
      ui_->weeklyCheck->setEnabled(true);
      ui_->dailyCheck->setEnabled(true);
    } else {
      ui_->folderPathEdit->setEnabled(true);
    }
  } else {
    for (QWidget* control : {static_cast<QWidget*>(ui_->downloadFtpRadio),
                             static_cast<QWidget*>(ui_->downloadFolderRadio),
                             static_cast<QWidget*>(ui_->cumulativeCheck),
                             static_cast<QWidget*>(ui_->weeklyCheck),
                             static_cast<QWidget*>(ui_->dailyCheck),
                             static_cast<QWidget*>(ui_->folderPathEdit)}) {
      control->setEnabled(false);
    }
  }
}

void CExchangeDlg::AddStatusLine(const CString& text) {
  m_run.AddStatusLine(text);
}

void CExchangeDlg::OnOK() {
  if (running_) return;
  DoDataExchange(true);
  const bool needsServer = (m_run.m_bUpload && m_run.m_nUploadTarget == 0) ||
                           (m_run.m_bDownload && m_run.m_nDownloadSource == 0);
  if (needsServer && !ServerIsSet(*m_run.m_pSettings)) {
    // Asked for first; the run starts only once a server is named.
    OnServer();
    if (!ServerIsSet(*m_run.m_pSettings)) return;
  }
  RunGuarded(this, [this] {
    DoDataExchange(true);
    ExchangeChoices choices;
    choices.diskPath = FromQString(ui_->diskPathEdit->text());
    choices.folderPath = FromQString(ui_->folderPathEdit->text());
    choices.cumulative = ui_->cumulativeCheck->isChecked();
    choices.weekly = ui_->weeklyCheck->isChecked();
    choices.daily = ui_->dailyCheck->isChecked();
    if (worker_.joinable()) worker_.join();
    failure_ = nullptr;
    m_run.ClearCancel();
    SetRunning(true);
    worker_ = std::thread([this, choices] {
      try {
        m_run.RunExchange(choices);
      } catch (...) {
        failure_ = std::current_exception();
      }
      // Queued after every line and progress step the run posted.
      QMetaObject::invokeMethod(
          this, [this] { FinishRun(); }, Qt::QueuedConnection);
    });
  });
}

// This is a request and not a stop: running_ stays set until the worker returns and FinishRun is
// called. The button is disabled after the first press, and SetRunning enables it for the next
// run.
void CExchangeDlg::OnCancelRun() {
  if (!running_) return;
  m_run.RequestCancel();
  ui_->cancelRunButton->setEnabled(false);
}

// The server dialog gets the run's own settings pointer, so it is not opened while the worker may
// be using those settings.
void CExchangeDlg::OnServer() {
  if (running_) return;
  CServerDlg server(m_run.m_pSettings, this);
  server.exec();
}

void CExchangeDlg::OnFilter() {
  if (running_) return;
  CFilterDlg filter(m_run.m_pSettings, this);
  filter.exec();
}

std::vector<bool> CExchangeDlg::ReviewUpdate(
    const CString& fileName, std::span<const CPhraseRecord> fresh) {
  CReviewDlg review(fileName, fresh, m_run.m_pSettings, this);
  review.exec();
  return review.Accepted();
}

void CExchangeDlg::FinishRun() {
  if (worker_.joinable()) worker_.join();
  SetRunning(false);
  const std::exception_ptr failure = std::exchange(failure_, nullptr);
  if (failure) {
    RunGuarded(this, [failure] { std::rethrow_exception(failure); });
  }
  emit runFinished();
  if (hideWhenDone_) {
    hideWhenDone_ = false;
    QDialog::setVisible(false);
  }
  if (closeWhenDone_) {
    closeWhenDone_ = false;
    QDialog::reject();
  }
}

void CExchangeDlg::SetRunning(bool running) {
  running_ = running;
  // The choices, "Выполнить", "Сервер..." and "Закрыть" rest while the run
  // has the memory; the log stays readable.
  for (QWidget* control : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (control == ui_->logList || control == ui_->progressBar ||
        control == ui_->cancelRunButton) {
      continue;
    }
    if (running) {
      control->setProperty("enabledBeforeRun", control->isEnabled());
      control->setEnabled(false);
    } else {
      const QVariant before = control->property("enabledBeforeRun");
      if (before.isValid()) control->setEnabled(before.toBool());
    }
  }
  ui_->serverButton->setVisible(!running);
  ui_->filterButton->setVisible(!running);
  ui_->progressBar->setVisible(running);
  ui_->progressBar->setRange(0, 0);  // busy until a size is known
  ui_->cancelRunButton->setVisible(running);
  ui_->cancelRunButton->setEnabled(running);
  ui_->closeButton->setVisible(!running);
  if (running) ui_->cancelRunButton->setFocus();
}

void CExchangeDlg::ShowProgress(ExchangeRun::ProgressUnit unit, qint64 done,
                                qint64 total) {
  (void)unit;
  // A step delivered when no run is active leaves the bar alone.
  if (!running_) return;
  QProgressBar* bar = ui_->progressBar;
  // Without a known total the range 0 to 0 shows a busy bar, and the division below never sees
  // zero.
  if (total <= 0) {
    bar->setRange(0, 0);
    return;
  }
  // QProgressBar counts in int; a permille keeps large files in range.
  constexpr int kSteps = 1000;
  bar->setRange(0, kSteps);
  // Multiplied before dividing to keep the fraction: 1500000 of 6000000 gives 250, where dividing
  // first would give 0. The product is computed in 64 bits, and the result fits an int as long as
  // done does not exceed total.
  bar->setValue(static_cast<int>(done * kSteps / total));
}
