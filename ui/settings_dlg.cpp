// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/settings_dlg.h"

#include <QEvent>
#include <QFocusEvent>
#include <QPixmap>

#include "ui/app_setup.h"
#include "ui/dialog_template.h"
#include "ui/fonts.h"
#include "ui/qt_text.h"
#include "ui_settings_dlg.h"

namespace {

int32_t Flag(bool on) { return on ? 1 : 0; }

}  // namespace

CSettingsDlg::CSettingsDlg(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::CSettingsDlg>()) {
  ui_->setupUi(this);
  // A modal frame of the template's size: a caption with a close box and
  // nothing to resize or maximise.
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  ApplyDialogFont(this);
  ApplyLightPalette(this);
  PlaceFromTemplate(this);

  const QPixmap banner(QStringLiteral(":/res/banner.png"));
  if (banner.isNull()) {
    ui_->banner->hide();
  } else {
    ui_->banner->setPixmap(banner);
  }

  connect(ui_->okButton, &QPushButton::clicked, this, &CSettingsDlg::OnOK);
  connect(ui_->cancelButton, &QPushButton::clicked, this, &QDialog::reject);
  connect(ui_->saveChatCheck, &QCheckBox::clicked, this,
          &CSettingsDlg::OnSaveChatCheck);
  connect(ui_->offerUpdatesCheck, &QCheckBox::clicked, this,
          &CSettingsDlg::OnAutoUpdateCheck);
  for (QLineEdit* edit :
       {ui_->baseFileEdit, ui_->chatFileEdit, ui_->userNameEdit}) {
    edit->installEventFilter(this);
  }
}

CSettingsDlg::~CSettingsDlg() {
  // The edits outlive ui_ while QDialog deletes its children, and they lose
  // the focus on the way: stop the filter from reaching a dead ui_.
  for (QLineEdit* edit :
       {ui_->baseFileEdit, ui_->chatFileEdit, ui_->userNameEdit}) {
    edit->removeEventFilter(this);
  }
}

void CSettingsDlg::OnInitDialog() {
  m_bInitDone = true;
  m_strBaseFile = m_settings.BaseFile;
  m_strChatFile = m_settings.ChatFile;
  m_strUserName = m_settings.UserName;
  m_bSaveBase = m_settings.SaveBase;
  m_bSaveChat = m_settings.SaveChat;
  m_bAskName = m_settings.ShowStartDialog;
  m_nUpdatePeriod = m_settings.AutoUpdatePeriod;
  DoDataExchange(false);

  ui_->offerUpdatesCheck->setChecked(m_settings.AutoUpdatePeriod != 0);
  // The range clamps what was written: a period of 0 shows as 1, one above 3
  // as 3, and that is what OK then stores.
  ui_->updatePeriodSlider->setRange(1, 3);
  ui_->chatFileEdit->setEnabled(m_bSaveChat != 0);
  ui_->updatePeriodSlider->setEnabled(m_settings.AutoUpdatePeriod != 0);
}

void CSettingsDlg::DoDataExchange(bool save) {
  if (save) {
    m_strBaseFile = FromLineEdit(ui_->baseFileEdit->text());
    m_strChatFile = FromLineEdit(ui_->chatFileEdit->text());
    m_strUserName = FromLineEdit(ui_->userNameEdit->text());
    m_bSaveBase = Flag(ui_->saveBaseCheck->isChecked());
    m_bSaveChat = Flag(ui_->saveChatCheck->isChecked());
    m_bAskName = Flag(ui_->askNameCheck->isChecked());
    m_nUpdatePeriod = ui_->updatePeriodSlider->value();
  } else {
    ui_->baseFileEdit->setText(ToQString(m_strBaseFile));
    ui_->chatFileEdit->setText(ToQString(m_strChatFile));
    ui_->userNameEdit->setText(ToQString(m_strUserName));
    ui_->saveBaseCheck->setChecked(m_bSaveBase != 0);
    ui_->saveChatCheck->setChecked(m_bSaveChat != 0);
    ui_->askNameCheck->setChecked(m_bAskName != 0);
    ui_->updatePeriodSlider->setValue(m_nUpdatePeriod);
  }
}

void CSettingsDlg::OnOK() {
  DoDataExchange(true);
  m_settings.AutoUpdatePeriod =
      ui_->offerUpdatesCheck->isChecked() ? m_nUpdatePeriod : 0;
  m_settings.BaseFile = m_strBaseFile;
  m_settings.ChatFile = m_strChatFile;
  m_settings.SaveBase = m_bSaveBase;
  m_settings.SaveChat = m_bSaveChat;
  m_settings.UserName = m_strUserName;
  m_settings.ShowStartDialog = m_bAskName;
  accept();
}

void CSettingsDlg::OnSaveChatCheck() {
  ui_->chatFileEdit->setEnabled(ui_->saveChatCheck->isChecked());
}

void CSettingsDlg::OnAutoUpdateCheck() {
  ui_->updatePeriodSlider->setEnabled(ui_->offerUpdatesCheck->isChecked());
}

void CSettingsDlg::OnKillFocusBaseFile() {
  DoDataExchange(true);
  if (m_strBaseFile.empty()) {
    m_strBaseFile = "zodOrad.rb";
    DoDataExchange(false);
  }
}

void CSettingsDlg::OnKillFocusChatFile() {
  DoDataExchange(true);
  if (m_strChatFile.empty()) {
    m_strChatFile = "varAzud.txt";
    DoDataExchange(false);
  }
}

void CSettingsDlg::OnKillFocusUserName() {
  static const CString kDefaultName = Utf8ToCp1251("Идиот");
  DoDataExchange(true);
  if (m_strUserName.empty()) {
    m_strUserName = kDefaultName;
    DoDataExchange(false);
  }
}

int CSettingsDlg::exec() {
  if (!m_bInitDone) OnInitDialog();
  return QDialog::exec();
}

bool CSettingsDlg::eventFilter(QObject* watched, QEvent* event) {
  // A context menu takes the focus only for as long as it is open; the edit
  // has not been left, and filling it in now would spoil a paste into an
  // emptied field.
  if (event->type() == QEvent::FocusOut &&
      static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason) {
    if (watched == ui_->baseFileEdit) {
      OnKillFocusBaseFile();
    } else if (watched == ui_->chatFileEdit) {
      OnKillFocusChatFile();
    } else if (watched == ui_->userNameEdit) {
      OnKillFocusUserName();
    }
  }
  return QDialog::eventFilter(watched, event);
}

bool RunSettingsDialog(QWidget* parent, CAppSettings& settings) {
  CSettingsDlg dlg(parent);
  dlg.m_settings = settings;
  if (dlg.exec() != QDialog::Accepted) return false;
  settings = dlg.m_settings;
  return true;
}
