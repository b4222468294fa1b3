#include "console/line_editor.h"

#include <editline/readline.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kHistoryLines = 500;

}  // namespace

LineEditor::LineEditor() {
  // Multi-byte characters (the terminal's UTF-8 Cyrillic) are edited as
  // characters only under the user's character type locale. Nothing else
  // of the locale is taken, so numbers and messages stay as they were.
  std::setlocale(LC_CTYPE, "");
  rl_readline_name = "vaz-console";
  // Tab would complete file names, which are no phrases.
  rl_inhibit_completion = 1;
  using_history();
  stifle_history(kHistoryLines);
}

LineEditor::~LineEditor() { clear_history(); }

bool LineEditor::ReadLine(const std::string& prompt, std::string& line) {
  std::fflush(stdout);
  char* text = readline(prompt.c_str());
  if (text == nullptr) {
    // The terminal's cursor stands after the prompt; the output goes on
    // below it, as after an Enter.
    std::fputc('\n', stdout);
    return false;
  }
  line = text;
  std::free(text);
  if (!line.empty() && line != last_) {
    add_history(line.c_str());
    last_ = line;
  }
  return true;
}
