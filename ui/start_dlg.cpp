// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/start_dlg.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QPixmap>
#include <QScreen>

#include "ui/app_setup.h"
#include "ui/dialog_template.h"
#include "ui/fonts.h"
#include "ui/qt_text.h"
#include "ui_start_dlg.h"

CStartDlg::CStartDlg(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::CStartDlg>()) {
  ui_->setupUi(this);
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
  setModal(true);
  ApplyDialogFont(this);
  ApplyLightPalette(this);
  PlaceFromTemplate(this);
  // The picture is optional: without it the dialog keeps its size.
  const QPixmap picture(QStringLiteral(":/res/picture133.png"));
  if (!picture.isNull()) ui_->picture->setPixmap(picture);
}

CStartDlg::~CStartDlg() = default;

void CStartDlg::DoDataExchange(bool save) {
  if (save) {
    m_strName = FromLineEdit(ui_->nameEdit->text());
    m_bShowAtStart = ui_->showAtStartCheck->isChecked() ? 1 : 0;
  } else {
    ui_->nameEdit->setText(ToQString(m_strName));
    ui_->showAtStartCheck->setChecked(m_bShowAtStart != 0);
  }
}

void CStartDlg::OnInitDialog() {
  m_bInitDone = true;
  DoDataExchange(false);
  ui_->nameEdit->setFocus();
  // Centred on the screen, not on the parent: the main window is not shown
  // yet when this dialog runs.
  QScreen* screen = parentWidget() ? parentWidget()->screen()
                                   : QGuiApplication::primaryScreen();
  if (screen) {
    QRect frame = frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
}

void CStartDlg::OnOK() {
  DoDataExchange(true);
  accept();
}

int CStartDlg::exec() {
  if (!m_bInitDone) OnInitDialog();
  return QDialog::exec();
}

void CStartDlg::keyPressEvent(QKeyEvent* event) {
  if (event->modifiers() == Qt::NoModifier ||
      event->modifiers() == Qt::KeypadModifier) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
      OnOK();
      return;
    }
  }
  QDialog::keyPressEvent(event);
}

void RunStartDialog(QWidget* parent, CAppSettings& settings) {
  CStartDlg dlg(parent);
  dlg.m_strName = settings.UserName;
  dlg.m_bShowAtStart = 1;
  dlg.exec();
  // Taken back however the dialog ended: after Escape the members still
  // hold what was put in.
  settings.UserName = dlg.m_strName;
  settings.ShowStartDialog = dlg.m_bShowAtStart;
}
