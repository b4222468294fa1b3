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

// The dialog unit of the dialog font, as the window system derives it:
// a quarter of the font's average letter width across, an eighth of its
// cell height down. Template coordinates in these units scale to pixels
// like the window system's dialog templates, each edge rounded on its own.
struct DialogUnit {
  int baseX = 0;  // average width of the 52 Latin letters, rounded
  int baseY = 0;  // cell height: the font's ascent plus descent

  int X(int units) const;
  int Y(int units) const;
  QSize Size(int width, int height) const;
  QRect Rect(const QRect& units) const;
};

// The dialog unit of font; of the dialog font when called without one
// (measured once, then kept).
DialogUnit DialogUnits(const QFont& font);
const DialogUnit& DialogUnits();

#endif  // VAZ_UI_FONTS_H_
