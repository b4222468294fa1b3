// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange/ftp_client.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "base/codepage.h"
#include "base/file_io.h"

namespace {

constexpr char kPartialPrefix[] = ".vaz-download-";

CURL* Handle(const std::unique_ptr<void, FtpClient::CurlDeleter>& curl) {
  return static_cast<CURL*>(curl.get());
}

// Host names come from the profile and end up inside a URL: anything beyond
// a plain name or address with an optional port could redirect the request
// (a "/" starts the path, "@" a login, "?" or "#" further parts).
bool IsPlainHost(const CString& host) {
  const size_t colon = host.find(':');
  const CString name = host.substr(0, colon);
  if (name.empty()) return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                    (c >= '0' && c <= '9') || c == '.' || c == '-';
    if (!ok) return false;
  }
  if (colon == CString::npos) return true;
  const CString port = host.substr(colon + 1);
  if (port.empty() || port.size() > 5) return false;
  for (char c : port) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

int PortOf(const CString& host) {
  const size_t colon = host.find(':');
  return colon == CString::npos ? 21 : std::atoi(host.c_str() + colon + 1);
}

CString Escape(CURL* curl, const CString& part) {
  char* escaped =
      curl_easy_escape(curl, part.data(), static_cast<int>(part.size()));
  if (escaped == nullptr) return CString();
  CString result(escaped);
  curl_free(escaped);
  return result;
}

// Where a get writes, how much it may take, and what the server claimed.
struct GetTarget {
  const FileDescriptor* file;
  uint64_t written = 0;
  uint64_t limit = 0;  // 0: none
  int64_t* claimed;    // the SIZE reply; -1 while none has come
};

// The server's replies on the control connection, line by line. Only the
// SIZE asked before the transfer is read: it is a claim (the file may be
// replaced before RETR, the number may be garbage), good for the progress
// and for refusing a file plainly over the limit, never for the end.
size_t ReadReply(char* data, size_t size, size_t count, void* user) {
  GetTarget& target = *static_cast<GetTarget*>(user);
  const size_t total = size * count;
  const std::string_view line(data, total);
  if (*target.claimed >= 0 || !line.starts_with("213 ")) return total;
  // Unsigned, so that a sign is no number either; one too large for a file
  // size of ours is ignored.
  uint64_t value = 0;
  const auto [end, error] = std::from_chars(line.data() + 4, line.data() + line.size(), value);
  if (error != std::errc() || value > static_cast<uint64_t>(INT64_MAX)) return total;
  *target.claimed = static_cast<int64_t>(value);
  // A file announced as over the limit is refused before its first byte.
  if (target.limit > 0 && value > target.limit) return 0;
  return total;
}

// A name that goes into a command of its own: no line break may end the
// command early and start another.
bool FitsInCommand(const CString& name) {
  return name.find_first_of("\r\n") == CString::npos && !name.empty();
}

size_t WriteToFd(char* data, size_t size, size_t count, void* user) {
  GetTarget& target = *static_cast<GetTarget*>(user);
  const size_t total = size * count;
  target.written += total;
  // A server that gives no size up front is stopped here once the file
  // passes the limit. 0 makes curl abort the transfer with a write error.
  if (target.limit > 0 && target.written > target.limit) return 0;
  return WriteAll(target.file->get(), std::string_view(data, total)) ? total
                                                                      : 0;
}

int TransferInfo(void* client, curl_off_t dlTotal, curl_off_t dlNow,
                 curl_off_t ulTotal, curl_off_t ulNow) {
  return static_cast<FtpClient*>(client)->OnTransferInfo(dlTotal, dlNow,
                                                         ulTotal, ulNow);
}

int SocketOption(void* client, curl_socket_t fd, curlsocktype purpose) {
  return static_cast<FtpClient*>(client)->OnSocketOption(
      fd, static_cast<int>(purpose));
}

int CloseSocket(void* client, curl_socket_t fd) {
  return static_cast<FtpClient*>(client)->OnCloseSocket(fd);
}

curl_socket_t OpenSocket(void* client, curlsocktype purpose,
                         curl_sockaddr* address) {
  if (purpose != CURLSOCKTYPE_IPCXN) return CURL_SOCKET_BAD;
  return static_cast<FtpClient*>(client)->OnOpenSocket(
      address->family, address->socktype, address->protocol, &address->addr);
}

// The numeric address of a socket address, "" for other families.
CString AddressText(const sockaddr* address) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address->sa_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(address);
    inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
  } else if (address->sa_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(address);
    inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
  }
  return text;
}

