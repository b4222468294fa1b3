// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_CONSOLE_TERMINAL_STREAM_H_
#define VAZ_CONSOLE_TERMINAL_STREAM_H_

#include <ostream>
#include <streambuf>
#include <string>

class TerminalText;

// While it lives, what the program writes to stream (UTF-8) reaches the
// stream's own buffer in the terminal's character set, line by line and at
// every flush. A character cut in two by a flush waits for its rest.
class TerminalStream : private std::streambuf {
 public:
  // stream and text must outlive this object.
  TerminalStream(std::ostream& stream, const TerminalText& text);
  ~TerminalStream() override;
  TerminalStream(const TerminalStream&) = delete;
  TerminalStream& operator=(const TerminalStream&) = delete;

 private:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int sync() override;
  // Converts and passes on what is pending up to its last whole character.
  void Pass();

  std::ostream& stream_;
  const TerminalText& text_;
  std::streambuf* target_;
  std::string pending_;
};

#endif  // VAZ_CONSOLE_TERMINAL_STREAM_H_
