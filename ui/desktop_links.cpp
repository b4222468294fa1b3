// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/desktop_links.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include "base/codepage.h"

namespace {

const char kHelpPage[] = "help/zov_avor.htm";

bool StartsWith(const CString& text, const char* prefix) {
  return text.rfind(prefix, 0) == 0;
}

}  // namespace

QUrl LinkUrl(const CString& target) {
  CString address = target;
  if (StartsWith(address, "www.")) address = "http://" + address;
  if (!StartsWith(address, "http://") && !StartsWith(address, "https://") &&
      !StartsWith(address, "mailto:")) {
    return QUrl();
  }
  QUrl url(QString::fromStdString(Cp1251ToUtf8(address)), QUrl::TolerantMode);
  const QString scheme = url.scheme();
  if (!url.isValid() ||
      (scheme != "http" && scheme != "https" && scheme != "mailto")) {
    return QUrl();
  }
  // A reply may come from anyone's base through the exchange, and some mail
  // programs honour parameters such as "?attach=" with a local file: a mail
  // link opens a letter to the address and nothing more, also when the
  // parameters hide behind a percent-encoded "?" or an "&".
  if (scheme == "mailto") {
    QString mailbox = url.path(QUrl::FullyDecoded);
    const qsizetype end = mailbox.indexOf(QRegularExpression("[?&#%]"));
    if (end >= 0) mailbox.truncate(end);
    if (mailbox.isEmpty() || !url.authority().isEmpty()) return QUrl();
    QUrl mail;
    mail.setScheme(scheme);
    mail.setPath(mailbox, QUrl::DecodedMode);
    return mail;
  }
  // "www.site.example@host.example" opens host.example, whatever it seems
  // to name; the part before the at sign is never sent either.
  url.setUserInfo(QString());
  return url;
}

CString ShownLink(const CString& link) {
  const QUrl opened = LinkUrl(link);
  if (opened.isEmpty()) return link;
  CString written = link;
  if (StartsWith(written, "www.")) written = "http://" + written;
  const QUrl asWritten(QString::fromStdString(Cp1251ToUtf8(written)),
                       QUrl::TolerantMode);
  if (asWritten == opened) return link;
  return Utf8ToCp1251(opened.toDisplayString().toStdString());
}

QString FindHelpPage() {
  return FindHelpPage(QDir::currentPath(),
                      QCoreApplication::applicationDirPath());
}

QString FindHelpPage(const QString& workingDir, const QString& programDir) {
  const QString folders[] = {
      workingDir,
      programDir,
      QDir(programDir).filePath(QStringLiteral(VAZ_DATADIR_FROM_BINDIR)),
      QStringLiteral(VAZ_INSTALL_DATADIR),
  };
  for (const QString& folder : folders) {
    const QFileInfo page(QDir(folder), kHelpPage);
    if (page.isFile()) return QDir::cleanPath(page.absoluteFilePath());
  }
  return QString();
}
