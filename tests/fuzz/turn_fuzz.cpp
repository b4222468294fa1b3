// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's logic under random sequences of inputs, new dialogues,
// pad presses, gallery steps, saves and loads: its counts and indices stay
// within their arrays, and a save followed by a load gives back what the
// base format keeps of the records.

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "app/main_logic.h"
#include "storage/base_format.h"
#include "tests/fuzz/scratch.h"
#include "tests/support/fake_window.h"

namespace {

// Plays the main window's logic against a fake window, with the fuzzer's bytes choosing each
// action and its arguments. Every pass of the loop performs one action and then checks the counts
// and indices, so a bad state is caught right after the step that caused it. The scratch folder is
// made once and shared by all runs in the process, while the base file in it is removed as each
// run starts. Folder() comes before the logic is built, so the profile folder is already
// redirected by then.
const std::filesystem::path& Folder() {
  static const std::filesystem::path folder = [] {
    std::filesystem::path path = ScratchPath("vaz-turn-fuzz", "");
    std::filesystem::create_directories(path);
    // The exit step writes the profile: keep it in here.
    ::setenv("XDG_CONFIG_HOME", (path / "config").c_str(), 1);
    return path;
  }();
  return folder;
}

void CheckInvariants(const MainWindowLogic& logic) {
  const CBrain& brain = logic.brain;
  if (brain.recordCount < 0 ||
      static_cast<size_t>(brain.recordCount) > brain.records.size()) {
    std::abort();
  }
  // -1 is allowed, and with no records it is the only value that passes.
  if (brain.chosenIndex < -1 || brain.chosenIndex >= brain.recordCount) {
    std::abort();
  }
  // With recordCount at 0 any entry fails, so the list must then be empty.
  for (const int index : brain.pictureIndex) {
    if (index < 0 || index >= brain.recordCount) std::abort();
  }
  if (brain.board.lineCount < 0 ||
      static_cast<size_t>(brain.board.lineCount) > brain.board.lines.size()) {
    std::abort();
  }
  for (const int cell : brain.board.cells) {
    if (cell != 0 && cell != 1) std::abort();
  }
}

// Words from a small vocabulary, so that inputs meet learned phrases.
CString Phrase(FuzzedDataProvider& input) {
  // "\x01" and "\x0a" are field marks to the base reader, so phrases holding them test what saving
  // does to such texts.
  static const char* const kWords[] = {
      "\xea\xe0\xea", "\xe4\xe5\xeb\xe0", "hi", ".", "?", " ", "_NAME_",
      "_CLOSE_", "www.example.org", "a@b.c", "\x01", "\x0a", "|", "_TIME_",
      "_AUTHOR_"};
  CString text;
  const size_t count = input.ConsumeIntegralInRange<size_t>(0, 5);
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) text += ' ';
    text += kWords[input.ConsumeIntegralInRange<size_t>(0, std::size(kWords) - 1)];
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::filesystem::path folder = Folder();
  const std::string base = (folder / "base.rb").string();
  std::filesystem::remove(base);

  FakeWindow window;
  MainWindowLogic logic(&window);
  logic.settings.BaseFile = base;
  logic.settings.ChatFile = (folder / "chat.txt").string();
  logic.settings.SaveChat = 0;
  logic.settings.SaveBase = 0;
  logic.layoutState = 2;
  int width = 400;
  int height = 400;
  logic.brain.board.LayoutView(width, height);

  FuzzedDataProvider input(data, size);
  // Each pass takes at least one byte for the choice, so the loop ends.
  while (input.remaining_bytes() > 0) {
    switch (input.ConsumeIntegralInRange<int>(0, 9)) {
      case 0:
      case 1:
      case 2:
        window.field = Phrase(input);
        logic.OnEnter();
        break;
      case 3:
        window.field = input.ConsumeRandomLengthString(40);
        logic.OnEnter();
        break;
      case 4:
        logic.OnNewDialog();
        break;
      case 5: {
        CChatBoard& board = logic.brain.board;
        // The range reaches five past each edge, so points off the board are tried too.
        board.HitTest(input.ConsumeIntegralInRange<int>(-5, width + 5),
                      input.ConsumeIntegralInRange<int>(-5, height + 5),
                      input.ConsumeBool());
        break;
      }
      case 6:
        if (input.ConsumeBool()) {
          logic.brain.NextPicture();
        } else {
          logic.brain.PreviousPicture();
        }
        break;
      case 7:
        logic.brain.SetContextDepth(input.ConsumeIntegralInRange<int>(-1, 11));
        break;
      case 8: {
        // Copied before the load replaces the records, and only up to recordCount.
        const std::vector<CPhraseRecord> before(
            logic.brain.records.begin(),
            logic.brain.records.begin() + logic.brain.recordCount);
        logic.OnSaveBase();
        if (before.empty()) break;
        logic.OnLoadBase();
        // The expectation passes through the encoder and decoder, since a text holding a field
        // mark need not read back as it stood in memory.
        const std::vector<CPhraseRecord> kept = base_format::DecodeRecords(
            base_format::EncodeRecords(before));
        // Equal counts also keep the loop's index within the loaded records.
        if (static_cast<size_t>(logic.brain.recordCount) != kept.size()) {
          std::abort();
        }
        for (size_t i = 0; i < kept.size(); ++i) {
          if (logic.brain.records[i] != kept[i]) std::abort();
        }
        break;
      }
      // No save need have come first, so the base file may be absent.
      case 9:
        logic.OnLoadBase();
        break;
    }
    CheckInvariants(logic);
  }
  logic.settings.SaveBase = 1;
  logic.SaveOnExit();
  CheckInvariants(logic);
  return 0;
}
