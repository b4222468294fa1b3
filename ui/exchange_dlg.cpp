#include "ui/exchange_dlg.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QListWidget>
#include <QPixmap>
#include <ctime>

#include "settings/app_settings.h"
#include "ui/guard.h"
#include "ui/qt_text.h"
#include "ui_exchange_dlg.h"

namespace {

// Radio group index: 0 for first, 1 for second, -1 when neither is set.
int CheckedIndex(const QAbstractButton* first, const QAbstractButton* second) {
  if (first->isChecked()) return 0;
  if (second->isChecked()) return 1;
  return -1;
}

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

}  // namespace

CExchangeDlg::CExchangeDlg(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::CExchangeDlg>()) {
  ui_->setupUi(this);
  for (QWidget* widget : findChildren<QWidget*>()) {
    const QVariant id = widget->property("controlId");
    if (id.isValid()) m_controls[id.toInt()] = widget;
  }

  const QPixmap banner(QStringLiteral(":/res/banner.png"));
  if (banner.isNull()) {
    ui_->bannerLabel->hide();
  } else {
    ui_->bannerLabel->setPixmap(banner);
  }

  m_log.SetOnLineAdded([this](const CString& text, int index) {
    ui_->logList->addItem(ToQString(text));
    ui_->logList->setCurrentRow(index);
    ui_->logList->scrollToItem(ui_->logList->item(index));
  });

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
  connect(ui_->okButton, &QAbstractButton::clicked, this, &CExchangeDlg::OnOK);
  connect(ui_->closeButton, &QAbstractButton::clicked, this, &QDialog::reject);
}

CExchangeDlg::~CExchangeDlg() = default;

QWidget* CExchangeDlg::Control(int id) const {
  const auto found = m_controls.find(id);
  return found == m_controls.end() ? nullptr : found->second;
}

void CExchangeDlg::EnableControl(int id, bool enable) {
  Control(id)->setEnabled(enable);
}

bool CExchangeDlg::IsTicked(int id) const {
  return static_cast<QAbstractButton*>(Control(id))->isChecked();
}

void CExchangeDlg::SetTicked(int id, bool ticked) {
  static_cast<QAbstractButton*>(Control(id))->setChecked(ticked);
}

void CExchangeDlg::DoDataExchange(bool save) {
  if (save) {
    m_bDownload = ui_->downloadCheck->isChecked() ? 1 : 0;
    m_bUpload = ui_->uploadCheck->isChecked() ? 1 : 0;
    m_nDownloadSource =
        CheckedIndex(ui_->downloadFtpRadio, ui_->downloadFolderRadio);
    m_nUploadTarget = CheckedIndex(ui_->uploadFtpRadio, ui_->saveToDiskRadio);
    m_log.m_nLogIndex = ui_->logList->currentRow();
    return;
  }
  ui_->downloadCheck->setChecked(m_bDownload != 0);
  ui_->uploadCheck->setChecked(m_bUpload != 0);
  SetCheckedIndex(ui_->downloadGroup, ui_->downloadFtpRadio,
                  ui_->downloadFolderRadio, m_nDownloadSource);
  SetCheckedIndex(ui_->uploadGroup, ui_->uploadFtpRadio, ui_->saveToDiskRadio,
                  m_nUploadTarget);
  ui_->logList->setCurrentRow(m_log.m_nLogIndex);
}

void CExchangeDlg::setVisible(bool visible) {
  // The opener fills in the members between construction and showing, so
  // the controls are prepared on the first showing.
  if (visible && !m_bInitDone) {
    m_bInitDone = true;
    OnInitDialog();
  }
  QDialog::setVisible(visible);
}

void CExchangeDlg::OnInitDialog() {
  static const CString kMailHint =
      Utf8ToCp1251("Вышлите этот файл по e-mail на ");
  Open(std::time(nullptr));
  ui_->mailHintLabel->setText(
      ToQString(kMailHint + m_pSettings->ExchangeMail));
  DoDataExchange(false);

  const UpdatePreselection boxes = Preselection();
  SetTicked(kIdCumulative, boxes.cumulative);
  SetTicked(kIdWeekly, boxes.weekly);
  SetTicked(kIdDaily, boxes.daily);

  ui_->diskPathEdit->setText(ToQString(DefaultDiskPath()));
  EnableControl(kIdDiskPath, false);
  EnableControl(kIdMailHint, false);
  EnableControl(kIdFolderPath, false);
  // A first run has nothing taught yet to send.
  if (!m_bUpload) EnableControl(kIdUploadCheck, false);
  OnUploadCheck();
}

void CExchangeDlg::OnUploadFtp() {
  EnableControl(kIdDiskPath, false);
  EnableControl(kIdMailHint, false);
}

void CExchangeDlg::OnSaveToDisk() {
  EnableControl(kIdDiskPath, true);
  EnableControl(kIdMailHint, true);
}

void CExchangeDlg::OnDownloadFtp() {
  EnableControl(kIdDaily, true);
  EnableControl(kIdWeekly, true);
  EnableControl(kIdCumulative, true);
  EnableControl(kIdFolderPath, false);
}

void CExchangeDlg::OnDownloadFolder() {
  EnableControl(kIdFolderPath, true);
  EnableControl(kIdDaily, false);
  EnableControl(kIdWeekly, false);
  EnableControl(kIdCumulative, false);
}

void CExchangeDlg::OnUploadCheck() {
  DoDataExchange(true);
  EnableControl(kIdOk, m_bUpload || m_bDownload);
  if (m_bUpload) {
    EnableControl(kIdUploadFtp, true);
    EnableControl(kIdSaveToDisk, true);
    if (m_nUploadTarget == 1) {
      EnableControl(kIdDiskPath, true);
      EnableControl(kIdMailHint, true);
    }
  } else {
    for (int id : {kIdUploadFtp, kIdSaveToDisk, kIdDiskPath, kIdMailHint}) {
      EnableControl(id, false);
    }
  }
}

void CExchangeDlg::OnDownloadCheck() {
  DoDataExchange(true);
  EnableControl(kIdOk, m_bUpload || m_bDownload);
  if (m_bDownload) {
    EnableControl(kIdDownloadFtp, true);
    EnableControl(kIdDownloadFolder, true);
    if (m_nDownloadSource == 0) {
      EnableControl(kIdCumulative, true);
      EnableControl(kIdWeekly, true);
      EnableControl(kIdDaily, true);
    } else {
      EnableControl(kIdFolderPath, true);
    }
  } else {
    for (int id : {kIdDownloadFtp, kIdDownloadFolder, kIdCumulative, kIdWeekly,
                   kIdDaily, kIdFolderPath}) {
      EnableControl(id, false);
    }
  }
}

void CExchangeDlg::OnOK() {
  RunGuarded(this, [this] {
    DoDataExchange(true);
    ExchangeChoices choices;
    choices.diskPath = FromQString(ui_->diskPathEdit->text());
    choices.folderPath = FromQString(ui_->folderPathEdit->text());
    choices.cumulative = IsTicked(kIdCumulative);
    choices.weekly = IsTicked(kIdWeekly);
    choices.daily = IsTicked(kIdDaily);
    RunExchange(choices);
  });
}
