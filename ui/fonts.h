// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_UI_FONTS_H_
#define VAZ_UI_FONTS_H_

#include <QFont>
#include <QRect>
#include <QSize>
#include <QString>

class QWidget;

// The program's face is Tahoma. Where the system has none, the free Tahoma
// of fonts-wine is registered with the application (fontconfig does not
// index that folder); failing that, DejaVu Sans stands in. Needs a
// QGuiApplication. Returns the family to use; later calls return the same.
QString RegisterViewFont();

// A font of the view family whose cell (ascent plus descent) is at most
// cellHeight pixels, the way the window system sizes a font by its cell
// height: the largest pixel size that fits. Not antialiased, like the
// draft-quality text it replaces, so a glyph's pixels have the text colour.
// Fully hinted and without kerning, so every glyph starts on a whole pixel
// and a line is spaced as its letters' advances add up.
QFont CellHeightFont(int cellHeight);

// The dialogs' face: the view family at 8 points.
QFont DialogFont();

// Gives a dialog the dialog font.
void ApplyDialogFont(QWidget* dialog);

// The dialog unit of a font, as the window system derives it: a quarter of
// the font's average letter width across, an eighth of its cell height
// down. In the 8-point dialog face one unit is 1.5 x 1.625 pixels, which
// makes the main window's 300 x 217 units its 450 x 353 pixel client.
// Template coordinates scale to pixels like the window system's dialog
// templates, each edge rounded on its own, halves away from zero.
struct DialogUnits {
  explicit DialogUnits(const QFont& font);
  // Those of the dialog font, measured once.
  static const DialogUnits& OfDialogFont();

  int X(int units) const;
  int Y(int units) const;
  // A template's size in pixels.
  QSize ToPixels(int width, int height) const;
  // A control's rectangle in pixels: its edges scaled, so neighbours that
  // meet in units still meet.
  QRect ToPixels(const QRect& units) const;

  int baseWidth = 0;   // average width of the 52 Latin letters, rounded
  int baseHeight = 0;  // cell height: the face's Windows ascent plus descent
};

#endif  // VAZ_UI_FONTS_H_
