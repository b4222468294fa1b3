#ifndef VAZ_TRANSCRIPT_CHAT_LOG_H_
#define VAZ_TRANSCRIPT_CHAT_LOG_H_

#include "base/cstring.h"
#include "engine/chat_board.h"

// Appends lines 0..lineCount-1 of board's transcript to the chat log
// fileName (Windows-1251, relative names against the working directory):
// each line's text bytes, then CR LF. The file is created when missing and
// never truncated: an append that fails part-way is cut back, so the log is
// as long as it was. Anything but a regular file (a FIFO, a device) is
// refused without waiting. Throws FileError when it cannot be opened or
// written.
void AppendChatLog(const CString& fileName, const CChatBoard& board);

#endif  // VAZ_TRANSCRIPT_CHAT_LOG_H_
