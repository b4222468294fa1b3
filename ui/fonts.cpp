#include "ui/fonts.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QStringList>
#include <QWidget>

namespace {

const char kFace[] = "Tahoma";
const char kFallbackFace[] = "DejaVu Sans";
const char kWineTahoma[] = "/usr/share/wine/fonts/tahoma.ttf";

QString ChooseFamily() {
  if (QFontDatabase::hasFamily(kFace)) return kFace;
  const int id = QFontDatabase::addApplicationFont(kWineTahoma);
  if (id >= 0) {
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    if (!families.isEmpty()) return families.first();
  }
  return kFallbackFace;
}

}  // namespace

QString RegisterViewFont() {
  static const QString family = ChooseFamily();
  return family;
}

QFont CellHeightFont(int cellHeight) {
  QFont font(RegisterViewFont());
  font.setStyleHint(QFont::SansSerif, QFont::NoAntialias);
  font.setWeight(QFont::Normal);
  int pixelSize = cellHeight;
  font.setPixelSize(pixelSize);
  while (pixelSize > 6 && QFontMetrics(font).height() > cellHeight) {
    font.setPixelSize(--pixelSize);
  }
  return font;
}

void ApplyDialogFont(QWidget* dialog) {
  static const QString kFamily = QStringLiteral("Tahoma");
  if (QFontDatabase::hasFamily(kFamily)) dialog->setFont(QFont(kFamily, 8));
}
