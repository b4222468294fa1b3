// SPDX-License-Identifier: GPL-3.0-or-later
#include "console/line_editor.h"

#include "console/terminal_text.h"

#include <editline/readline.h>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kHistoryLines = 500;

// The editor of this run (there is one at a time): its characters are
// read through the terminal's text, so that a byte the editor could not
// decode becomes "?" instead of vanishing.
const TerminalText* g_text = nullptr;

int ReadCharacter(FILE* in) { return g_text->ReadCharacter(fileno(in)); }

}  // namespace

LineEditor::LineEditor(const TerminalText& text) : text_(text) {
  g_text = &text;
  // Before the library starts (using_history starts it), or it is not used.
  rl_getc_function = &ReadCharacter;
  rl_readline_name = "vaz-console";
  // Tab would complete file names, which are no phrases.
  rl_inhibit_completion = 1;
  using_history();
  stifle_history(kHistoryLines);
}

LineEditor::~LineEditor() { clear_history(); }

bool LineEditor::ReadLine(const std::string& prompt, std::string& line) {
  std::fflush(stdout);
  char* text = readline(text_.ToTerminal(prompt).c_str());
  if (text == nullptr) {
    // The terminal's cursor stands after the prompt; the output goes on
    // below it, as after an Enter.
    std::fputc('\n', stdout);
    return false;
  }
  const std::string typed = text;
  std::free(text);
  if (!typed.empty() && typed != last_) {
    add_history(typed.c_str());
    last_ = typed;
  }
  line = text_.FromTerminal(typed);
  return true;
}
