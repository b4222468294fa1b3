// SPDX-License-Identifier: GPL-3.0-or-later
#include "console/exit_signals.h"

#include <pthread.h>
#include <signal.h>

#include <utility>

namespace {

// Wakes the waiting thread to end it; never sent by anyone else.
constexpr int kStop = SIGUSR2;

// Passing no new action makes sigaction only report the current one, so nothing changes here.
bool IgnoredAtStart(int signal) {
  struct sigaction current {};
  return ::sigaction(signal, nullptr, &current) == 0 &&
         current.sa_handler == SIG_IGN;
}

}  // namespace

ExitSignals::ExitSignals(std::function<void(int)> onSignal)
    : onSignal_(std::move(onSignal)) {
  sigset_t waited;
  sigemptyset(&waited);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    if (!IgnoredAtStart(signal)) sigaddset(&waited, signal);
  }
  // Blocked too, since an unblocked SIGUSR2 would by default end the process.
  sigaddset(&waited, kStop);
  ::pthread_sigmask(SIG_BLOCK, &waited, nullptr);
  // Started after the mask is set, so the thread inherits it; waited is copied because it dies
  // with the constructor.
  waiter_ = std::thread([this, waited] {
    for (;;) {
      int signal = 0;
      if (::sigwait(&waited, &signal) != 0) continue;
      if (signal == kStop) return;
      onSignal_(signal);
    }
  });
}

ExitSignals::~ExitSignals() {
  ::pthread_kill(waiter_.native_handle(), kStop);
  // A kStop sent during onSignal_ stays pending, so this waits until that call returns.
  waiter_.join();
}
