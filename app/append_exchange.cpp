// SPDX-License-Identifier: GPL-3.0-or-later
// One exchange into the transcript and the reply box, with the link the chat
// view offers and the delayed close.

#include "app/main_logic.h"
#include "transcript/reply_render.h"

void MainWindowLogic::AppendExchange(CString userText, CString replyText) {
  // Taken before the placeholders are filled, so a link that only the
  // user's name or an author brings in is never offered.
  link = FindLink(replyText);
  if (link.empty()) link = settings.WebSite;

  const RenderedReply reply = RenderReply(
      std::move(replyText), brain.previousAuthor, settings.UserName);
  if (reply.closing) {
    window_->StartCloseTimer();
    closeRequested = true;
  }
  AddExchangeLines(brain.board, settings.UserName, userText, reply);
  window_->SetReplyText(reply.text);
}
