// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/chat_board.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks CChatBoard without a window: the picture grid and its text form, the chat lines, the
// layout, the colors and the hit test. The grid is stored column by column, 21 columns of 29 rows,
// so column 1, row 0 is cell 29. LayoutView places the grid and the button rectangles, and HitTest
// measures against those, so it has to run before clicks at known places are tried. HitTest also
// changes state: it toggles the cell it hits and records it in lastToggledCell.
int Cell(int column, int row) { return column * CChatBoard::kRows + row; }

// The 100 lines are spare slots; lineCount tells how many are in use. The button rectangles stay
// empty until a layout.
TEST(ChatBoardTest, StartsClearWithHundredSpareLines) {
  CChatBoard board;
  EXPECT_EQ(board.lineCount, 0);
  EXPECT_EQ(board.lines.size(), 100u);
  // A clear grid gives an empty text, not 609 zeros, so an empty text stands for no picture.
  EXPECT_EQ(board.GridToText(), "");
  EXPECT_EQ(board.colorsPending, 1);
  for (const ViewRect& rect : board.hotRects) EXPECT_EQ(rect, ViewRect{});
}

TEST(ChatBoardTest, GridTextIsColumnByColumn) {
  CChatBoard board;
  board.cells[Cell(0, 1)] = 1;
  CString text = board.GridToText();
  ASSERT_EQ(text.size(), 609u);
  EXPECT_EQ(text.find('1'), 1u);
  board.ClearGrid();
  board.cells[Cell(1, 0)] = 7;  // any non-zero value counts as set
  text = board.GridToText();
  // Finding the same offset from both ends shows that exactly one cell is set.
  EXPECT_EQ(text.find('1'), 29u);
  EXPECT_EQ(text.rfind('1'), 29u);
}

// A short text writes only as many cells as it has characters: ten here, so cells 10 to 608 keep
// their 1.
TEST(ChatBoardTest, GridFromTextKeepsCellsBeyondAShortText) {
  CChatBoard board;
  board.cells.fill(1);
  board.GridFromText("1x10000000");  // anything but '1' clears
  for (int i = 0; i < 10; ++i) EXPECT_EQ(board.cells[i] != 0, i == 0 || i == 2) << i;
  for (int i = 10; i < 609; ++i) EXPECT_NE(board.cells[i], 0) << i;

  // Characters past the 609th are ignored; the 91 ones must not reach any cell.
  board.GridFromText(std::string(609, '0') + std::string(91, '1'));
  EXPECT_EQ(board.GridToText(), "");

  // An empty text is not treated as a short one: it clears the whole grid.
  board.cells[5] = 1;
  board.GridFromText("");
  EXPECT_EQ(board.GridToText(), "");
}

// 29 is not a multiple of 7, so the set rows shift from column to column and a mismatch in cell
// order between the two directions would show.
TEST(ChatBoardTest, GridRoundTrip) {
  CChatBoard board;
  std::string picture(609, '0');
  for (size_t i = 0; i < picture.size(); i += 7) picture[i] = '1';
  board.GridFromText(picture);
  EXPECT_EQ(board.GridToText(), picture);
}

TEST(ChatBoardTest, AddLineGrowsInStepsOfFifty) {
  CChatBoard board;
  for (int i = 0; i < 100; ++i) board.AddLine(std::to_string(i), LineKind::Bot);
  EXPECT_EQ(board.lines.size(), 100u);
  board.AddLine("100", LineKind::Status);
  EXPECT_EQ(board.lineCount, 101);
  EXPECT_EQ(board.lines.size(), 101u);
  EXPECT_EQ(board.lines.capacity(), 150u);
  for (int i = 101; i < 400; ++i) board.AddLine(std::to_string(i), LineKind::User);
  ASSERT_EQ(board.lineCount, 400);
  for (int i = 0; i < 400; ++i) EXPECT_EQ(board.lines[i].text, std::to_string(i));
  EXPECT_EQ(board.lines[100].kind, LineKind::Status);
}

