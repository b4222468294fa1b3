// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_TESTS_SUPPORT_FTP_SERVER_PROCESS_H_
#define VAZ_TESTS_SUPPORT_FTP_SERVER_PROCESS_H_

#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "engine/brain.h"
#include "engine/phrase_record.h"
#include "storage/brain_file.h"
#include "tests/support/temp_dir.h"

// An FTP server script of tests/fixtures in a child process on 127.0.0.1:
// ftp_server.py (pyftpdlib) unless another is named.
class FtpServerProcess {
 public:
  explicit FtpServerProcess(std::string script = "ftp_server.py")
      : script_(std::move(script)) {}
  ~FtpServerProcess() { Stop(); }
  FtpServerProcess(const FtpServerProcess&) = delete;
  FtpServerProcess& operator=(const FtpServerProcess&) = delete;

  // Starts the server with home as the user's folder; options are the
  // script's own (for example "--read-only", "--command-log", FILE, or
  // "--fault", NAME for faulty_ftp_server.py). Returns
  // the port, or 0 when the server did not report one within ten seconds.
  int Start(const std::filesystem::path& home, const std::string& user,
            const std::string& password,
            const std::vector<std::string>& options = {}) {
    Stop();
    std::vector<std::string> args = {
        "/usr/bin/python3", std::string(VAZ_FIXTURES_DIR "/") + script_,
        "--home",           home.string(),
        "--user",           user,
        "--password",       password};
    args.insert(args.end(), options.begin(), options.end());
    // Built before the fork: the child of a threaded process may only make
    // async-signal-safe calls until it execs.
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const pid_t parent = getpid();
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return 0;
    pid_ = fork();
    if (pid_ == 0) {
      // The server dies with the test even when the test crashes.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(127);
      dup2(pipeFds[1], STDOUT_FILENO);
      close(pipeFds[0]);
      close(pipeFds[1]);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(pipeFds[1]);
    if (pid_ < 0) {
      close(pipeFds[0]);
      return 0;
    }
    std::string line;
    pollfd waitFor{pipeFds[0], POLLIN, 0};
    while (line.find('\n') == std::string::npos &&
           poll(&waitFor, 1, 10000) > 0) {
      char buffer[64];
      const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
      if (n <= 0) break;
      line.append(buffer, static_cast<size_t>(n));
    }
    close(pipeFds[0]);
    port_ = std::atoi(line.c_str());
    return port_;
  }

  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  int port() const { return port_; }

 private:
  std::string script_;
  pid_t pid_ = -1;
  int port_ = 0;
};

inline CPhraseRecord Record(const CString& phrase, const CString& author,
                            const CString& answers = "|Ok.") {
  CPhraseRecord record;
  record.phrase = phrase;
  record.author = author;
  record.answers = answers;
  return record;
}

// Writes a knowledge base holding records to path.
inline void WriteBase(const std::filesystem::path& path,
                      const std::vector<CPhraseRecord>& records) {
  CBrain brain;
  for (const CPhraseRecord& record : records) brain.AppendRecord(record);
  SaveToFile(brain, path.string());
}

#endif  // VAZ_TESTS_SUPPORT_FTP_SERVER_PROCESS_H_
