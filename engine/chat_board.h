// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_ENGINE_CHAT_BOARD_H_
#define VAZ_ENGINE_CHAT_BOARD_H_

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/cstring.h"

enum class LineKind : int32_t { User = 0, Bot = 1, Status = 2 };

struct CTranscriptLine {
  CString text;  // exactly as shown, speaker label included
  LineKind kind = LineKind::User;
};

struct RgbColor {
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const RgbColor&) const = default;
};

// Half-open: covers left <= x < right, top <= y < bottom.
struct ViewRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  bool Contains(int x, int y) const {
    return left <= x && x < right && top <= y && y < bottom;
  }
  bool operator==(const ViewRect&) const = default;
};

// Hit codes of HitTest.
enum HitCode : int {
  kHitNothing = 0,
  kHitCell = 1,
  kHitNextPicture = 2,
  kHitPreviousPicture = 3,
  kHitWebSite = 4,
  kHitMail = 5,
  kHitLink = 6,
};

// What the chat view shows: the 21 x 29 picture pad, the transcript, and the
// view state that the last drawing recorded for hit testing. Qt-free; the
// window paints it (ui/chat_view.*) from these members.
class CChatBoard {
 public:
  static constexpr int kColumns = 21;
  static constexpr int kRows = 29;
  static constexpr int kCellCount = kColumns * kRows;  // 609
  // A cell is a kCellSize square every kCellPitch pixels from
  // (gridLeft, gridTop); the rest of each pitch is the gap. Drawing and hit
  // testing both go by these.
  static constexpr int kCellPitch = 8;
  static constexpr int kCellSize = 7;
  // Smallest client size the view lays out for.
  static constexpr int kMinWidth = 209;
  static constexpr int kMinHeight = 316;

  CChatBoard();

  // --- picture pad ---
  void ClearGrid();
  // 609 '0'/'1' in cell order (column * 29 + row), or "" when no cell is set.
  CString GridToText() const;
  // "" clears the pad; otherwise the first min(len, 609) cells are set from
  // the text ('1' set, anything else clear) and the rest keep their state.
  void GridFromText(std::string_view text);

  // --- transcript ---
  void AddLine(const CString& text, LineKind kind);

  // --- view ---
  // Sets baseColor and derives the other colours (channels wrap modulo 256).
  void SampleColors(RgbColor background);
  // Normalises the client size to at least 209 x 316 and records gridLeft,
  // gridTop and hotRects exactly as a drawing of that size places them.
  void LayoutView(int& width, int& height);
  // Visible transcript lines for a (normalised) client height, and the first
  // line shown.
  static int VisibleLineCount(int height) { return (height - 77) / 12; }
  int FirstVisibleLine(int height) const;

  // Pointer hit test on the positions of the last layout: one of HitCode.
  int HitTest(int x, int y, bool dragging);

  // Members in the order the window code and tests expect.
  RgbColor baseColor;
  RgbColor cellOffColor;
  RgbColor cellOnColor;
  RgbColor inkColor;
  std::array<RgbColor, 3> kindColors{};
  int lastToggledCell = -1;
  std::array<ViewRect, 5> hotRects{};  // codes 2..6; all zero until drawn
  CString linkText;
  int32_t colorsPending = 1;
  int32_t lineCount = 0;
  int32_t gridLeft = 0;
  int32_t gridTop = 0;
  std::array<int, kCellCount> cells{};
  std::vector<CTranscriptLine> lines;  // 100 spare entries at construction
};

#endif  // VAZ_ENGINE_CHAT_BOARD_H_