// LayoutView raises a size below 209 by 316 to that minimum and hands it back through its
// arguments. The expected grid offsets match (width - 166) / 2 and (height - 297) / 2 with the
// remainder dropped, so width 209 gives 21 and 210 gives 22.
TEST(ChatBoardLayoutTest, Sizes) {
  const struct {
    int width, height;
    int normalWidth, normalHeight, gridLeft, gridTop, visible;
  } cases[] = {
      {209, 316, 209, 316, 21, 9, 19},
      {100, 50, 209, 316, 21, 9, 19},  // below the minimum
      {400, 500, 400, 500, 117, 101, 35},
      {210, 317, 210, 317, 22, 10, 20},
  };
  for (const auto& c : cases) {
    CChatBoard board;
    int w = c.width, h = c.height;
    board.LayoutView(w, h);
    EXPECT_EQ(w, c.normalWidth);
    EXPECT_EQ(h, c.normalHeight);
    EXPECT_EQ(board.gridLeft, c.gridLeft);
    EXPECT_EQ(board.gridTop, c.gridTop);
    EXPECT_EQ(CChatBoard::VisibleLineCount(h), c.visible);
  }
}

// Rectangles are left, top, right, bottom. Index order is not screen order: from the top they run
// 4, 2, 3, 0, 1.
TEST(ChatBoardLayoutTest, HotRectsAt400x500) {
  CChatBoard board;
  int w = 400, h = 500;
  board.LayoutView(w, h);
  EXPECT_EQ(board.hotRects[0], (ViewRect{385, 416, 397, 423}));
  EXPECT_EQ(board.hotRects[1], (ViewRect{385, 424, 397, 431}));
  EXPECT_EQ(board.hotRects[2], (ViewRect{385, 394, 397, 404}));
  EXPECT_EQ(board.hotRects[3], (ViewRect{385, 405, 397, 416}));
  EXPECT_EQ(board.hotRects[4], (ViewRect{385, 3, 397, 393}));
}

// With 40 lines and 35 visible the view starts at 40 - 35 = 5. When fewer lines exist than fit,
// the start is held at 0 instead of going negative.
TEST(ChatBoardLayoutTest, FirstVisibleLineKeepsTheNewest) {
  CChatBoard board;
  for (int i = 0; i < 40; ++i) board.AddLine("x", LineKind::User);
  EXPECT_EQ(board.FirstVisibleLine(500), 5);  // lines 5..39, 35 visible
  EXPECT_EQ(3 + 12 * (39 - board.FirstVisibleLine(500)), 411);
  CChatBoard few;
  few.AddLine("x", LineKind::User);
  EXPECT_EQ(few.FirstVisibleLine(316), 0);
}

// Each channel is lowered by 20, 40 and 70 modulo 256, not stopped at zero: 30 - 40 becomes 246
// and 30 - 70 becomes 216. The line colors don't depend on the base.
TEST(ChatBoardColorsTest, DarkenPerChannelWithWrap) {
  const struct {
    RgbColor base, off, on, ink;
  } cases[] = {
      {{192, 192, 192}, {172, 172, 172}, {152, 152, 152}, {122, 122, 122}},
      {{0, 0, 0}, {236, 236, 236}, {216, 216, 216}, {186, 186, 186}},
      {{30, 50, 255}, {10, 30, 235}, {246, 10, 215}, {216, 236, 185}},
  };
  for (const auto& c : cases) {
    CChatBoard board;
    board.SampleColors(c.base);
    EXPECT_EQ(board.baseColor, c.base);
    EXPECT_EQ(board.cellOffColor, c.off);
    EXPECT_EQ(board.cellOnColor, c.on);
    EXPECT_EQ(board.inkColor, c.ink);
    EXPECT_EQ(board.kindColors[0], (RgbColor{60, 60, 60}));
    EXPECT_EQ(board.kindColors[1], (RgbColor{30, 30, 30}));
    EXPECT_EQ(board.kindColors[2], (RgbColor{0, 0, 0}));
  }
}

// Cells repeat every 8 pixels but only the first 7 respond, so offset 6 is the last pixel that
// hits and offset 7 falls in the gap.
class HitTestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int w = 400, h = 500;
    board_.LayoutView(w, h);  // grid at (117, 101)
  }
  // Top-left pixel of a cell.
  int X(int column) const { return board_.gridLeft + 8 * column; }
  int Y(int row) const { return board_.gridTop + 8 * row; }

  CChatBoard board_;
};

