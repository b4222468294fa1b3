// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_UI_MAIN_DLG_H_
#define VAZ_UI_MAIN_DLG_H_

#include <QDialog>
#include <QPoint>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

#include "app/main_logic.h"
#include "base/cstring.h"

class QAction;
class QMenuBar;
class QPlainTextEdit;
class ChatView;

// The main window: the chat view over the client area below the menu bar,
// the read-only reply box and the input box along its bottom edge, and the
// menu. The turn, the base commands and the exit steps live in logic; this
// class maps events to them, each through the ui guard, so that a failing
// handler shows an error box and the window runs on.
//
// Lifecycle: construct, OnInitDialog (exec() calls it when it has not run
// yet), show; the initial base load follows as a queued call. Every way of
// closing (the exit command, the close timer, Escape, the close box) ends
// in done(); DestroyWindow then runs once, when the modal run has ended.
class CMainDlg : public QDialog, public MainWindowOps {
  Q_OBJECT

 public:
  // Menu command ids; each action's object name is "command" + its id.
  enum Command : int {
    kCmdExit = 1,
    kCmdNewDialog = 32774,
    kCmdLoadBase = 32775,
    kCmdSaveBase = 32776,
    kCmdHelp = 32780,
    kCmdAbout = 32781,
    kCmdExchangeCenter = 32782,
    kCmdProperties = 32783,
    kCmdRestoreBase = 32784,
    kCmdForget = 32790,
    kCmdUnforget = 32791,
    kCmdWordForms = 32800,
  };
  static constexpr int kCloseDelayMs = 3000;

  explicit CMainDlg(QWidget* parent = nullptr);
  ~CMainDlg() override;

  // Start-up before the window is shown: settings, the start dialog when
  // asked for, the first-run help, the first layout, and the queued initial
  // load of the base.
  void OnInitDialog();
  // Runs OnInitDialog and the modal run, then DestroyWindow.
  int exec() override;
  // Ends the modal run; outside exec() it runs DestroyWindow itself.
  void done(int result) override;
  // The exit steps (SaveOnExit) exactly once however the window closes;
  // their failures are shown in one error box.
  void DestroyWindow();

  // SIGINT, SIGTERM or SIGHUP came (through ExitSignalNotifier): the exit
  // steps run as at any close, and the process ends with 128 + signal.
  void OnExitSignal(int signal);
  // Its part before the end: an exchange run going is stopped and waited
  // for (it has the memory), then the exit steps run once, their failures
  // going to standard error, since no one may be there to close a box.
  void RunExitStepsForSignal();
  // The desktop session is ending (the commit-data request): what was
  // learned is saved at once (SaveLearned), as the end may not wait for the
  // window to close; the chat log is left to the exit steps.
  void OnSessionEnding();

  // MainWindowOps.
  CString InputFieldText() override;
  void SetInputFieldText(const CString& text) override;
  void RedrawChatView() override;
  void FocusInput() override;
  void SetReplyText(const CString& text) override;
  void StartCloseTimer() override;
  // The close timer's tick: closes as the exit command does, but only once
  // no dialog is open over the window.
  void OnCloseTimer();

  // Menu commands.
  void OnOK();  // reads control data back and closes with OK
  void OnProperties();
  void OnExchangeCenter();
  void OnAbout();
  void OnHelpCommand();
  // "Восстановить предыдущую базу...": names the newest backup's time and
  // record count, asks, and puts it back and loads it (OnRestoreBase).
  void OnRestoreBase();

  // Pointer input over the chat view, in client coordinates.
  void OnPointerDown(QPoint p);
  void OnPointerDoubleClick(QPoint p);
  void OnPointerRightDoubleClick(QPoint p);
  // keysHeld: a mouse button, Shift or Ctrl is down.
  void OnPointerMove(QPoint p, bool keysHeld);

  // Lays the two boxes out for a client of w x h (clamped to 209 x 316).
  void OnSize(int w, int h);

  QAction* CommandAction(int id) const;
  // "Забыть последний ответ" and "Вернуть забытое" enabled when there is
  // something for them; done whenever the menu "Диалог" opens.
  void UpdateForgetCommands();
  ChatView* chatView() const { return view_; }
  bool exitStepsRan() const { return exitStepsRan_; }
  QTimer& closeTimer() { return closeTimer_; }

  MainWindowLogic logic{this};
  int lastClientHeight = 0;
  int lastClientWidth = 0;
  QPlainTextEdit* replyBox = nullptr;  // control 1007
  QPlainTextEdit* inputBox = nullptr;  // control 1006

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CreateMenu();
  // The check mark of "Понимать формы слов" from the settings.
  void ShowWordForms();
  void CreateBoxes();
  // The initial load (and after it, once, the scheduled exchange offer).
  void OnLoadBaseMessage();
  // The exchange center offered at start-up when the schedule says an
  // update is due; on a first run its upload part is locked off.
  void OfferScheduledExchange();
  // The exchange center, modal over the window; upload 0 locks its upload
  // part off.
  void RunExchangeCenter(int upload);
  // Cuts the input box back to its limit after any change, typed or pasted.
  void LimitInput();
  // The dialog the close timer waits for has gone: try closing again.
  void RetryClose();
  // Runs handler through the ui guard.
  void Guarded(const std::function<void()>& handler);
  // Stops the exchange runs going in dialogs over the window and waits for
  // their end.
  void StopExchangeRuns();
  // The failures steps return, or the one they threw.
  static std::vector<std::string> FailuresOf(
      const std::function<std::vector<std::string>()>& steps);
  // Failures of steps that ran with no one to answer a box.
  static void ReportToStandardError(const std::vector<std::string>& failures);

  QMenuBar* menuBar_ = nullptr;
  ChatView* view_ = nullptr;
  QTimer closeTimer_;
  QPointer<QWidget> closeWaitsFor_;
  bool initialised_ = false;
  bool initialLoadDone_ = false;
  bool inModalRun_ = false;
  bool exitStepsRan_ = false;
};

#endif  // VAZ_UI_MAIN_DLG_H_
