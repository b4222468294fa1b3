// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/desktop_open.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>

#include "ui/desktop_links.h"
#include "ui/guard.h"

namespace {

// The desktop opens url, or an error box over parent says what could not be
// opened: without a launcher (xdg-open) Qt would only write to stderr.
void OpenOrSay(const QUrl& url, const QString& what, QWidget* parent) {
  if (QDesktopServices::openUrl(url)) return;
  ShowErrorBox(parent,
               QStringLiteral("Не удалось открыть %1: не найдена программа, "
                              "которая открывает веб-страницы и ссылки "
                              "(xdg-open из пакета xdg-utils).")
                   .arg(what));
}

}  // namespace

void OpenWithShell(const CString& target, QWidget* parent) {
  const QUrl url = LinkUrl(target);
  if (url.isEmpty()) return;
  OpenOrSay(url, QStringLiteral("ссылку ") + url.toDisplayString(), parent);
}

void OpenHelpPage(QWidget* parent) {
  const QString page = FindHelpPage();
  if (page.isEmpty()) return;
  OpenOrSay(QUrl::fromLocalFile(page), QStringLiteral("справку ") + page,
            parent);
}
