// SPDX-License-Identifier: GPL-3.0-or-later
// The exit steps of the main window.

#include <exception>
#include <forward_list>
#include <string>
#include <vector>

#include "app/main_logic.h"
#include "base/codepage.h"
#include "base/discard_pages.h"
#include "base/file_error.h"
#include "base/parallel.h"
#include "engine/brain_memory.h"
#include "storage/brain_file.h"
#include "transcript/chat_log.h"

namespace {

// Runs one exit step; a failure becomes a message instead of ending the
// exit, so a broken base file cannot cost the user the chat log or the
// settings.
template <typename Step>
void Attempt(std::vector<std::string>& failures, Step step) {
  try {
    step();
  } catch (const std::exception& e) {
    failures.emplace_back(ExceptionText(e));
  } catch (...) {
    failures.emplace_back("Неизвестная ошибка");
  }
}

}  // namespace

std::vector<std::string> MainWindowLogic::SaveLearned() {
  std::vector<std::string> failures;

  Attempt(failures, [this] { brain.GivePadToChosenRecord(); });
  // A profile that cannot be written is not a failure the user sees: the
  // next start reads the previous one, and the other steps matter more.
  Attempt(failures, [this] { static_cast<void>(settings.Save()); });
  Attempt(failures, [this, &failures] {
    if (settings.SaveBase == 0) return;
    const CString beside = SaveLocalBase();
    if (beside.empty()) return;
    // Said where it is seen: in the error box, without the brackets of a
    // status line.
    const CString text = WrittenBesideText(beside);
    failures.push_back(Cp1251ToUtf8(text.substr(1, text.size() - 2)));
  });
  return failures;
}

std::vector<std::string> MainWindowLogic::SaveOnExit() {
  std::vector<std::string> failures = SaveLearned();
  Attempt(failures, [this] {
    if (settings.SaveChat != 0 && conversationStarted != 0) {
      AppendChatLog(settings.ChatFile, brain.board);
    }
  });
  return failures;
}

void MainWindowLogic::LeaveBrainAtExit() {
  // Reachable until the end through this pointer, so a leak checker does
  // not count what it holds.
  static auto* const left = new std::forward_list<CBrain>();
  left->push_front(std::move(brain));
  brain = CBrain();
  // Even unfreed, a large base's pages are taken back by the system one by
  // one on one thread as the process ends (a tenth of a second for a
  // million records); most of them go back here on several threads first.
  // Safe because nothing reads the left brain again: the exit steps are
  // done with it, no other thread is left that could, this holder is its
  // only owner and never destroys it, and the ranges are whole pages inside
  // buffers the brain alone owns (engine/brain_memory.h), so no other
  // object lives in them. With one core to do it on, the end does the same
  // work in the same time, and looking through the records would be extra.
  if (UsableCores() > 1) DiscardPagesInParallel(MemoryToGiveBack(left->front()));
}
