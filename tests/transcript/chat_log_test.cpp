// SPDX-License-Identifier: GPL-3.0-or-later
// Appending the transcript to the chat log when the log is not an ordinary
// file with room to spare.

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "base/file_error.h"
#include "transcript/chat_log.h"
#include "tests/support/temp_dir.h"
#include "tests/support/unprivileged.h"

namespace {

namespace fs = std::filesystem;

struct ChatLogCase {
  const char* name;
  // Puts the log in place; returns a descriptor to close afterwards, or -1.
  int (*prepare)(const fs::path& log);
  long sizeLimit;        // RLIMIT_FSIZE for the append, 0 for none
  const char* operation;  // of the expected FileError; nullptr: none
  const char* reason;
  const char* after;      // what the log holds afterwards; nullptr: no file check
};

constexpr char kOld[] = "[old line]\r\n";

int OldLog(const fs::path& log) {
  WriteFile(log, kOld);
  return -1;
}

int FifoWithoutReader(const fs::path& log) {
  return ::mkfifo(log.c_str(), 0600) == 0 ? -1 : -2;
}

// A reader that never reads: the open would succeed.
int FifoWithReader(const fs::path& log) {
  if (::mkfifo(log.c_str(), 0600) != 0) return -2;
  return ::open(log.c_str(), O_RDONLY | O_NONBLOCK);
}

// Another program holds the log's lock and never lets go.
int LockedByAnother(const fs::path& log) {
  WriteFile(log, kOld);
  const int fd = ::open(log.c_str(), O_RDONLY);
  return fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? fd : -2;
}

int Folder(const fs::path& log) {
  fs::create_directory(log);
  return -1;
}

class ChatLogTest : public testing::TestWithParam<ChatLogCase> {
 protected:
  TempDir dir_;
};

TEST_P(ChatLogTest, AppendLandsWholeOrNotAtAll) {
  const ChatLogCase& c = GetParam();
  const fs::path log = dir_.Path("varAzud.txt");
  const int held = c.prepare(log);
  ASSERT_NE(held, -2) << std::strerror(errno);

  CChatBoard board;
  // Over 1000 bytes, so that a limit of 1000 cuts the append part-way.
  board.AddLine(std::string(600, 'a'), LineKind::User);
  board.AddLine(std::string(600, 'b'), LineKind::Bot);

  // In a child: a hang ends there after a few seconds, and the size limit
  // stays there. SIGXFSZ is ignored so that the write fails with EFBIG.
  const std::string outcome = RunInChild(
      [&]() -> std::string {
        if (c.sizeLimit > 0) {
          ::signal(SIGXFSZ, SIG_IGN);
          const rlimit limit{static_cast<rlim_t>(c.sizeLimit),
                             static_cast<rlim_t>(c.sizeLimit)};
          if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return "setrlimit";
        }
        try {
          AppendChatLog(log.string(), board);
        } catch (const FileError& e) {
          return e.operation() + ": " + e.reason();
        }
        return "";
      },
      5);
  if (held >= 0) ::close(held);

  const std::string expected =
      c.operation ? std::string(c.operation) + ": " + c.reason : "";
  EXPECT_EQ(outcome, expected);
  if (c.after != nullptr) {
    std::string after = c.after;
    if (after == "whole") {
      after = std::string(kOld) + std::string(600, 'a') + "\r\n" +
              std::string(600, 'b') + "\r\n";
    }
    EXPECT_EQ(ReadFile(log), after);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Logs, ChatLogTest,
    testing::Values(
        ChatLogCase{"Appended", &OldLog, 0, nullptr, nullptr, "whole"},
        ChatLogCase{"DiskFullPartWay", &OldLog, 1000, "write",
                    std::strerror(EFBIG), kOld},
        ChatLogCase{"FifoWithoutReader", &FifoWithoutReader, 0, "open",
                    std::strerror(ENXIO), nullptr},
        ChatLogCase{"FifoWithReader", &FifoWithReader, 0, "open",
                    "Это не обычный файл", nullptr},
        ChatLogCase{"LockedByAnother", &LockedByAnother, 0, "write",
                    "Файл занят другой программой", kOld},
        ChatLogCase{"Folder", &Folder, 0, "open", std::strerror(EISDIR),
                    nullptr}),
    [](const testing::TestParamInfo<ChatLogCase>& param) {
      return std::string(param.param.name);
    });

}  // namespace