// With the last argument false, a second press on the same cell toggles it again.
TEST_F(HitTestTest, PressTogglesAndTogglesBack) {
  EXPECT_EQ(board_.HitTest(X(3) + 6, Y(4) + 6, false), kHitCell);
  EXPECT_NE(board_.cells[Cell(3, 4)], 0);
  EXPECT_EQ(board_.lastToggledCell, Cell(3, 4));
  EXPECT_EQ(board_.HitTest(X(3), Y(4), false), kHitCell);
  EXPECT_EQ(board_.cells[Cell(3, 4)], 0);
}

// With the last argument true, movement inside the cell just toggled reports nothing, or the cell
// would flicker under the pointer. Entering cell (1, 0) ends that, so coming back toggles (0, 0)
// off.
TEST_F(HitTestTest, DragTogglesEachCellOncePerEntry) {
  EXPECT_EQ(board_.HitTest(X(0), Y(0), true), kHitCell);
  EXPECT_EQ(board_.HitTest(X(0) + 3, Y(0) + 3, true), kHitNothing);
  EXPECT_NE(board_.cells[Cell(0, 0)], 0);
  EXPECT_EQ(board_.HitTest(X(1), Y(0), true), kHitCell);
  EXPECT_EQ(board_.HitTest(X(0), Y(0), true), kHitCell);  // entered again
  EXPECT_EQ(board_.cells[Cell(0, 0)], 0);
  EXPECT_NE(board_.cells[Cell(1, 0)], 0);
}

TEST_F(HitTestTest, GapsAndOutsideHitNothing) {
  const struct {
    int x, y;
  } misses[] = {
      {X(2) + 7, Y(2)},         // gap right of a cell
      {X(2), Y(2) + 7},         // gap below a cell
      {X(0) - 1, Y(0)},         // left of the pad
      {X(0), Y(0) - 1},         // above the pad
      {X(20) + 7, Y(0)},        // right of the last column
      {X(21), Y(0)},            // where a 22nd column would be
      {X(0), Y(29)},            // below the last row
      {0, 0},
  };
  for (const auto& m : misses) {
    EXPECT_EQ(board_.HitTest(m.x, m.y, false), kHitNothing) << m.x << "," << m.y;
  }
  EXPECT_EQ(board_.GridToText(), "");
  // The far corner of the last cell still hits: 20 * 29 + 28 = 608.
  EXPECT_EQ(board_.HitTest(X(20) + 6, Y(28) + 6, false), kHitCell);
  EXPECT_NE(board_.cells[608], 0);
}

// Left and top edges belong to a button, right and bottom edges don't: (396, 422) hits, while x =
// 397 and y = 423 miss.
TEST_F(HitTestTest, ButtonsGiveTheirCodesHalfOpen) {
  const struct {
    int x, y, code;
  } cases[] = {
      {385, 416, kHitNextPicture},     {396, 422, kHitNextPicture},
      {385, 424, kHitPreviousPicture}, {385, 394, kHitWebSite},
      {385, 405, kHitMail},            {390, 3, kHitLink},
      {390, 392, kHitLink},            {397, 416, kHitNothing},
      {390, 423, kHitNothing},         {384, 416, kHitNothing},
      {390, 393, kHitNothing},         {390, 2, kHitNothing},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(board_.HitTest(c.x, c.y, false), c.code) << c.x << "," << c.y;
  }
  // A button hit leaves the memory of the last toggled cell alone.
  EXPECT_EQ(board_.lastToggledCell, -1);
}

// Empty rectangles contain no point, not even (0, 0). A cell hit is allowed, as this test doesn't
// fix where the grid lies before a layout.
TEST(HitTestBeforeLayoutTest, NoButtonIsHit) {
  CChatBoard board;
  for (int x = 0; x < 500; x += 3) {
    for (int y = 0; y < 600; y += 3) {
      const int code = board.HitTest(x, y, true);
      EXPECT_TRUE(code == kHitNothing || code == kHitCell) << x << "," << y;
    }
  }
}

}  // namespace
