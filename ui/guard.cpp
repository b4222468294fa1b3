#include "ui/guard.h"

#include <QMessageBox>
#include <exception>

bool RunGuarded(QWidget* parent, const std::function<void()>& handler) {
  try {
    handler();
    return true;
  } catch (const std::exception& error) {
    // FileError's text names the operation, the file and the system's reason.
    ShowErrorBox(parent, QString::fromStdString(error.what()));
  } catch (...) {
    ShowErrorBox(parent, QStringLiteral("Unknown error"));
  }
  return false;
}

void ShowErrorBox(QWidget* parent, const QString& text) {
  QMessageBox::critical(parent, QStringLiteral("vaz"), text);
}
