// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_CONSOLE_TERMINAL_TEXT_H_
#define VAZ_CONSOLE_TERMINAL_TEXT_H_

#include <iconv.h>

#include <string>
#include <string_view>

// Text between the program, which speaks UTF-8, and a terminal whose bytes
// are in its locale's character set (KOI8-R, CP1251, ...). A UTF-8
// terminal, and one whose character set iconv does not know, gets the bytes
// as they are.
class TerminalText {
 public:
  // codeset as nl_langinfo(CODESET) names it.
  explicit TerminalText(const std::string& codeset);
  ~TerminalText();
  TerminalText(const TerminalText&) = delete;
  TerminalText& operator=(const TerminalText&) = delete;

  // Whether the terminal's bytes differ from UTF-8 at all.
  bool converts() const { return toTerminal_ != kNone; }

  // Typed bytes as UTF-8. A byte that cannot be decoded becomes "?", as a
  // character outside Windows-1251 does later on.
  std::string FromTerminal(std::string_view bytes) const;
  // UTF-8 as the terminal's bytes; a character it cannot show becomes "?".
  std::string ToTerminal(std::string_view utf8) const;

  // Reads one typed character from fd and returns its code point: '?' for
  // bytes that cannot be decoded, -1 at the end of input. For the line
  // editor, which would drop such bytes silently.
  int ReadCharacter(int fd) const;

  // Takes the user's character type locale for the terminal, or UTF-8
  // (C.UTF-8) when that is C or POSIX: a fresh system or an ssh session
  // without LANG, whose terminal is UTF-8 nearly always, and where the
  // line editor could neither show the Cyrillic prompt nor take Cyrillic
  // input. Returns the character set then in effect; false in
  // lineEditorSafe when no locale but C can be had.
  static std::string ChooseLocale(bool& lineEditorSafe);

 private:
  static inline const iconv_t kNone = reinterpret_cast<iconv_t>(-1);
  // Converts text with converter; a sequence it cannot take becomes "?" and
  // is stepped over, skip(text, at) bytes long.
  static std::string Convert(iconv_t converter, std::string_view text,
                             size_t (*skip)(std::string_view, size_t));

  iconv_t fromTerminal_ = kNone;
  iconv_t toTerminal_ = kNone;
  iconv_t toCodePoints_ = kNone;  // the terminal's bytes to UTF-32
};

#endif  // VAZ_CONSOLE_TERMINAL_TEXT_H_
