// SPDX-License-Identifier: GPL-3.0-or-later
// The link finder and what the desktop is handed: whatever a taught reply
// says, only an http, https or mailto address comes out, and a mail link
// carries no query, not even one written percent-encoded.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <QByteArray>
#include <QString>
#include <QUrl>

#include "transcript/reply_render.h"
#include "ui/desktop_links.h"

namespace {

bool StartsWith(const CString& text, const char* prefix) {
  return text.rfind(prefix, 0) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const CString reply(reinterpret_cast<const char*>(data), size);
  const CString link = FindLink(reply);
  if (!link.empty() && !StartsWith(link, "http://") &&
      !StartsWith(link, "https://") && !StartsWith(link, "www.") &&
      !StartsWith(link, "mailto:")) {
    std::abort();
  }
  // The finder's own result, and the raw reply as a link of its own, which
  // stands for whatever a later finder might let through.
  for (const CString& target : {link, reply}) {
    const QUrl url = LinkUrl(target);
    if (url.isEmpty()) continue;
    const QString scheme = url.scheme();
    if (scheme != "http" && scheme != "https" && scheme != "mailto") {
      std::abort();
    }
    if (scheme != "mailto") continue;
    if (url.hasQuery() || url.hasFragment()) std::abort();
    // What a mail program reads after decoding every escape.
    const QString decoded = QUrl::fromPercentEncoding(url.toEncoded());
    if (decoded.contains(QLatin1Char('?')) ||
        decoded.contains(QLatin1Char('&'))) {
      std::abort();
    }
  }
  return 0;
}
