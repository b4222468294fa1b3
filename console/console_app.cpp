// SPDX-License-Identifier: GPL-3.0-or-later
#include "console/console_app.h"

#include <unistd.h>

#include <exception>
#include <istream>
#include <ostream>
#include <sstream>

#include "base/codepage.h"
#include "base/file_error.h"
#include "console/line_editor.h"
#include "engine/chat_board.h"
#include "settings/app_settings.h"
#include "settings/paths.h"

ConsoleApp::ConsoleApp(std::istream& in, std::ostream& out, std::ostream& err,
                       bool interactive)
    : in_(in), out_(out), err_(err), interactive_(interactive) {
  if (interactive_) terminalSaved_ = ::tcgetattr(STDIN_FILENO, &terminal_) == 0;
}

int ConsoleApp::Run() {
  const std::lock_guard<std::mutex> working(steps_);
  if (!StartUp()) return 1;
  std::string line;
  for (;;) {
    try {
      if (interactive_) Prompt(Cp1251ToUtf8(logic_.settings.UserName) + ": ");
      if (!ReadLine(line)) break;
    } catch (const std::exception& e) {
      // No line can be had (memory ran out): the exit steps still run.
      Report(e);
      break;
    }
    if (!Dispatch(line)) break;
  }
  return Exit();
}

void ConsoleApp::EndOnSignal(int signal) {
  steps_.lock();
  if (exited_) {
    steps_.unlock();
    return;
  }
  // The line editor may have left the terminal in its own mode; the
  // messages below and the shell after us want it as it was.
  if (terminalSaved_) ::tcsetattr(STDIN_FILENO, TCSANOW, &terminal_);
  if (interactive_) out_ << '\n';
  if (settingsRead_) Exit();
  out_.flush();
  err_.flush();
  // Run's thread still waits for a line it will never get: the process
  // ends here, with the status a shell gives a program the signal ended.
  ::_exit(128 + signal);
}

bool ConsoleApp::StartUp() {
  // Relative file names in the profile mean the data folder, so it must be
  // the working directory before anything is read.
  std::string error;
  if (!EnterDataDir(&error)) {
    err_ << error << '\n';
    return false;
  }
  logic_.ReadSettings();
  settingsRead_ = true;
  if (interactive_ && logic_.settings.ShowStartDialog != 0) RunStartDialog();
  logic_.ApplyStartSettings(TodayDayNumber());
  try {
    logic_.OnLoadBase();
    PrintNewLines();
  } catch (const std::exception& e) {
    Report(e);
  }
  return true;
}

// The start dialog's two questions. As in the window, the flag starts
// ticked, and an answer that never comes (end of input) leaves both values
// as they were handed in.
void ConsoleApp::RunStartDialog() {
  std::string answer;
  Prompt("Введите своё имя [" + Cp1251ToUtf8(logic_.settings.UserName) +
         "]: ");
  if (!ReadLine(answer)) return;
  if (!answer.empty()) logic_.settings.UserName = Utf8ToCp1251(answer);

  Prompt("Отображать при старте? (д/н) [д]: ");
  int showAtStart = 1;
  if (ReadLine(answer)) {
    for (const char* no : {"н", "Н", "n", "N"}) {
      if (answer.starts_with(no)) showAtStart = 0;
    }
  }
  logic_.settings.ShowStartDialog = showAtStart;
}

