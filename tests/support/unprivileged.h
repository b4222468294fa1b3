// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_TESTS_SUPPORT_UNPRIVILEGED_H_
#define VAZ_TESTS_SUPPORT_UNPRIVILEGED_H_

// Runs a piece of a test as a user whom file permissions bind. Root reads
// and writes every file, so a case about a file the user may not read or
// write means nothing when the tests run as root (as CI does): the piece
// then runs in a child process that has become "nobody".

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <string>

// Runs body in a child process, so that what it changes (its user, its
// limits) stays there and a hang can be cut short. body returns "" when all
// went as expected, else what went wrong; that comes back here, also when
// the child is killed or does not finish within seconds.
inline std::string RunInChild(const std::function<std::string()>& body,
                              unsigned seconds = 60) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return "pipe failed";
  const pid_t child = ::fork();
  if (child < 0) return "fork failed";
  if (child == 0) {
    ::close(pipeFds[0]);
    ::alarm(seconds);
    std::string result;
    try {
      result = body();
    } catch (const std::exception& e) {
      result = std::string("exception: ") + e.what();
    }
    size_t done = 0;
    while (done < result.size()) {
      const ssize_t put =
          ::write(pipeFds[1], result.data() + done, result.size() - done);
      if (put <= 0) break;
      done += static_cast<size_t>(put);
    }
    ::_exit(0);
  }
  ::close(pipeFds[1]);
  std::string result;
  char buffer[512];
  ssize_t got;
  while ((got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) {
    result.append(buffer, static_cast<size_t>(got));
  }
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (WIFSIGNALED(status)) {
    result += WTERMSIG(status) == SIGALRM ? "still running after " +
                                                std::to_string(seconds) + " s"
                                          : "killed by signal " +
                                                std::to_string(WTERMSIG(status));
  } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    result += " (child ended abnormally)";
  }
  return result;
}

class Unprivileged {
 public:
  Unprivileged() {
    if (::geteuid() != 0) return;
    const passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr) {
      unavailable_ = "running as root and there is no user \"nobody\"";
      return;
    }
    uid_ = nobody->pw_uid;
    gid_ = nobody->pw_gid;
    switch_ = true;
  }

  // Why such a case cannot run here; empty when it can.
  const std::string& unavailable() const { return unavailable_; }

  // Makes folder the unprivileged user's own, so that it may create and
  // rename files in it whoever owns the files inside.
  bool GiveFolder(const std::filesystem::path& folder) const {
    return !switch_ || ::chown(folder.c_str(), uid_, gid_) == 0;
  }

  // Runs body in a child process as the unprivileged user (see RunInChild).
  std::string Run(const std::function<std::string()>& body) const {
    return RunInChild([&]() -> std::string {
      if (switch_ && (::setgroups(0, nullptr) != 0 || ::setgid(gid_) != 0 ||
                      ::setuid(uid_) != 0)) {
        return std::string("cannot become nobody: ") + std::strerror(errno);
      }
      return body();
    });
  }

 private:
  bool switch_ = false;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
  std::string unavailable_;
};

#endif  // VAZ_TESTS_SUPPORT_UNPRIVILEGED_H_
