// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_UI_DESKTOP_LINKS_H_
#define VAZ_UI_DESKTOP_LINKS_H_

#include <QString>
#include <QUrl>

#include "base/cstring.h"

// What the desktop may be asked to open for a link (Windows-1251): http and
// https addresses, a "www." address as http, and mailto links. Anything else
// (a local path, a command, another scheme) gives an empty QUrl: a link comes
// from taught replies, which anyone in the exchange may have written.
QUrl LinkUrl(const CString& target);

// The text the side column shows for link: the link as found, unless what
// opens differs from what it seems to say (a mail link's parameters cut
// off, the part before an at sign that the URL parser reads as a user
// name); then the address that really opens.
CString ShownLink(const CString& link);

// The help page "help/zov_avor.htm", looked up in the working directory,
// then beside the executable, then in the installed data folder (found from
// the executable's folder first, then at the configured prefix). Empty when
// none has it.
QString FindHelpPage();
QString FindHelpPage(const QString& workingDir, const QString& programDir);

#endif  // VAZ_UI_DESKTOP_LINKS_H_
