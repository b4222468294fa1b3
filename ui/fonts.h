#ifndef VAZ_UI_FONTS_H_
#define VAZ_UI_FONTS_H_

#include <QFont>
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
QFont CellHeightFont(int cellHeight);

// Gives a dialog the program's dialog face, Tahoma 8 pt, when the font
// database has Tahoma (the window registers one at start); otherwise the
// dialog keeps the application font.
void ApplyDialogFont(QWidget* dialog);

#endif  // VAZ_UI_FONTS_H_
