// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/guard.h"

#include <QMessageBox>
#include <exception>

#include "base/file_error.h"

bool RunGuarded(QWidget* parent, const std::function<void()>& handler) {
  try {
    handler();
    return true;
  } catch (const std::exception& error) {
    // FileError says in Russian what failed, on which file and why.
    ShowErrorBox(parent, QString::fromStdString(ExceptionText(error)));
  } catch (...) {
    ShowErrorBox(parent, QStringLiteral("Неизвестная ошибка"));
  }
  return false;
}

void ShowErrorBox(QWidget* parent, const QString& text) {
  QMessageBox::critical(parent, QStringLiteral("vaz"), text);
}
