#include "engine/main_logic.h"

MainWindowLogic::MainWindowLogic(MainWindowOps* window)
    : link(kDefaultWebSite), window_(window) {}

void MainWindowLogic::PullFields() {
  CString text = window_->InputFieldText();
  if (text.size() > static_cast<size_t>(kInputLimit)) text.resize(kInputLimit);
  // The base format uses control bytes as field marks, so a pasted line
  // break or tab could never be stored inside a text.
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  }
  inputText = text;
}

void MainWindowLogic::PushFields() { window_->SetInputFieldText(inputText); }
