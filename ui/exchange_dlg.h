// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_UI_EXCHANGE_DLG_H_
#define VAZ_UI_EXCHANGE_DLG_H_

#include <QDialog>
#include <exception>
#include <memory>
#include <span>
#include <thread>
#include <vector>

#include "exchange/exchange_run.h"

namespace Ui {
class CExchangeDlg;
}

// The exchange center "Центр обмена": the choices for an exchange run, the
// rules that keep them sensible, the log, and the run on "&Выполнить",
// after which the dialog stays open. "&Закрыть" and Escape close it;
// "Сервер..." edits the exchange server's login, mode and TLS choice. While
// no server has been named (the profile still holds the example host), the
// log says so and "&Выполнить" opens "Сервер..." before a run that needs
// the server; the example host is never contacted.
//
// The opener sets m_run.m_pBrain and m_run.m_pSettings (and may clear
// m_run.m_bUpload, which then locks the upload part off) before showing it;
// OnInitDialog runs when the dialog is first shown.
//
// The run goes on a thread of its own, so the window stays alive: the log
// shows each line as it comes and a bar the progress of the current
// transfer or merge. Meanwhile the brain and the settings are the run's:
// every control that could reach them is disabled, a second "&Выполнить"
// does nothing, and "Прервать" stops the run at its next step; closing the
// dialog (Escape, the close box) stops it the same way and closes the
// dialog once the run has ended. Each update's review, when asked for, opens
// over the dialog while the run waits for it. A failure the run does not
// handle is shown in an error box when the run has ended, and the dialog
// stays open.
class CExchangeDlg : public QDialog {
  Q_OBJECT

 public:
  explicit CExchangeDlg(QWidget* parent = nullptr);
  // Waits for a run still going, having asked it to stop.
  ~CExchangeDlg() override;

  // save true: the two "Выполнить" boxes, the radio groups and the log's
  // current line into the members; false: the members into the controls.
  void DoDataExchange(bool save);

  void OnInitDialog();
  void OnUploadFtp();
  void OnSaveToDisk();
  void OnDownloadFtp();
  void OnDownloadFolder();
  void OnUploadCheck();
  void OnDownloadCheck();
  // Starts the exchange run; the dialog stays open. Nothing while a run is
  // going.
  void OnOK();
  // Asks the run going to stop at its next step.
  void OnCancelRun();
  // The server dialog over this one.
  void OnServer();
  // "Фильтр обновлений..." over this one.
  void OnFilter();
  // The review of an update's new records (CReviewDlg), on the window's
  // thread; what the run's merges ask when "Показывать обновления перед
  // слиянием" is ticked.
  std::vector<bool> ReviewUpdate(const CString& fileName,
                                 std::span<const CPhraseRecord> fresh);

  // Appends a line to the log and scrolls the log to its end.
  void AddStatusLine(const CString& text);
  bool IsRunning() const { return running_; }

  void setVisible(bool visible) override;
  // During a run: stops it, and closes once it has ended.
  void reject() override;

  // The run with the members the dialog exchanges with its controls.
  ExchangeRun m_run;

 signals:
  // The run has ended (also after a failure), on the window's thread.
  void runFinished();

 private:
  void SetRunning(bool running);
  void FinishRun();
  void ShowProgress(ExchangeRun::ProgressUnit unit, qint64 done, qint64 total);

  std::unique_ptr<Ui::CExchangeDlg> ui_;
  std::thread worker_;
  std::exception_ptr failure_;
  bool running_ = false;
  bool hideWhenDone_ = false;
  bool closeWhenDone_ = false;
  bool m_bInitDone = false;
};

#endif  // VAZ_UI_EXCHANGE_DLG_H_
