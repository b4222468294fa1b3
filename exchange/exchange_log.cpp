// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange/exchange_log.h"

#include <utility>

// Stores each status line, makes it the current one, and only then tells the listener, if one is
// set, its text and index.
ExchangeLog::ExchangeLog(LineAdded onLineAdded)
    : onLineAdded_(std::move(onLineAdded)) {}

void ExchangeLog::AddStatusLine(const CString& text) {
  lines_.push_back(text);
  m_nLogIndex = static_cast<int>(lines_.size()) - 1;
  if (onLineAdded_) onLineAdded_(lines_.back(), m_nLogIndex);
}

void ExchangeLog::SetOnLineAdded(LineAdded onLineAdded) {
  onLineAdded_ = std::move(onLineAdded);
}
