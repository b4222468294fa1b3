// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_TRANSCRIPT_REPLY_RENDER_H_
#define VAZ_TRANSCRIPT_REPLY_RENDER_H_

#include "base/cstring.h"
#include "engine/chat_board.h"

inline constexpr char kBotLabel[] = "Zur: ";

// A reply with its placeholders filled, as the transcript shows it.
struct RenderedReply {
  CString text;          // "Zur: " and the filled reply
  bool closing = false;  // the reply carried "_CLOSE_"
};

// Fills the first "_CLOSE_" (removed), "_AUTHOR_" (previousAuthor, or the
// "don't remember" text when empty), "_TIME_" (local date and time) and
// "_NAME_" (userName) of replyText.
RenderedReply RenderReply(CString replyText, const CString& previousAuthor,
                          const CString& userName);

// The user's line, the bot's line and, when the reply closes the program,
// the closing notice, appended to the transcript.
void AddExchangeLines(CChatBoard& board, const CString& userName,
                      const CString& userText, const RenderedReply& reply);

// Replaces the first occurrence of placeholder; false when there is none.
bool ReplaceFirst(CString& text, const CString& placeholder,
                  const CString& value);
// The first web or mail link of text, lower-cased, or "": an http:// or
// https:// address, else a "www." one, else a mailto: link, else a word
// with an at sign as a mail address.
CString FindLink(const CString& text);

#endif  // VAZ_TRANSCRIPT_REPLY_RENDER_H_
