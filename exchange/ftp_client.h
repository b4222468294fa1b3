#ifndef VAZ_EXCHANGE_FTP_CLIENT_H_
#define VAZ_EXCHANGE_FTP_CLIENT_H_

#include <memory>

#include "base/cstring.h"

// How long the client waits before it gives up on the exchange server. The
// transfers block the window, so a dead or stalled server must not hold it
// for ever.
struct FtpTimeouts {
  long connectSeconds = 15;   // TCP connect plus greeting and login
  long responseSeconds = 30;  // any later command reply
  long stallSeconds = 30;     // a transfer moving less than 1 byte/s that long
};

// One FTP session with the exchange server over libcurl: login, an optional
// working directory, binary puts and gets in active mode. One object is one
// run part; its easy handle keeps the control connection between the steps.
// Every step reports success or failure as a bool; the reasons are not kept,
// so that nothing of the server's replies (or the login) reaches a log.
//
// File names are Windows-1251; local ones are relative to the working
// directory unless they carry a folder.
class FtpClient {
 public:
  // Throws std::runtime_error when the library cannot give a handle.
  explicit FtpClient(const FtpTimeouts& timeouts = FtpTimeouts());
  ~FtpClient();
  FtpClient(const FtpClient&) = delete;
  FtpClient& operator=(const FtpClient&) = delete;

  // Logs in to host (optionally "host:port", default port 21) and checks the
  // session with a command round trip. host is a name or IPv4 address of
  // ASCII letters, digits, "." and "-", and the port at most five digits;
  // anything else (an IPv6 literal, a login, a path, blanks) is malformed.
  // False for a malformed host, a server that cannot be reached or does not
  // answer, and a refused login.
  bool Connect(const CString& host, const CString& account,
               const CString& password);

  // Makes directory (relative to the login directory) the place of later
  // transfers when the server accepts it. On false the transfers stay in
  // the login directory.
  bool ChangeDirectory(const CString& directory);

  // Stores the local file under remoteName in binary type.
  bool PutFile(const CString& localName, const CString& remoteName);

  // Fetches remoteName into a new local file in binary type. Fails without
  // touching anything when localName already exists; a failed transfer
  // leaves no local file behind.
  bool GetFile(const CString& remoteName, const CString& localName);

  // Ends the session (QUIT). Also done by the destructor.
  void Close();

  // Frees a libcurl easy handle; public only so that helpers in the .cpp
  // can name the handle's type.
  struct CurlDeleter {
    void operator()(void* handle) const;
  };

 private:
  // The handle set up for one request to url; the login options stay.
  void ResetRequest(const CString& url);
  CString UrlFor(const CString& name) const;

  std::unique_ptr<void, CurlDeleter> curl_;
  FtpTimeouts timeouts_;
  CString account_;
  CString password_;   // handed to curl only, never into a URL or a log
  CString baseUrl_;    // "ftp://host:port/"
  CString directory_;  // "" or the encoded directory and "/"
  bool connected_ = false;
};

#endif  // VAZ_EXCHANGE_FTP_CLIENT_H_