int PortOf(const sockaddr* address) {
  if (address->sa_family == AF_INET) {
    return ntohs(reinterpret_cast<const sockaddr_in*>(address)->sin_port);
  }
  if (address->sa_family == AF_INET6) {
    return ntohs(reinterpret_cast<const sockaddr_in6*>(address)->sin6_port);
  }
  return -1;
}

void EnsureGlobalInit() {
  static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == 0;
  if (!initialised)
    throw std::runtime_error("libcurl could not be initialised");
}

// Opens a new file for the download; a leftover of the same name carries
// this process's id, so it is from a dead process that had the same id.
int CreatePartialFile(const std::filesystem::path& path) {
  constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC;
  int fd = open(path.c_str(), kFlags, 0644);
  if (fd < 0 && errno == EEXIST && unlink(path.c_str()) == 0) {
    fd = open(path.c_str(), kFlags, 0644);
  }
  return fd;
}

}  // namespace

void FtpClient::CurlDeleter::operator()(void* handle) const {
  // Cleaning up the handle closes its connection with QUIT.
  curl_easy_cleanup(static_cast<CURL*>(handle));
}

FtpClient::FtpClient(const FtpTimeouts& timeouts, const FtpOptions& options)
    : timeouts_(timeouts), options_(options) {
  EnsureGlobalInit();
  curl_.reset(curl_easy_init());
  if (!curl_) throw std::runtime_error("libcurl could not open a handle");
}

FtpClient::~FtpClient() { Close(); }

void FtpClient::ResetRequest(const CString& url) {
  CURL* curl = Handle(curl_);
  // Reset drops the options of the previous request but keeps the live
  // connection, so the login is not repeated.
  curl_easy_reset(curl);
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "ftp");
  // Login as options, not in the URL, so it never shows in a URL.
  curl_easy_setopt(curl, CURLOPT_USERNAME, account_.c_str());
  curl_easy_setopt(curl, CURLOPT_PASSWORD, password_.c_str());
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TRANSFERTEXT, 0L);

  if (options_.activeMode) {
    // The server connects back to the address of the control connection;
    // OnSocketOption turns away a connection from any other host.
    curl_easy_setopt(curl, CURLOPT_FTPPORT, "-");
    curl_easy_setopt(curl, CURLOPT_ACCEPTTIMEOUT_MS,
                     timeouts_.commandSeconds * 1000L);
  } else {
    // EPSV first, then PASV; the address in a PASV reply is ignored and the
    // data connection goes to the control connection's host, so a server
    // (or whoever forges its reply) cannot point it elsewhere.
    curl_easy_setopt(curl, CURLOPT_FTP_USE_EPSV, 1L);
    curl_easy_setopt(curl, CURLOPT_FTP_SKIP_PASV_IP, 1L);
  }

  // Explicit TLS (AUTH TLS) for the login and the data; the certificate is
  // always checked, so an impostor never sees the password.
  curl_easy_setopt(curl, CURLOPT_USE_SSL,
                   options_.requireTls ? CURLUSESSL_ALL : CURLUSESSL_TRY);
  curl_easy_setopt(curl, CURLOPT_FTPSSLAUTH, CURLFTPAUTH_TLS);
  if (!options_.tlsCaFile.empty()) {
    curl_easy_setopt(curl, CURLOPT_CAINFO,
                     ToFsPath(options_.tlsCaFile).c_str());
  }

  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, timeouts_.connectSeconds);
  curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT,
                   timeouts_.commandSeconds);
  // A transfer that stops moving is caught in OnTransferInfo: libcurl's own
  // low-speed rule averages the speed over several seconds, so it fired
  // five or six seconds after the bound.

  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &TransferInfo);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
  curl_easy_setopt(curl, CURLOPT_SOCKOPTFUNCTION, &SocketOption);
  curl_easy_setopt(curl, CURLOPT_SOCKOPTDATA, this);
  curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, &OpenSocket);
  curl_easy_setopt(curl, CURLOPT_OPENSOCKETDATA, this);
  curl_easy_setopt(curl, CURLOPT_CLOSESOCKETFUNCTION, &CloseSocket);
  curl_easy_setopt(curl, CURLOPT_CLOSESOCKETDATA, this);
  if (maxFileSize_ > 0) {
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE,
                     static_cast<curl_off_t>(std::min<uint64_t>(
                         maxFileSize_, INT64_MAX)));
  }
}

