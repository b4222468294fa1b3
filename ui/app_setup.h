// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_UI_APP_SETUP_H_
#define VAZ_UI_APP_SETUP_H_

#include <QPalette>

class QWidget;

// The light palette that the chat view's colour rules and the dialogs'
// pictures are made for, whatever the desktop's theme: dark text on a light
// grey window. Fixed colours, taken from no style or theme.
QPalette LightPalette();

// Gives a window the light palette, so that it keeps it even when the
// application's palette follows a dark desktop theme.
void ApplyLightPalette(QWidget* window);

// Once, right after the QApplication is made: Qt's own strings (context
// menus, standard buttons) in Russian from Qt's translations when they are
// installed, the Fusion style in the light palette with any style sheet
// given on the command line dropped, and the view face registered and made
// the application's font. Returns whether the Russian
// translations were found.
bool SetUpApplication();

#endif  // VAZ_UI_APP_SETUP_H_
