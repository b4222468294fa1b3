// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_TESTS_SUPPORT_FAKE_WINDOW_H_
#define VAZ_TESTS_SUPPORT_FAKE_WINDOW_H_

#include <string>
#include <vector>

#include "app/main_logic.h"
#include "tests/support/text.h"

// The window side of MainWindowLogic, recorded: the input field and reply
// box are plain strings, and every operation is appended to calls.
class FakeWindow : public MainWindowOps {
 public:
  CString InputFieldText() override {
    calls.push_back("pull");
    return field;
  }
  void SetInputFieldText(const CString& text) override {
    calls.push_back("push");
    field = text;
  }
  void RedrawChatView() override {
    calls.push_back("redraw");
    ++redraws;
  }
  void FocusInput() override { calls.push_back("focus"); }
  void SetReplyText(const CString& text) override {
    calls.push_back("reply");
    reply = text;
  }
  void StartCloseTimer() override {
    calls.push_back("timer");
    ++closeTimers;
  }

  CString field;
  CString reply;
  int redraws = 0;
  int closeTimers = 0;
  std::vector<std::string> calls;
};

#endif  // VAZ_TESTS_SUPPORT_FAKE_WINDOW_H_
