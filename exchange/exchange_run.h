// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_EXCHANGE_EXCHANGE_RUN_H_
#define VAZ_EXCHANGE_EXCHANGE_RUN_H_

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>

#include "base/cstring.h"
#include "exchange/exchange_log.h"
#include "exchange/ftp_client.h"
#include "storage/update_merge.h"

class CAppSettings;
class CBrain;

// What the run reads straight from the dialog's controls, outside the
// member exchange.
struct ExchangeChoices {
  CString diskPath;         // edit 1022: the export file when saving to disk
  CString folderPath;       // edit 1027: the network-folder update file
  bool cumulative = false;  // box 1028: fetch "cumulative.rb"
  bool weekly = false;      // box 1030: fetch "weekly.rb"
  bool daily = false;       // box 1029: fetch "daily.rb"
};

// Which update boxes the exchange center ticks when it opens.
struct UpdatePreselection {
  bool cumulative = false;
  bool weekly = false;
  bool daily = false;
  bool operator==(const UpdatePreselection&) const = default;
};

// The exchange center without its window: the members the dialog exchanges
// with its controls, the log, and the run itself (export and upload, then
// download and merge). CExchangeDlg holds one and adds the widgets.
//
// m_pBrain and m_pSettings belong to the opener and must outlive this
// object. Every file name is Windows-1251; relative names are in the
// process's working directory, where the export and the downloaded update
// files are written.
//
// RunExchange may run on a thread of its own; the log's line callback and
// m_onProgress are then called on that thread, and RequestCancel is the one
// member another thread may call meanwhile. Nothing else may touch the
// brain, the settings or this object until the run returns.
class ExchangeRun : public StatusLog {
 public:
  static constexpr const char* kCumulativeFile = "cumulative.rb";
  static constexpr const char* kWeeklyFile = "weekly.rb";
  static constexpr const char* kDailyFile = "daily.rb";

  // What m_onProgress reports on: bytes of the current transfer, or
  // records of the current merge.
  enum class ProgressUnit { kBytes, kRecords };
  // done of total units; total 0 when the size is not known.
  using ProgressHandler =
      std::function<void(ProgressUnit unit, int64_t done, int64_t total)>;
  // Shown the new records of an update before it is merged (see
  // MergeVetting::review); on the run's thread.
  using ReviewHandler = decltype(MergeVetting::review);

  ExchangeRun() = default;
  ~ExchangeRun() override = default;

  // The opening steps that need no window, with now as the opening time:
  // both sources to 0, m_nToday and m_strExportFile
  // (Transliterate(UserName) + "_" + "%d%m%y%H%M%S" local time + ".rb").
  void Open(std::time_t now);
  // The folder of BaseFile, up to and including its last "\" or "/" (empty
  // when it has none), followed by m_strExportFile.
  CString DefaultDiskPath() const;
  // From d = m_nToday - FinalUpdate: cumulative when d > 7, weekly when
  // d > 1, daily when d > 0; nothing when today is before FinalUpdate.
  UpdatePreselection Preselection() const;

  // Takes the exchange server's login, mode and TLS choice from the
  // settings.
  void BuildServerCredentials();

  // Appends to m_log and makes the line the current one.
  void AddStatusLine(const CString& text) override;
  // A merge's progress, passed on to m_onProgress.
  void ReportProgress(int64_t done, int64_t total) override;
  bool StopRequested() const override { return IsCancelled(); }

  // Downloads name from the connection's directory into the working
  // directory, never over an existing file nor over the current base, and
  // logs the result. True when the file arrived.
  bool GetUpdateFile(FtpClient& connection, const CString& name);

  // One run with the members as read from the controls: the upload part
  // when m_bUpload is set, then the download part when m_bDownload is set,
  // then "[Завершено.]". A failed FTP connection is a status line. A file
  // that cannot be created or removed throws FileError, and a missing
  // library handle std::runtime_error; the run stops there with no closing
  // line.
  //
  // After RequestCancel the run stops at its next step; a transfer or a
  // connection attempt under way is abandoned, leaving no partial file, and
  // the files this run downloaded but did not merge are removed. The log
  // then ends with the cancel line and "[Завершено.]", and FinalUpdate is
  // left as it was.
  void RunExchange(const ExchangeChoices& choices);

  // Safe from any thread. The request stays until ClearCancel.
  void RequestCancel() { cancel_ = true; }
  void ClearCancel() { cancel_ = false; }
  bool IsCancelled() const { return cancel_.load(); }

  CString m_strHost;
  CString m_strAccount;
  CString m_strPassword;
  int m_nToday = 0;
  CString m_strExportFile;
  CBrain* m_pBrain = nullptr;           // not owned
  CAppSettings* m_pSettings = nullptr;  // not owned
  int m_bDownload = 1;
  int m_bUpload = 1;
  int m_nDownloadSource = -1;
  int m_nUploadTarget = -1;
  // The exchange log; its m_nLogIndex is the list's current line.
  ExchangeLog m_log;
  FtpTimeouts m_ftpTimeouts;
  FtpOptions m_ftpOptions;  // rebuilt with the login at every run
  ProgressHandler m_onProgress;
  // Asked for every update, server's and folder's alike, when the setting
  // ReviewUpdates is on; unset, everything new is merged. It may add
  // authors to the settings' filter, which the next update of the run then
  // honours.
  ReviewHandler m_onReview;

 private:
  void UploadPart(const ExchangeChoices& choices);
  void DownloadPart(const ExchangeChoices& choices);
  // A session with the cancel flag and the byte progress attached.
  void PrepareClient(FtpClient& ftp);
  void Progress(ProgressUnit unit, int64_t done, int64_t total);
  // MergeUpdateFile into the main memory, passing over the phrases
  // forgotten beside the base and what the settings' filter refuses.
  void MergeVetted(const CString& fileName, bool deleteAfterMerge);
  // Whether fileName names the file the main memory was loaded from.
  bool IsCurrentBase(const CString& fileName) const;

  std::atomic<bool> cancel_{false};
  std::chrono::steady_clock::time_point lastProgress_;
};

#endif  // VAZ_EXCHANGE_EXCHANGE_RUN_H_