CString FtpClient::UrlFor(const CString& name) const {
  return baseUrl_ + directory_ + Escape(Handle(curl_), name);
}

bool FtpClient::Perform(bool transfer) {
  CURL* curl = Handle(curl_);
  if (!transfer) {
    // A step of a few commands: each is bounded by its reply time, and the
    // whole by a few of them, against a reply that trickles in line by line.
    curl_easy_setopt(
        curl, CURLOPT_TIMEOUT_MS,
        (timeouts_.connectSeconds + 2 * timeouts_.commandSeconds) * 1000L);
  }
  started_ = std::chrono::steady_clock::now();
  lastMoved_ = started_.time_since_epoch().count();
  lastDone_ = 0;
  transferring_ = transfer;
  CURLcode result = CURLE_ABORTED_BY_CALLBACK;
  Watched([&] { result = curl_easy_perform(curl); });
  transferring_ = false;
  // libcurl closes the control connection after some failures (a time-out,
  // a broken data connection); it would then log in again on the next
  // request, so the session ends here instead.
  curl_socket_t socket = CURL_SOCKET_BAD;
  if (curl_easy_getinfo(curl, CURLINFO_ACTIVESOCKET, &socket) != CURLE_OK ||
      socket == CURL_SOCKET_BAD) {
    connected_ = false;
  }
  // A transfer given up on its bounds may have been waiting for the reply
  // that ends it, and libcurl still takes the session for a live one: the
  // QUIT of the close would wait for that server once more.
  if (result == CURLE_ABORTED_BY_CALLBACK || cutShort_) {
    ShutDownSockets();
    connected_ = false;
  }
  const bool cancelled = cancel_ != nullptr && cancel_->load();
  return result == CURLE_OK && !cancelled;
}

int FtpClient::OnTransferInfo(int64_t dlTotal, int64_t dlNow, int64_t ulTotal,
                              int64_t ulNow) {
  if (cancel_ != nullptr && cancel_->load()) return 1;
  if (!transferring_) return 0;
  const int64_t done = dlNow > ulNow ? dlNow : ulNow;
  // Downloads ignore the size libcurl would take for the file's end, so
  // their total is the server's claim, as long as the bytes do not pass it.
  int64_t total = dlTotal > ulTotal ? dlTotal : ulTotal;
  if (claimedSize_ >= dlNow && claimedSize_ > total) total = claimedSize_;
  if (progress_) progress_(done, total);
  const auto now = std::chrono::steady_clock::now();
  if (done != lastDone_) {
    lastDone_ = done;
    lastMoved_ = now.time_since_epoch().count();
  }
  const double elapsed = std::chrono::duration<double>(now - started_).count();
  const double allowed =
      static_cast<double>(timeouts_.graceSeconds) +
      static_cast<double>(done) /
          static_cast<double>(timeouts_.minBytesPerSecond > 0
                                  ? timeouts_.minBytesPerSecond
                                  : 1);
  return elapsed > allowed ? 1 : 0;
}

int FtpClient::OnSocketOption(int fd, int purpose) {
  if (purpose != CURLSOCKTYPE_ACCEPT) return CURL_SOCKOPT_OK;
  // An active data connection must come from the server itself: anyone
  // else who reaches the port first would otherwise feed the download.
  sockaddr_storage peer{};
  socklen_t length = sizeof peer;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0) {
    return CURL_SOCKOPT_ERROR;
  }
  const CString from = AddressText(reinterpret_cast<const sockaddr*>(&peer));
  return !from.empty() && from == serverIp_ ? CURL_SOCKOPT_OK
                                            : CURL_SOCKOPT_ERROR;
}

