#ifndef VAZ_TRANSCRIPT_CHAT_LOG_H_
#define VAZ_TRANSCRIPT_CHAT_LOG_H_

#include "base/cstring.h"
#include "engine/chat_board.h"

// Appends lines 0..lineCount-1 of board's transcript to the chat log
// fileName (Windows-1251, relative names against the working directory):
// each line's text bytes, then CR LF. The file is created when missing and
// never truncated. Throws FileError when it cannot be opened or written.
void AppendChatLog(const CString& fileName, const CChatBoard& board);

#endif  // VAZ_TRANSCRIPT_CHAT_LOG_H_
