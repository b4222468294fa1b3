// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/about_dlg.h"

#include <QPixmap>
#include <QStringList>

#include "ui/app_setup.h"
#include "ui/dialog_template.h"
#include "ui/fonts.h"
#include "ui/qt_text.h"
#include "ui_about_dlg.h"

CAboutDlg::CAboutDlg(const CString& authorMail, const CString& webSite,
                     QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::CAboutDlg>()) {
  ui_->setupUi(this);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  setWindowFlag(Qt::MSWindowsFixedSizeDialogHint, true);
  ApplyDialogFont(this);
  ApplyLightPalette(this);
  PlaceFromTemplate(this);

  const QPixmap picture(QStringLiteral(":/res/picture133.png"));
  if (!picture.isNull()) ui_->picture->setPixmap(picture);

  // Plain text: the two addresses come from the profile and must not be
  // read as markup.
  const QStringList lines = {
      QStringLiteral("vaz, версия 1.0"),
      QStringLiteral("Системы искусственного интеллекта"),
      QStringLiteral(" на базе технологии rir"),
      QString(),
      QStringLiteral("Автор: мастерская Zur"),
      QStringLiteral("Все права защищены."),
      QStringLiteral("e-mail: ") + ToQString(authorMail),
      // Short: the line ends beside the button, as the template has it.
      QStringLiteral("Бесплатная программа."),
      ToQString(webSite),
  };
  ui_->credits->setText(lines.join(QLatin1Char('\n')));

  connect(ui_->closeButton, &QPushButton::clicked, this, &QDialog::accept);
}

// Defined here, where the generated form class is complete; the header forward-declares it, and
// unique_ptr cannot delete an incomplete type.
CAboutDlg::~CAboutDlg() = default;
