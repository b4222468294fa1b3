// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/exit_signal_notifier.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>

namespace {

// The pipe's two ends; the handler reaches them only as plain ints.
int g_pipe[2] = {-1, -1};

// The constructor and the destructor both walk this list, so a signal added here is both hooked
// and released.
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

void OnSignal(int signal) {
  // The handler may interrupt code that is about to check errno, so the value write leaves must
  // not leak out.
  const int saved = errno;
  const unsigned char number = static_cast<unsigned char>(signal);
  // write(2) is safe in a handler; a full pipe already holds a signal.
  const ssize_t put = ::write(g_pipe[1], &number, 1);
  static_cast<void>(put);
  errno = saved;
}

}  // namespace

ExitSignalNotifier::ExitSignalNotifier(QObject* parent) : QObject(parent) {
  // Non-blocking, so the handler never stalls on a full pipe and ReadPipe stops on an empty one.
  // On failure no handler is installed.
  if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  notifier_ = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this,
          &ExitSignalNotifier::ReadPipe);
  // Handlers go in last, once the pipe they write to exists.
  for (const int signal : kSignals) {
    struct sigaction current {};
    if (::sigaction(signal, nullptr, &current) == 0 &&
        current.sa_handler == SIG_IGN) {
      continue;
    }
    struct sigaction action {};
    action.sa_handler = &OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(signal, &action, nullptr);
  }
}

ExitSignalNotifier::~ExitSignalNotifier() {
  for (const int signal : kSignals) {
    struct sigaction current {};
    if (::sigaction(signal, nullptr, &current) == 0 &&
        current.sa_handler == &OnSignal) {
      ::signal(signal, SIG_DFL);
    }
  }
  // The handlers are released above before the pipe closes, and the notifier goes before the
  // descriptor it watches.
  delete notifier_;
  notifier_ = nullptr;
  for (int& fd : g_pipe) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

// Drains the pipe: SIGINT then SIGTERM emits 2, then 15.
void ExitSignalNotifier::ReadPipe() {
  unsigned char number = 0;
  while (::read(g_pipe[0], &number, 1) == 1) emit exitSignal(number);
}
