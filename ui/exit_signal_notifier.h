// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_UI_EXIT_SIGNAL_NOTIFIER_H_
#define VAZ_UI_EXIT_SIGNAL_NOTIFIER_H_

#include <QObject>

class QSocketNotifier;

// SIGINT, SIGTERM and SIGHUP as a Qt signal on the window's thread. The
// handler only writes the signal's number into a pipe; the event loop (any
// loop, a modal dialog's too) reads it there and emits exitSignal, where
// files may be written and widgets touched. A signal that the program was
// started with ignored (nohup) stays ignored. One object per process.
class ExitSignalNotifier : public QObject {
  Q_OBJECT

 public:
  explicit ExitSignalNotifier(QObject* parent = nullptr);
  ~ExitSignalNotifier() override;

 signals:
  void exitSignal(int signal);

 private:
  void ReadPipe();

  QSocketNotifier* notifier_ = nullptr;
};

#endif  // VAZ_UI_EXIT_SIGNAL_NOTIFIER_H_
