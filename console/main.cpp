// SPDX-License-Identifier: GPL-3.0-or-later
// vaz-console: the chat companion on a terminal.

#include <getopt.h>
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
    "Использование: vaz-console [-h | --help | --version]\n"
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
  enum { kVersion = 1000 };
  static const option kOptions[] = {
      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, kVersion},
      {nullptr, 0, nullptr, 0},
  };
  opterr = 0;
  for (int c; (c = getopt_long(argc, argv, "h", kOptions, nullptr)) != -1;) {
    if (c == 'h') {
      std::cout << kUsage;
      return 0;
    }
    if (c == kVersion) {
      std::cout << "vaz-console " << VAZ_VERSION << '\n';
      return 0;
    }
    std::cerr << "vaz-console: неизвестный параметр " << argv[optind - 1]
              << "\nПодробнее: vaz-console --help\n";
    return 2;
  }
  if (optind < argc) {
    std::cerr << "vaz-console: лишний аргумент " << argv[optind]
              << "\nПодробнее: vaz-console --help\n";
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
