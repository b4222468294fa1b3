// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/chat_board.h"

#include <algorithm>

namespace {

constexpr size_t kInitialLines = 100;
constexpr size_t kLineGrowth = 50;
constexpr size_t kDoublingFrom = 10000;

uint8_t Darken(uint8_t channel, int amount) {
  // Wraps rather than clamps: a black window gives light cells, as it always has.
  return static_cast<uint8_t>((channel - amount) & 0xFF);
}

RgbColor Darken(RgbColor color, int amount) {
  return {Darken(color.r, amount), Darken(color.g, amount),
          Darken(color.b, amount)};
}

}  // namespace

CChatBoard::CChatBoard() {
  lines.resize(kInitialLines);
  ClearGrid();
}

void CChatBoard::ClearGrid() { cells.fill(0); }

CString CChatBoard::GridToText() const {
  if (std::all_of(cells.begin(), cells.end(), [](int c) { return c == 0; })) {
    return CString();
  }
  CString text(kCellCount, '0');
  for (int i = 0; i < kCellCount; ++i) {
    if (cells[i] != 0) text[i] = '1';
  }
  return text;
}

void CChatBoard::GridFromText(std::string_view text) {
  if (text.empty()) {
    ClearGrid();
    return;
  }
  const size_t n = std::min(text.size(), static_cast<size_t>(kCellCount));
  for (size_t i = 0; i < n; ++i) cells[i] = text[i] == '1' ? 1 : 0;
}

void CChatBoard::AddLine(const CString& text, LineKind kind) {
  const size_t index = static_cast<size_t>(lineCount);
  if (index >= lines.size()) {
    // Room for 50 more at a time while the log is short; a long one (a
    // conversation fed from a file) doubles, since a fixed step would copy
    // the whole log every 50 lines and appending would not stay amortised
    // constant.
    if (index + 1 > lines.capacity()) {
      const size_t room = lines.capacity() < kDoublingFrom ? lines.size() + kLineGrowth
                                                           : 2 * lines.capacity();
      lines.reserve(room);
    }
    lines.resize(index + 1);
  }
  lines[index].text = text;
  lines[index].kind = kind;
  ++lineCount;
}

void CChatBoard::SampleColors(RgbColor background) {
  baseColor = background;
  cellOffColor = Darken(background, 20);
  cellOnColor = Darken(background, 40);
  inkColor = Darken(background, 70);
  kindColors = {RgbColor{60, 60, 60}, RgbColor{30, 30, 30}, RgbColor{0, 0, 0}};
}

void CChatBoard::LayoutView(int& width, int& height) {
  width = std::max(width, kMinWidth);
  height = std::max(height, kMinHeight);
  const int w = width;
  const int h = height;
  gridLeft = (w - 168) / 2 + 1;
  gridTop = (h - 297) / 2;
  hotRects[0] = {w - 15, h - 84, w - 3, h - 77};   // next picture
  hotRects[1] = {w - 15, h - 76, w - 3, h - 69};   // previous picture
  hotRects[2] = {w - 15, h - 106, w - 3, h - 96};  // web site
  hotRects[3] = {w - 15, h - 95, w - 3, h - 84};   // mail
  hotRects[4] = {w - 15, 3, w - 3, h - 107};       // link text
}

int CChatBoard::FirstVisibleLine(int height) const {
  const int visible = VisibleLineCount(height);
  return lineCount > visible ? lineCount - visible : 0;
}

int CChatBoard::HitTest(int x, int y, bool dragging) {
  for (size_t i = 0; i < hotRects.size(); ++i) {
    if (hotRects[i].Contains(x, y)) return kHitNextPicture + static_cast<int>(i);
  }
  const int dx = x - gridLeft;
  const int dy = y - gridTop;
  if (dx < 0 || dy < 0) return kHitNothing;
  const int column = dx / kCellPitch;
  const int row = dy / kCellPitch;
  // The last pixel of each pitch is the gap between cells.
  if (column >= kColumns || row >= kRows || dx % kCellPitch >= kCellSize ||
      dy % kCellPitch >= kCellSize) {
    return kHitNothing;
  }
  const int cell = column * kRows + row;
  if (dragging && cell == lastToggledCell) return kHitNothing;
  cells[cell] = cells[cell] != 0 ? 0 : 1;
  lastToggledCell = cell;
  return kHitCell;
}
