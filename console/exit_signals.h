// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_CONSOLE_EXIT_SIGNALS_H_
#define VAZ_CONSOLE_EXIT_SIGNALS_H_

#include <functional>
#include <thread>

// SIGINT (Ctrl-C), SIGTERM (the system stopping the program) and SIGHUP
// (the terminal closed) as ordinary calls on a thread of their own, so
// that what they start may take locks and write files, which a signal
// handler may not.
class ExitSignals {
 public:
  // Blocks the three signals in the calling thread, and so in every thread
  // it starts afterwards: construct it before any other thread exists. A
  // signal that the program was started with ignored (nohup's SIGHUP, a
  // background job's SIGINT) stays ignored. onSignal(signal) runs on the
  // waiting thread, once per signal; it is expected to end the process.
  explicit ExitSignals(std::function<void(int)> onSignal);
  // Stops waiting; the signals stay blocked.
  ~ExitSignals();
  ExitSignals(const ExitSignals&) = delete;
  ExitSignals& operator=(const ExitSignals&) = delete;

 private:
  std::function<void(int)> onSignal_;
  std::thread waiter_;
};

#endif  // VAZ_CONSOLE_EXIT_SIGNALS_H_