int FtpClient::OnOpenSocket(int family, int type, int protocol,
                            const void* address) {
  // A connection to the server's control port outside the login would be a
  // second login inside this part: refused.
  if (PortOf(static_cast<const sockaddr*>(address)) == controlPort_ &&
      !loggingIn_) {
    return CURL_SOCKET_BAD;
  }
  const int fd = socket(family, type | SOCK_CLOEXEC, protocol);
  if (fd >= 0) {
    const std::lock_guard<std::mutex> lock(socketsMutex_);
    sockets_.push_back(fd);
  }
  return fd;
}

int FtpClient::OnCloseSocket(int fd) {
  const std::lock_guard<std::mutex> lock(socketsMutex_);
  sockets_.erase(std::remove(sockets_.begin(), sockets_.end(), fd), sockets_.end());
  return close(fd);
}

void FtpClient::ShutDownSockets() {
  // The descriptors stay open, and libcurl's own; every wait on them ends
  // at once and each step after fails.
  const std::lock_guard<std::mutex> lock(socketsMutex_);
  cutShort_ = true;
  for (const int fd : sockets_) shutdown(fd, SHUT_RDWR);
}

template <typename Step>
void FtpClient::Watched(const Step& step) {
  using Clock = std::chrono::steady_clock;
  constexpr auto kLook = std::chrono::milliseconds(50);
  const auto stallTicks =
      std::chrono::duration_cast<Clock::duration>(
          std::chrono::seconds(timeouts_.commandSeconds))
          .count();
  std::mutex mutex;
  std::condition_variable wake;
  bool done = false;
  std::thread watcher;
  try {
    watcher = std::thread([&] {
      std::unique_lock<std::mutex> lock(mutex);
      while (!done) {
        const bool stalled =
            transferring_ &&
            Clock::now().time_since_epoch().count() - lastMoved_ >= stallTicks;
        if ((cancel_ != nullptr && cancel_->load()) || stalled) {
          ShutDownSockets();
          return;
        }
        wake.wait_for(lock, kLook);
      }
    });
  } catch (const std::system_error&) {
    // No thread to be had: the step still ends on a cancel wherever
    // libcurl asks OnTransferInfo, as it does between most of its waits,
    // and on a stall by the reply bound.
  }
  auto stop = [&] {
    if (!watcher.joinable()) return;
    {
      const std::lock_guard<std::mutex> lock(mutex);
      done = true;
    }
    wake.notify_one();
    watcher.join();
  };
  try {
    step();
  } catch (...) {
    stop();
    throw;
  }
  stop();
}

bool FtpClient::Connect(const CString& host, const CString& account,
                        const CString& password) {
  connected_ = false;
  cutShort_ = false;
  directory_.clear();
  serverIp_.clear();
  if (!curl_ || !IsPlainHost(host)) return false;
  baseUrl_ = "ftp://" + host + "/";
  controlPort_ = PortOf(host);
  account_ = account;
  password_ = password;
  ResetRequest(baseUrl_);
  // The login directory itself with no body: curl logs in, asks for the
  // working directory (PWD) and stops, so a refused login or a silent
  // server fails here and not at the first transfer.
  curl_easy_setopt(Handle(curl_), CURLOPT_NOBODY, 1L);
  connected_ = true;  // Perform clears it when the session is lost
  loggingIn_ = true;
  const bool ok = Perform(false);
  loggingIn_ = false;
  char* ip = nullptr;
  if (!ok || !connected_ ||
      curl_easy_getinfo(Handle(curl_), CURLINFO_PRIMARY_IP, &ip) != CURLE_OK ||
      ip == nullptr) {
    connected_ = false;
    return false;
  }
  serverIp_ = ip;
  return true;
}

bool FtpClient::ChangeDirectory(const CString& directory) {
  if (!connected_) return false;
  const CString candidate = Escape(Handle(curl_), directory) + "/";
  ResetRequest(baseUrl_ + candidate);
  // A directory URL with no body makes curl send CWD and nothing else; the
  // reply tells whether the directory is there.
  curl_easy_setopt(Handle(curl_), CURLOPT_NOBODY, 1L);
  if (!Perform(false)) return false;
  directory_ = candidate;
  return true;
}

