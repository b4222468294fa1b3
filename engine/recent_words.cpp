// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/recent_words.h"

#include <utility>

#include "engine/text_utils.h"

const CString& RecentWords::Build(std::span<const CString> inputs,
                                  bool lesson) {
  next_.clear();
  words_.clear();
  if (lesson) words_ += '|';
  bool afterDelimiter = true;
  for (const CString& input : inputs) {
    if (input.empty()) continue;
    if (words_.empty() || words_.back() != '|') words_ += '|';
    if (lesson) afterDelimiter = true;
    // Last turn's pieces sit one place further on: look there first.
    const Piece& piece = PieceOf(input, afterDelimiter, next_.size() + 1);
    words_ += piece.words;
    afterDelimiter = piece.afterDelimiterAtEnd;
  }
  if (!words_.empty()) words_.pop_back();
  std::swap(pieces_, next_);
  return words_;
}

const RecentWords::Piece& RecentWords::PieceOf(const CString& input,
                                               bool afterDelimiter,
                                               size_t hint) {
  auto same = [&](const Piece& piece) {
    return piece.afterDelimiter == afterDelimiter && piece.input == input;
  };
  Piece* found = nullptr;
  if (hint < pieces_.size() && same(pieces_[hint])) {
    found = &pieces_[hint];
  } else {
    for (Piece& piece : pieces_) {
      if (same(piece)) {
        found = &piece;
        break;
      }
    }
  }
  // Moved, not copied: a piece moved out keeps no input, so it matches no
  // other input of this call, which works its words out again instead.
  if (found != nullptr) {
    Piece& moved = next_.emplace_back(std::move(*found));
    found->input.clear();
    return moved;
  }
  Piece& piece = next_.emplace_back();
  piece.input = input;
  piece.afterDelimiter = afterDelimiter;
  CString lowered = input;
  LowerText(lowered);
  piece.afterDelimiterAtEnd = afterDelimiter;
  AppendWords(piece.words, piece.afterDelimiterAtEnd, lowered);
  return piece;
}
