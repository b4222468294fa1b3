// vaz-console: the chat companion on a terminal.

#include <unistd.h>

#include <iostream>
#include <optional>
#include <string>

#include "base/parallel.h"
#include "console/console_app.h"
#include "console/exit_signals.h"
#include "console/line_editor.h"
#include "console/terminal_stream.h"
#include "console/terminal_text.h"

namespace {

constexpr char kUsage[] =
    "Использование: vaz-console [--help | --version]\n"
    "Каждая строка ввода - фраза для Zur. Команды:\n"
    "  :new         начать новый диалог\n"
    "  :forget      забыть последний ответ\n"
    "  :unforget    вернуть забытое\n"
    "  :load        вернуться к сохраненной базе знаний\n"
    "  :save        сохранить базу знаний\n"
    "  :restore [N] восстановить резервную копию базы N (1 - самую новую)\n"
    "  :pad         показать рисунок (# - закрашено)\n"
    "  :toggle C R  переключить клетку: столбец 0..20, строка 0..28\n"
    "  :clear       очистить рисунок\n"
    "  :next :prev  следующий и предыдущий рисунок базы\n"
    "  :forms       понимать формы слов: включить или выключить\n"
    "  :quit        выход\n";

}  // namespace

int main(int argc, char** argv) {
  const bool terminal = isatty(STDIN_FILENO) != 0;
  // Lines from a pipe or a file are read through std::cin alone, which kept
  // in step with C's stdin reads them a character at a time. At a terminal
  // the line editor reads and writes through C's streams, so they stay in
  // step there. First of all: the streams' buffers are then the heap's
  // first few kilobytes, before the heap grows in large steps, and the
  // switch cannot fail half done under a tight address-space limit.
  if (!terminal) std::ios::sync_with_stdio(false);
  PadThreadHeaps();  // before any thread starts
  if (argc > 1) {
    const std::string argument = argv[1];
    if (argc == 2 && argument == "--help") {
      std::cout << kUsage;
      return 0;
    }
    if (argc == 2 && argument == "--version") {
      std::cout << "vaz-console " << VAZ_VERSION << '\n';
      return 0;
    }
    std::cerr << kUsage;
    return 2;
  }
  ConsoleApp app(std::cin, std::cout, std::cerr, terminal);
  // Before any other thread: the signals are taken on the waiter's alone.
  const ExitSignals signals([&app](int signal) { app.EndOnSignal(signal); });
  if (!terminal) return app.Run();
  // What is written and typed goes through the terminal's character set.
  bool editorSafe = true;
  const TerminalText text(TerminalText::ChooseLocale(editorSafe));
  std::optional<TerminalStream> out;
  std::optional<TerminalStream> err;
  if (text.converts()) {
    out.emplace(std::cout, text);
    err.emplace(std::cerr, text);
  }
  if (!editorSafe) return app.Run();
  LineEditor editor(text);
  app.UseLineEditor(&editor);
  return app.Run();
}
