// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_EXCHANGE_FTP_CLIENT_H_
#define VAZ_EXCHANGE_FTP_CLIENT_H_

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "base/cstring.h"

// How long the client waits before it gives up on the exchange server, so
// that a dead, stalled or trickling server ends the step with its failure
// line instead of holding the run.
struct FtpTimeouts {
  long connectSeconds = 15;  // TCP connect, TLS handshake, greeting, login
  // The reply to any later command; and a transfer in which not one byte
  // moves for this long is given up, however fast it was before.
  long commandSeconds = 20;
  // A transfer of n bytes may take graceSeconds + n / minBytesPerSecond in
  // all, checked as it goes against the bytes moved so far: a server that
  // trickles is dropped as soon as its average falls below the minimum.
  long graceSeconds = 30;
  long minBytesPerSecond = 1024;
};

// The profile's choices for the session (section "Exchange").
struct FtpOptions {
  // Active mode (the server connects back for data) instead of passive
  // (EPSV, then PASV, always to the control connection's host).
  bool activeMode = false;
  // Without TLS the login is refused; otherwise TLS is used when the server
  // offers it (AUTH TLS) and plain FTP when it does not.
  bool requireTls = false;
  // Certificates the server's is checked against; empty: the system's.
  CString tlsCaFile;
};

// One FTP session with the exchange server over libcurl: login, an optional
// working directory, binary puts and gets. One object is one run part; it
// logs in once, and when the server or a failed step drops the control
// connection every later step fails rather than log in again. Every step
// reports success or failure as a bool; the reasons are not kept, so that
// nothing of the server's replies (or the login) reaches a log.
//
// File names are Windows-1251; local ones are relative to the working
// directory unless they carry a folder.
class FtpClient {
 public:
  // Bytes moved so far in the current transfer and its size (0 when the
  // server did not tell). Called on the thread that runs the step.
  using Progress = std::function<void(int64_t done, int64_t total)>;

  // Throws std::runtime_error when the library cannot give a handle.
  explicit FtpClient(const FtpTimeouts& timeouts = FtpTimeouts(),
                     const FtpOptions& options = FtpOptions());
  ~FtpClient();
  FtpClient(const FtpClient&) = delete;
  FtpClient& operator=(const FtpClient&) = delete;

  // While *cancel is true every step stops at once and fails, whatever it
  // waits for (a reply, a connection, data); a download stopped half-way
  // leaves nothing behind. cancel must outlive the client.
  void SetCancelFlag(const std::atomic<bool>* cancel) { cancel_ = cancel; }
  void SetProgress(Progress progress) { progress_ = std::move(progress); }

  // Logs in to host (optionally "host:port", default port 21) and checks the
  // session with a command round trip. host is a name or IPv4 address of
  // ASCII letters, digits, "." and "-", and the port at most five digits;
  // anything else (an IPv6 literal, a login, a path, blanks) is malformed.
  // False for a malformed host, a server that cannot be reached or does not
  // answer, a refused login, and TLS that is required or offered but fails.
  bool Connect(const CString& host, const CString& account,
               const CString& password);

  // Makes directory (relative to the login directory) the place of later
  // transfers when the server accepts it. On false the transfers stay in
  // the login directory.
  bool ChangeDirectory(const CString& directory);

  // Stores the local file under remoteName in binary type.
  bool PutFile(const CString& localName, const CString& remoteName);

  // Fetches remoteName into a new local file in binary type. The bytes go
  // to a temporary file beside localName (PartialDownloadName) that is
  // linked to localName only once the transfer is complete, so localName
  // either does not exist or holds the whole file. Fails without touching
  // anything when localName already exists, and never overwrites it.
  bool GetFile(const CString& remoteName, const CString& localName);

  // Gets refuse files larger than bytes (0: no limit), before the transfer
  // when the server's SIZE says so, and part-way otherwise. A download ends
  // only where the server closes the data connection and confirms it; a
  // size claim never ends one early, and a stream shorter than the claim
  // is a failed download.
  void SetMaxFileSize(uint64_t bytes) { maxFileSize_ = bytes; }

  // Ends the session (QUIT). Also done by the destructor.
  void Close();

  // Frees a libcurl easy handle; public only so that helpers in the .cpp
  // can name the handle's type.
  struct CurlDeleter {
    void operator()(void* handle) const;
  };

  // libcurl callbacks; public only so that the .cpp's trampolines reach
  // them. Not for other callers.
  int OnTransferInfo(int64_t dlTotal, int64_t dlNow, int64_t ulTotal,
                     int64_t ulNow);
  int OnSocketOption(int fd, int purpose);
  int OnOpenSocket(int family, int type, int protocol, const void* address);
  int OnCloseSocket(int fd);

 private:
  // The handle set up for one request to url; the login options stay.
  void ResetRequest(const CString& url);
  CString UrlFor(const CString& name) const;
  // Runs the request; afterwards the session counts as lost when libcurl
  // closed the control connection.
  bool Perform(bool transfer);
  // Runs step while a watcher cuts the connections short as soon as the
  // cancel flag is set, or a transfer has moved nothing for the command
  // bound: libcurl waits for some replies (the one that ends a transfer, the
  // answer to QUIT) without asking whether to go on, and asks only once a
  // second while nothing comes.
  template <typename Step>
  void Watched(const Step& step);
  void ShutDownSockets();

  std::unique_ptr<void, CurlDeleter> curl_;
  FtpTimeouts timeouts_;
  FtpOptions options_;
  const std::atomic<bool>* cancel_ = nullptr;
  Progress progress_;
  CString account_;
  CString password_;   // handed to curl only, never into a URL or a log
  CString baseUrl_;    // "ftp://host:port/"
  CString directory_;  // "" or the encoded directory and "/"
  CString serverIp_;   // the control connection's peer, once logged in
  int controlPort_ = 21;
  bool loggingIn_ = false;
  std::atomic<bool> transferring_{false};
  std::chrono::steady_clock::time_point started_;
  // When the transfer's byte count last changed (steady clock ticks), and
  // to what; the watcher reads the time.
  std::atomic<std::chrono::steady_clock::rep> lastMoved_{0};
  int64_t lastDone_ = 0;
  // The sockets libcurl opened through OnOpenSocket and has not closed:
  // the watcher shuts them down from its thread, under the mutex, so that
  // none is closed (and its number given to another file) meanwhile.
  std::mutex socketsMutex_;
  std::vector<int> sockets_;
  std::atomic<bool> cutShort_{false};  // the watcher shut them down
  bool connected_ = false;
  uint64_t maxFileSize_ = 0;
  int64_t claimedSize_ = -1;  // the current get's SIZE reply, -1 for none
};

// The temporary name GetFile downloads localName to: a hidden file beside
// it carrying this process's id, so that a second program running in the
// same folder never takes it for its own.
CString PartialDownloadName(const CString& localName);

// Removes the temporary files that downloads in folder left behind when
// their program died half-way (of a process that no longer runs, or of this
// one, which has no download going when it calls this). Other files are
// left alone.
void RemoveStalePartialDownloads(const std::filesystem::path& folder);

#endif  // VAZ_EXCHANGE_FTP_CLIENT_H_
