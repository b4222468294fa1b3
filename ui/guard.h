// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_UI_GUARD_H_
#define VAZ_UI_GUARD_H_

#include <QString>
#include <functional>

class QWidget;

// Runs one handler of a window. A FileError or any other std::exception
// that leaves it ends that handler only: it is shown in a stop-icon error
// box over parent, and the window runs on. What the handler did before the
// error stays done. Returns false when the handler failed. Qt itself never
// sees the exception.
bool RunGuarded(QWidget* parent, const std::function<void()>& handler);

// The stop-icon error box every failure of the window goes through; modal,
// returns when the user closes it.
void ShowErrorBox(QWidget* parent, const QString& text);

#endif  // VAZ_UI_GUARD_H_
