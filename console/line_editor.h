// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_CONSOLE_LINE_EDITOR_H_
#define VAZ_CONSOLE_LINE_EDITOR_H_

#include <string>

// The input line on a terminal: editing with the arrow and the usual
// control keys, and the lines entered before in this run one arrow press
// away. Only for a terminal on standard input; pipes and files are read as
// they are. One editor at a time (the library keeps its state globally).
class TerminalText;

class LineEditor {
 public:
  // The character type locale must be the terminal's already
  // (TerminalText::ChooseLocale); text converts from and to its character
  // set and must outlive the editor.
  explicit LineEditor(const TerminalText& text);
  ~LineEditor();
  LineEditor(const LineEditor&) = delete;
  LineEditor& operator=(const LineEditor&) = delete;

  // Shows prompt (UTF-8) and returns the line the user entered (UTF-8),
  // without its line break. False at the end of input (Ctrl-D on an empty
  // line).
  bool ReadLine(const std::string& prompt, std::string& line);

 private:
  const TerminalText& text_;
  std::string last_;  // the newest history entry, as typed
};

#endif  // VAZ_CONSOLE_LINE_EDITOR_H_
