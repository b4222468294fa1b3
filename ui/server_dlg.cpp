// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/server_dlg.h"

#include <QLineEdit>
#include <QMessageBox>
#include <algorithm>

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
  // OK goes through the accept below, which checks the address first; Cancel goes straight to
  // reject and never touches the settings.
  connect(ui_->okButton, &QPushButton::clicked, this, &CServerDlg::accept);
  connect(ui_->cancelButton, &QPushButton::clicked, this, &QDialog::reject);
  DoDataExchange(false);
  // Takes the larger of each dimension: a hint of 240 x 180 becomes 270 x 180, while a wider one
  // is kept.
  setFixedSize(sizeHint().expandedTo(QSize(270, 0)));
}

CServerDlg::~CServerDlg() = default;

// The checks run from the whole to its parts, and the first that fails gives the message.
// "host:21" splits at index 4 into the name "host" and the port "21", and passes.
QString CServerDlg::AddressProblem(const QString& address) {
  const QString host = address.trimmed();
  if (host.isEmpty()) {
    return QStringLiteral(
        "Поле «Адрес» не заполнено: укажите имя или IP-адрес сервера обмена.");
  }
  // The split is at the first colon, so any further one lands in the port and fails there:
  // "fe80::1" gives the port ":1".
  const qsizetype colon = host.indexOf(QLatin1Char(':'));
  // Without a colon the index is -1, and left() then returns the whole string.
  const QString name = host.left(colon);
  for (const QChar c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                       (c >= '0' && c <= '9') || c == '.' || c == '-';
    if (!plain) {
      return QStringLiteral(
          "В поле «Адрес» допустимы только латинские буквы, цифры, точка и "
          "дефис, а после двоеточия — номер порта; пробелы и управляющие "
          "символы недопустимы.");
    }
  }
  // An empty name passes the loop above without a single test, so ":21" has to be caught here.
  if (name.isEmpty()) {
    return QStringLiteral(
        "В поле «Адрес» перед двоеточием нужно имя или IP-адрес сервера.");
  }
  if (colon >= 0) {
    const QString port = host.mid(colon + 1);
    bool number = false;
    const int value = port.toInt(&number);
    // toInt alone would also take a sign, as in "+80", so every character must be a digit. Five
    // digits can still be too many, as in 99999, which the range test refuses. "host:" fails on
    // its empty port.
    const bool digits = !port.isEmpty() && port.size() <= 5 &&
                        std::all_of(port.begin(), port.end(), [](QChar c) {
                          return c >= '0' && c <= '9';
                        });
    if (!digits || !number || value < 1 || value > 65535) {
      return QStringLiteral(
          "В поле «Адрес» номер порта после двоеточия должен быть числом от 1 "
          "до 65535.");
    }
  }
  return QString();
}

// Saving writes straight into the caller's settings, with no working copy between, so accept calls
// it only after the address has passed.
void CServerDlg::DoDataExchange(bool save) {
  CAppSettings& s = *m_pSettings;
  if (save) {
    // Trimmed as in AddressProblem, so what is stored is what was checked. The account and
    // password keep their blanks, which may belong to them.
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
  // The run would only say that the connection failed; the field that is
  // wrong is named now, and keeps the focus for the correction.
  const QString problem = AddressProblem(ui_->hostEdit->text());
  if (!problem.isEmpty()) {
    // Returning without QDialog::accept keeps the dialog open and the settings as they were.
    QMessageBox::warning(this, windowTitle(), problem);
    ui_->hostEdit->setFocus();
    ui_->hostEdit->selectAll();
    return;
  }
  // Saved before the modal run ends, so the caller finds the new values as soon as exec() returns.
  DoDataExchange(true);
  QDialog::accept();
}
