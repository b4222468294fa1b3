// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/main_logic.h"

#include "engine/text_utils.h"

MainWindowLogic::MainWindowLogic(MainWindowOps* window)
    : link(kDefaultWebSite), window_(window) {}

void MainWindowLogic::PullFields() {
  CString text = window_->InputFieldText();
  // Only longer text is resized, since resize would pad a shorter one up to the limit.
  if (text.size() > static_cast<size_t>(kInputLimit)) text.resize(kInputLimit);
  BlankControlCharacters(text);
  inputText = text;
}

// OnEnter clears inputText before its last push, which empties the field.
void MainWindowLogic::PushFields() { window_->SetInputFieldText(inputText); }
