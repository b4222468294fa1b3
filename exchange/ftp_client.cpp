#include "exchange/ftp_client.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string_view>

#include "base/codepage.h"
#include "base/file_io.h"

namespace {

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

CString Escape(CURL* curl, const CString& part) {
  char* escaped =
      curl_easy_escape(curl, part.data(), static_cast<int>(part.size()));
  if (escaped == nullptr) return CString();
  CString result(escaped);
  curl_free(escaped);
  return result;
}

size_t WriteToFd(char* data, size_t size, size_t count, void* user) {
  const int fd = static_cast<const FileDescriptor*>(user)->get();
  const size_t total = size * count;
  // 0 makes curl abort the transfer with a write error.
  return WriteAll(fd, std::string_view(data, total)) ? total : 0;
}

void EnsureGlobalInit() {
  static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == 0;
  if (!initialised)
    throw std::runtime_error("libcurl could not be initialised");
}

}  // namespace

void FtpClient::CurlDeleter::operator()(void* handle) const {
  // Cleaning up the handle closes its connection with QUIT.
  curl_easy_cleanup(static_cast<CURL*>(handle));
}

FtpClient::FtpClient(const FtpTimeouts& timeouts) : timeouts_(timeouts) {
  EnsureGlobalInit();
  curl_.reset(curl_easy_init());
  if (!curl_) throw std::runtime_error("libcurl could not open a handle");
}

FtpClient::~FtpClient() = default;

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
  // Active mode, the data connection coming back to the control
  // connection's own address.
  curl_easy_setopt(curl, CURLOPT_FTPPORT, "-");
  curl_easy_setopt(curl, CURLOPT_TRANSFERTEXT, 0L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, timeouts_.connectSeconds);
  curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT,
                   timeouts_.responseSeconds);
  curl_easy_setopt(curl, CURLOPT_ACCEPTTIMEOUT_MS,
                   timeouts_.responseSeconds * 1000L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, timeouts_.stallSeconds);
}

CString FtpClient::UrlFor(const CString& name) const {
  return baseUrl_ + directory_ + Escape(Handle(curl_), name);
}

bool FtpClient::Connect(const CString& host, const CString& account,
                        const CString& password) {
  connected_ = false;
  directory_.clear();
  if (!curl_ || !IsPlainHost(host)) return false;
  baseUrl_ = "ftp://" + host + "/";
  account_ = account;
  password_ = password;
  ResetRequest(baseUrl_);
  // The login directory itself with no body: curl logs in, asks for the
  // working directory (PWD) and stops, so a refused login or a silent
  // server fails here and not at the first transfer.
  curl_easy_setopt(Handle(curl_), CURLOPT_NOBODY, 1L);
  connected_ = curl_easy_perform(Handle(curl_)) == CURLE_OK;
  return connected_;
}

bool FtpClient::ChangeDirectory(const CString& directory) {
  if (!connected_) return false;
  const CString candidate = Escape(Handle(curl_), directory) + "/";
  ResetRequest(baseUrl_ + candidate);
  // A directory URL with no body makes curl send CWD and nothing else; the
  // reply tells whether the directory is there.
  curl_easy_setopt(Handle(curl_), CURLOPT_NOBODY, 1L);
  if (curl_easy_perform(Handle(curl_)) != CURLE_OK) return false;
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
  return curl_easy_perform(curl) == CURLE_OK;
}

bool FtpClient::GetFile(const CString& remoteName, const CString& localName) {
  if (!connected_) return false;
  const std::filesystem::path path = ToFsPath(localName);
  // O_EXCL: a file that is already there is never overwritten.
  FileDescriptor file(
      open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
  if (!file.is_open()) return false;
  ResetRequest(UrlFor(remoteName));
  CURL* curl = Handle(curl_);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &WriteToFd);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &file);
  bool ok = curl_easy_perform(curl) == CURLE_OK;
  if (file.Close() != 0) ok = false;
  // The file is ours (O_EXCL), so removing a half-written one is safe; a
  // partial base would otherwise be merged as if it were complete.
  if (!ok) unlink(path.c_str());
  return ok;
}

void FtpClient::Close() {
  curl_.reset();
  connected_ = false;
}
