// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_TRANSCRIPT_CHAT_LOG_H_
#define VAZ_TRANSCRIPT_CHAT_LOG_H_

#include <chrono>

#include "base/cstring.h"
#include "engine/chat_board.h"

// Appends lines 0..lineCount-1 of board's transcript to the chat log
// fileName (Windows-1251, relative names against the working directory):
// each line's text bytes, then CR LF. The file is created when missing and
// never truncated: an append that fails part-way is cut back, so the log is
// as long as it was. Anything but a regular file (a FIFO, a device) is
// refused without waiting. Another program's lock on the log is waited for
// at most lockWait; then the append is given up. Throws FileError when the
// log cannot be opened, locked or written.
inline constexpr std::chrono::milliseconds kChatLogLockWait{3000};
void AppendChatLog(const CString& fileName, const CChatBoard& board,
                   std::chrono::milliseconds lockWait = kChatLogLockWait);

#endif  // VAZ_TRANSCRIPT_CHAT_LOG_H_
