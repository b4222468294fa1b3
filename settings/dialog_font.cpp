/*
 * Sets a dialog's font only if the family exists, avoiding Qt's substitute.
 */
#include "settings/dialog_font.h"

#include <QFont>
#include <QFontDatabase>
#include <QWidget>

void ApplyDialogFont(QWidget* dialog) {
  static const QString kFamily = QStringLiteral("Tahoma");
  if (QFontDatabase::hasFamily(kFamily)) dialog->setFont(QFont(kFamily, 8));
}
