// SPDX-License-Identifier: GPL-3.0-or-later
// Rendering one exchange into the transcript: speaker labels, the reply's
// placeholders and the link the chat view offers.

#include "transcript/reply_render.h"

#include <algorithm>
#include <ctime>

#include "base/codepage.h"
#include "engine/text_utils.h"

namespace {

CString LocalTimeText() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char buffer[32];
  const size_t length =
      std::strftime(buffer, sizeof buffer, "%d.%m.%y %H:%M", &local);
  return CString(buffer, length);
}

}  // namespace

bool ReplaceFirst(CString& text, const CString& placeholder,
                  const CString& value) {
  const size_t at = text.find(placeholder);
  if (at == CString::npos) return false;
  text.replace(at, placeholder.size(), value);
  return true;
}

CString FindLink(const CString& text) {
  CString lower = text;
  LowerText(lower);

  // A web address, then a "www." one, then a mail link: the first of the
  // first kind that occurs. Secure addresses count as web addresses, found
  // wherever the first of the two prefixes stands.
  size_t start = std::min(lower.find("http://"), lower.find("https://"));
  for (const char* prefix : {"www.", "mailto:"}) {
    if (start != CString::npos) break;
    start = lower.find(prefix);
  }

  bool mail = false;
  if (start == CString::npos) {
    const size_t at = lower.find('@');
    if (at == CString::npos) return CString();
    const size_t blank = at == 0 ? CString::npos : lower.rfind(' ', at - 1);
    start = blank == CString::npos ? 0 : blank + 1;
    mail = true;
  }

  const size_t end = lower.find(' ', start);
  CString result = lower.substr(
      start, end == CString::npos ? CString::npos : end - start);
  while (!result.empty() && IsDelimiter(result.back())) result.pop_back();
  if (mail) result.insert(0, "mailto:");
  if (result.find('.') == CString::npos) return CString();
  return result;
}

RenderedReply RenderReply(CString replyText, const CString& previousAuthor,
                          const CString& userName) {
  static const CString kClose = "_CLOSE_";
  static const CString kAuthor = "_AUTHOR_";
  static const CString kTime = "_TIME_";
  static const CString kName = "_NAME_";
  static const CString kUnknownAuthor = Utf8ToCp1251("ну не помню я..");

  RenderedReply rendered;
  rendered.closing = ReplaceFirst(replyText, kClose, CString());
  ReplaceFirst(replyText, kAuthor,
               previousAuthor.empty() ? kUnknownAuthor : previousAuthor);
  // The clock is read only when the reply asks for it.
  if (replyText.find(kTime) != CString::npos) {
    ReplaceFirst(replyText, kTime, LocalTimeText());
  }
  ReplaceFirst(replyText, kName, userName);
  rendered.text = kBotLabel + replyText;
  return rendered;
}

void AddExchangeLines(CChatBoard& board, const CString& userName,
                      const CString& userText, const RenderedReply& reply) {
  static const CString kClosing = Utf8ToCp1251("[Закрытие через 3 секунды...]");
  board.AddLine(userName + ": " + userText, LineKind::User);
  board.AddLine(reply.text, LineKind::Bot);
  if (reply.closing) board.AddLine(kClosing, LineKind::Status);
}
