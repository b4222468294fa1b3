// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_UI_DESKTOP_OPEN_H_
#define VAZ_UI_DESKTOP_OPEN_H_

#include "base/cstring.h"

class QWidget;

// Opens target (Windows-1251) with the desktop's default handler when
// LinkUrl allows it; otherwise does nothing. Nothing waits for the opened
// program. When the desktop has no program to hand it to (no xdg-open), an
// error box over parent (or standing alone) says which link could not be
// opened.
void OpenWithShell(const CString& target, QWidget* parent);

// Opens the help page (FindHelpPage) in the desktop's browser; a missing
// page is not reported, a desktop with no program to open it is, as by
// OpenWithShell.
void OpenHelpPage(QWidget* parent);

#endif  // VAZ_UI_DESKTOP_OPEN_H_
