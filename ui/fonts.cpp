// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/fonts.h"

#include <QByteArray>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QRawFont>
#include <QStringList>
#include <QWidget>

namespace {

// Chooses the font family once and turns cell heights and dialog units into Qt fonts and pixels.
// CellHeightFont and DialogFont both build on the family RegisterViewFont keeps. DialogUnits
// measures a font for its two base sizes, which X, Y and both ToPixels then scale by.
const char kFace[] = "Tahoma";
const char kFallbackFace[] = "DejaVu Sans";
const char kWineTahoma[] = "/usr/share/wine/fonts/tahoma.ttf";

QString ChooseFamily() {
  if (QFontDatabase::hasFamily(kFace)) return kFace;
  const int id = QFontDatabase::addApplicationFont(kWineTahoma);
  // A missing or unreadable file gives -1. The family name comes from the loaded font itself.
  if (id >= 0) {
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    if (!families.isEmpty()) return families.first();
  }
  return kFallbackFace;
}

// a * b / c rounded half away from zero, as the window system scales.
int MulDiv(int a, int b, int c) {
  // The product is widened so it cannot overflow int; c must be positive. For 5 * 6 / 4, (30 + 2)
  // / 4 gives 8; for -5 it gives -8.
  const long long product = static_cast<long long>(a) * b;
  const long long half = c / 2;
  return static_cast<int>(product >= 0 ? (product + half) / c
                                       : (product - half) / c);
}

// Font tables are big-endian. The casts keep bytes above 127 from turning negative; the caller
// checks the table's size.
int Unsigned16(const QByteArray& table, int offset) {
  return (static_cast<unsigned char>(table[offset]) << 8) |
         static_cast<unsigned char>(table[offset + 1]);
}

// The window system's cell height: the OS/2 table's Windows ascent and
// descent at the font's pixel size, each rounded. Qt's own metrics take the
// typographic ascent, which for Tahoma is two pixels shorter.
int CellHeight(const QFont& font) {
  const QRawFont raw = QRawFont::fromFont(font);
  const QByteArray os2 = raw.fontTable("OS/2");
  const int unitsPerEm = static_cast<int>(raw.unitsPerEm());
  constexpr int kWinDescentEnd = 78;
  // A shorter table would be read past its end, so Qt's metrics serve instead.
  if (os2.size() >= kWinDescentEnd && unitsPerEm > 0) {
    const int pixels = QFontInfo(font).pixelSize();
    return MulDiv(Unsigned16(os2, 74), pixels, unitsPerEm) +
           MulDiv(Unsigned16(os2, 76), pixels, unitsPerEm);
  }
  const QFontMetrics metrics(font);
  return metrics.ascent() + metrics.descent();
}

}  // namespace

QString RegisterViewFont() {
  static const QString family = ChooseFamily();
  return family;
}

QFont CellHeightFont(int cellHeight) {
  QFont font(RegisterViewFont());
  font.setStyleHint(QFont::SansSerif, QFont::NoAntialias);
  font.setHintingPreference(QFont::PreferFullHinting);
  font.setKerning(false);
  font.setWeight(QFont::Normal);
  int pixelSize = cellHeight;
  font.setPixelSize(pixelSize);
  // Steps down from cellHeight until the cell fits, but not below 6 pixels, where it may still be
  // taller.
  while (pixelSize > 6 && QFontMetrics(font).height() > cellHeight) {
    font.setPixelSize(--pixelSize);
  }
  return font;
}

QFont DialogFont() { return QFont(RegisterViewFont(), 8); }

void ApplyDialogFont(QWidget* dialog) { dialog->setFont(DialogFont()); }

DialogUnits::DialogUnits(const QFont& font) {
  static const QString kLetters =
      QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  // Rounds the average of 52 letters in integers: an advance of 286 gives 11, then (11 + 1) / 2 =
  // 6.
  baseWidth = (QFontMetrics(font).horizontalAdvance(kLetters) / 26 + 1) / 2;
  baseHeight = CellHeight(font);
}

const DialogUnits& DialogUnits::OfDialogFont() {
  static const DialogUnits units(DialogFont());
  return units;
}

int DialogUnits::X(int units) const { return MulDiv(units, baseWidth, 4); }
int DialogUnits::Y(int units) const { return MulDiv(units, baseHeight, 8); }

QSize DialogUnits::ToPixels(int width, int height) const {
  return QSize(X(width), Y(height));
}

QRect DialogUnits::ToPixels(const QRect& units) const {
  // With baseWidth 6, x 1 and width 1 span pixels 2 to 3, so the width is 1, although X(1) is 2.
  const int left = X(units.x());
  const int top = Y(units.y());
  return QRect(left, top, X(units.x() + units.width()) - left,
               Y(units.y() + units.height()) - top);
}
