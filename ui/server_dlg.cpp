/*
 * Edits the exchange server settings in place: the constructor fills the controls from the
 * caller's object, and accept() writes them back before closing, with no working copy between.
 */
#include "ui/server_dlg.h"

#include "settings/app_settings.h"
#include "ui/app_setup.h"
#include "ui/fonts.h"
#include "ui/qt_text.h"
#include "ui_server_dlg.h"

CServerDlg::CServerDlg(CAppSettings* settings, QWidget* parent)
    : QDialog(parent),
      ui_(std::make_unique<Ui::CServerDlg>()),
      m_pSettings(settings) {
  ui_->setupUi(this);
  ApplyDialogFont(this);
  ApplyLightPalette(this);
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint |
                 Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  connect(ui_->okButton, &QPushButton::clicked, this, &CServerDlg::accept);
  connect(ui_->cancelButton, &QPushButton::clicked, this, &QDialog::reject);
  DoDataExchange(false);
  // Comes after the font is applied, since the hint depends on it; a hint of 240 x 180 becomes 270
  // x 180.
  setFixedSize(sizeHint().expandedTo(QSize(270, 0)));
}

// Defaulted here because unique_ptr needs the complete Ui::CServerDlg to delete it.
CServerDlg::~CServerDlg() = default;

void CServerDlg::DoDataExchange(bool save) {
  CAppSettings& s = *m_pSettings;
  if (save) {
    // Trimmed before conversion, so a pasted "host\n" gives "host", not "host" and a blank.
    // Account and password keep their outer spaces.
    s.ExchangeHost = FromLineEdit(ui_->hostEdit->text().trimmed());
    s.ExchangeAccount = FromLineEdit(ui_->accountEdit->text());
    s.ExchangePassword = FromLineEdit(ui_->passwordEdit->text());
    s.ExchangeActiveMode = ui_->activeRadio->isChecked() ? 1 : 0;
    s.ExchangeRequireTls = ui_->requireTlsCheck->isChecked() ? 1 : 0;
    return;
  }
  ui_->hostEdit->setText(ToQString(s.ExchangeHost));
  ui_->accountEdit->setText(ToQString(s.ExchangeAccount));
  ui_->passwordEdit->setText(ToQString(s.ExchangePassword));
  (s.ExchangeActiveMode ? ui_->activeRadio : ui_->passiveRadio)
      ->setChecked(true);
  ui_->requireTlsCheck->setChecked(s.ExchangeRequireTls != 0);
}

void CServerDlg::accept() {
  DoDataExchange(true);
  QDialog::accept();
}
