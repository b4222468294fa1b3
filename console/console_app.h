// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_CONSOLE_CONSOLE_APP_H_
#define VAZ_CONSOLE_CONSOLE_APP_H_

#include <termios.h>

#include <exception>
#include <iosfwd>
#include <mutex>
#include <string>

#include "app/main_logic.h"
#include "base/cstring.h"

class LineEditor;

// The terminal front end: the main window's logic driven by lines of text.
// Each input line (UTF-8) is one press of Enter with that text, except the
// command lines :new :load :save ":restore [N]" :forget :unforget :pad
// ":toggle C R" :clear :next :prev :forms :quit. Every transcript line a
// step adds is written to out as UTF-8, one per line. Errors go to err.
class ConsoleApp : public InputFieldOnly {
 public:
  // The streams must outlive this object. interactive: standard input is a
  // terminal, so the start dialog may ask and a prompt is shown.
  ConsoleApp(std::istream& in, std::ostream& out, std::ostream& err,
             bool interactive);
  ConsoleApp(const ConsoleApp&) = delete;
  ConsoleApp& operator=(const ConsoleApp&) = delete;

  // Reads the input lines through editor (a terminal's line editor), which
  // then shows the prompts, instead of from the input stream. editor must
  // outlive this object.
  void UseLineEditor(LineEditor* editor) { editor_ = editor; }

  // Start-up as the window does it, the input loop, then the exit steps.
  // Returns the process exit status: 0, or 1 when start-up or an exit step
  // failed.
  int Run();

  // For SIGINT, SIGTERM and SIGHUP, from another thread: waits for the step
  // in progress (never for input), runs the exit steps as the end of input
  // does, and ends the process with status 128 + signal. Before start-up
  // has read the settings there is nothing to keep and no step runs; after
  // the exit steps have run it does nothing and returns.
  void EndOnSignal(int signal);

 private:
  bool StartUp();
  void RunStartDialog();
  // Handles one input line; false when the program is to end.
  bool Dispatch(const std::string& line);
  // The transcript lines not printed yet, then the failure that ended a
  // step, on err.
  void Report(const std::exception& error);
  void Toggle(const std::string& arguments);
  // ":restore [N]": backup N (1, the newest, when not given) back in place
  // and loaded.
  void Restore(const std::string& arguments);
  void PrintPad();
  void PrintNewLines();
  int Exit();
  bool ReadLine(std::string& line);
  void Prompt(const std::string& utf8);

  std::istream& in_;
  std::ostream& out_;
  std::ostream& err_;
  bool interactive_;
  MainWindowLogic logic_{this};
  int printedLines_ = 0;
  LineEditor* editor_ = nullptr;  // not owned
  std::string prompt_;            // shown by the editor with the next line
  // Held by Run's thread while it works, let go only while it waits for a
  // line, so that a signal's exit steps never run beside a step.
  std::mutex steps_;
  bool settingsRead_ = false;  // under steps_
  bool exited_ = false;        // under steps_: the exit steps have run
  // The terminal as it was at start, for a signal that ends the program
  // while the line editor has it in its own mode.
  bool terminalSaved_ = false;
  termios terminal_{};
};

#endif  // VAZ_CONSOLE_CONSOLE_APP_H_