bool FtpClient::PutFile(const CString& localName, const CString& remoteName) {
  if (!connected_) return false;
  std::unique_ptr<FILE, int (*)(FILE*)> file(
      std::fopen(ToFsPath(localName).c_str(), "rb"), &std::fclose);
  if (!file) return false;
  struct stat info {};
  if (fstat(fileno(file.get()), &info) != 0) return false;
  ResetRequest(UrlFor(remoteName));
  CURL* curl = Handle(curl_);
  curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(curl, CURLOPT_READDATA, file.get());
  curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE,
                   static_cast<curl_off_t>(info.st_size));
  return Perform(true);
}

bool FtpClient::GetFile(const CString& remoteName, const CString& localName) {
  if (!connected_) return false;
  const std::filesystem::path path = ToFsPath(localName);
  struct stat existing {};
  if (lstat(path.c_str(), &existing) == 0 || errno != ENOENT) return false;
  const std::filesystem::path partial =
      ToFsPath(PartialDownloadName(localName));
  FileDescriptor file(CreatePartialFile(partial));
  if (!file.is_open()) return false;
  ResetRequest(UrlFor(remoteName));
  CURL* curl = Handle(curl_);
  claimedSize_ = -1;
  GetTarget target{&file, 0, maxFileSize_, &claimedSize_};
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &WriteToFd);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &target);
  // libcurl would end the transfer once the bytes of the SIZE reply (or of
  // the "150" line) had come, and take a cut file for a whole one; the file
  // ends where the server closes the data connection. The SIZE is still
  // asked, as a claim ("*": a refusal does not stop the transfer).
  curl_easy_setopt(curl, CURLOPT_IGNORE_CONTENT_LENGTH, 1L);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &ReadReply);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &target);
  std::unique_ptr<curl_slist, void (*)(curl_slist*)> sizeCommand(
      nullptr, &curl_slist_free_all);
  if (FitsInCommand(remoteName)) {
    sizeCommand.reset(
        curl_slist_append(nullptr, ("*SIZE " + remoteName).c_str()));
    curl_easy_setopt(curl, CURLOPT_PREQUOTE, sizeCommand.get());
  }
  bool ok = Perform(true);
  // Whole only when the server confirmed the transfer after closing the
  // data connection (226, or 250 of some servers), and no shorter than it
  // said the file was: a closed connection alone may be a cut one.
  long reply = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply);
  if (reply != 226 && reply != 250) ok = false;
  if (claimedSize_ > 0 &&
      target.written < static_cast<uint64_t>(claimedSize_)) {
    ok = false;
  }
  claimedSize_ = -1;
  if (ok && fsync(file.get()) != 0) ok = false;
  if (file.Close() != 0) ok = false;
  // link(2) fails when localName has appeared meanwhile, so even then
  // nothing is overwritten; the temporary name goes either way.
  if (ok && link(partial.c_str(), path.c_str()) != 0) ok = false;
  unlink(partial.c_str());
  return ok;
}

void FtpClient::Close() {
  // Cleaning up sends QUIT and waits for its answer; a cancel cuts that
  // short as it does every other wait.
  Watched([&] { curl_.reset(); });
  connected_ = false;
}

CString PartialDownloadName(const CString& localName) {
  const size_t separator = localName.find_last_of("\\/");
  const size_t nameStart = separator == CString::npos ? 0 : separator + 1;
  return localName.substr(0, nameStart) + kPartialPrefix +
         std::to_string(getpid()) + "-" + localName.substr(nameStart);
}

void RemoveStalePartialDownloads(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::directory_iterator entries(folder, error);
  if (error) return;
  const std::string prefix = kPartialPrefix;
  for (const auto& entry : entries) {
    const std::string name = entry.path().filename().string();
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    const size_t digitsEnd = name.find('-', prefix.size());
    if (digitsEnd == std::string::npos || digitsEnd == prefix.size()) continue;
    const std::string digits =
        name.substr(prefix.size(), digitsEnd - prefix.size());
    if (digits.find_first_not_of("0123456789") != std::string::npos ||
        digits.size() > 9) {
      continue;
    }
    const pid_t pid = static_cast<pid_t>(std::stol(digits));
    const bool ours = pid == getpid();
    const bool dead = kill(pid, 0) != 0 && errno == ESRCH;
    if (!ours && !dead) continue;
    std::error_code ignored;
    if (entry.is_regular_file(ignored)) std::filesystem::remove(entry, ignored);
  }
}
