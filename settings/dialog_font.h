#ifndef VAZ_SETTINGS_DIALOG_FONT_H_
#define VAZ_SETTINGS_DIALOG_FONT_H_

class QWidget;

// Gives a dialog the program's dialog face, Tahoma 8 pt, when the font
// database has Tahoma (the window registers one at start); otherwise the
// dialog keeps the application font.
void ApplyDialogFont(QWidget* dialog);

#endif  // VAZ_SETTINGS_DIALOG_FONT_H_