bool ConsoleApp::Dispatch(const std::string& line) {
  try {
    if (line == ":quit") return false;
    if (line == ":new") {
      logic_.OnNewDialog();
    } else if (line == ":load") {
      logic_.OnLoadBase();
    } else if (line == ":save") {
      logic_.OnSaveBase();
    } else if (line == ":forget") {
      logic_.OnForget();
    } else if (line == ":unforget") {
      logic_.OnUnforget();
    } else if (line == ":restore" || line.starts_with(":restore ")) {
      Restore(line.substr(8));
    } else if (line == ":pad") {
      PrintPad();
    } else if (line == ":toggle" || line.starts_with(":toggle ")) {
      Toggle(line.substr(7));
    } else if (line == ":clear") {
      logic_.brain.board.ClearGrid();
    } else if (line == ":forms") {
      // The window's check item "Понимать формы слов".
      logic_.OnWordForms();
      out_ << "Понимать формы слов: "
           << (logic_.settings.WordForms != 0 ? "да" : "нет") << '\n';
    } else if (line == ":next") {
      logic_.brain.NextPicture();
    } else if (line == ":prev") {
      logic_.brain.PreviousPicture();
    } else {
      field_ = Utf8ToCp1251(line);
      logic_.OnEnter();
    }
    PrintNewLines();
  } catch (const std::exception& e) {
    // What the window's guard does: report, keep what was done, go on.
    Report(e);
    return true;
  }
  // The window would close three seconds later without taking more input.
  return !logic_.closeRequested;
}

void ConsoleApp::Report(const std::exception& error) {
  // Printing takes memory too, which may be what ran out: what cannot be
  // printed is dropped rather than end the program.
  try {
    PrintNewLines();
    err_ << ExceptionText(error) << '\n';
  } catch (const std::exception&) {
  }
}

void ConsoleApp::Toggle(const std::string& arguments) {
  std::istringstream parse(arguments);
  int column = -1;
  int row = -1;
  std::string rest;
  if (!(parse >> column >> row) || (parse >> rest) || column < 0 ||
      column >= CChatBoard::kColumns || row < 0 || row >= CChatBoard::kRows) {
    err_ << ":toggle C R — столбец C от 0 до 20, строка R от 0 до 28\n";
    return;
  }
  // A press at the cell's top-left pixel, exactly as the pointer does it.
  CChatBoard& board = logic_.brain.board;
  board.HitTest(board.gridLeft + CChatBoard::kCellPitch * column,
                board.gridTop + CChatBoard::kCellPitch * row, false);
}

void ConsoleApp::Restore(const std::string& arguments) {
  std::istringstream parse(arguments);
  int n = 1;
  std::string rest;
  if ((!arguments.empty() && !(parse >> n)) || (parse >> rest) || n < 1) {
    err_ << ":restore [N] — номер резервной копии, 1 - самая новая\n";
    return;
  }
  logic_.OnRestoreBase(n);
}

void ConsoleApp::PrintPad() {
  const CChatBoard& board = logic_.brain.board;
  for (int row = 0; row < CChatBoard::kRows; ++row) {
    std::string text;
    for (int column = 0; column < CChatBoard::kColumns; ++column) {
      const int cell = board.cells[static_cast<size_t>(
          column * CChatBoard::kRows + row)];
      text += cell != 0 ? '#' : '.';
    }
    out_ << text << '\n';
  }
  out_.flush();
}

void ConsoleApp::PrintNewLines() {
  const CChatBoard& board = logic_.brain.board;
  for (; printedLines_ < board.lineCount; ++printedLines_) {
    out_ << Cp1251ToUtf8(board.lines[static_cast<size_t>(printedLines_)].text)
         << '\n';
  }
  out_.flush();
}

int ConsoleApp::Exit() {
  exited_ = true;
  const std::vector<std::string> failures = logic_.SaveOnExit();
  logic_.LeaveBrainAtExit();
  for (const std::string& failure : failures) err_ << failure << '\n';
  return failures.empty() ? 0 : 1;
}

bool ConsoleApp::ReadLine(std::string& line) {
  out_.flush();
  // Waiting for the user is the one time a signal's exit steps may run.
  steps_.unlock();
  bool read = false;
  if (editor_ != nullptr) {
    read = editor_->ReadLine(prompt_, line);
  } else {
    read = static_cast<bool>(std::getline(in_, line));
  }
  steps_.lock();
  prompt_.clear();
  if (editor_ != nullptr || !read) return read;
  // A line ended by CR LF is the same press of Enter as one ended by LF.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

void ConsoleApp::Prompt(const std::string& utf8) {
  // The editor redraws the prompt with the line, so it must own it.
  if (editor_ != nullptr) {
    prompt_ += utf8;
    return;
  }
  out_ << utf8 << std::flush;
}
