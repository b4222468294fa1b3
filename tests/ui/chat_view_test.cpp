// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/chat_view.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <string>

#include "engine/chat_board.h"
#include "tests/support/text.h"
#include "ui/fonts.h"

namespace {

const CString kWebSite = "http://www.example.org/vaz/";
const QColor kGrey(192, 192, 192);

// Draws board onto a fresh image of w x h filled with background, the way
// the window's own background lies under the view.
QImage Render(CChatBoard& board, int w, int h, const QColor& background,
              QRect* client = nullptr) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(background);
  QPainter painter(&image);
  QRect rect(0, 0, w, h);
  DrawBoard(painter, board, rect, true, background, kWebSite);
  if (client != nullptr) *client = rect;
  return image;
}

std::string Px(const QImage& image, int x, int y) {
  const QColor c = image.pixelColor(x, y);
  return std::to_string(c.red()) + "," + std::to_string(c.green()) + "," +
         std::to_string(c.blue());
}

std::string Grey(int v) {
  return std::to_string(v) + "," + std::to_string(v) + "," + std::to_string(v);
}

// Whether some pixel of the area x0 <= x < x1, y0 <= y < y1 has colour.
bool AreaHas(const QImage& image, int x0, int x1, int y0, int y1,
             const QColor& colour) {
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      if (image.pixelColor(x, y) == colour) return true;
    }
  }
  return false;
}

// The middle of transcript row i, clear of the neighbours' ascenders and
// descenders.
int RowTop(int i) { return 3 + 12 * i + 2; }
int RowBottom(int i) { return 3 + 12 * i + 10; }

TEST(ChatViewLayout, GridLinesAndButtonsFollowTheClientSize) {
  struct Case {
    int w, h;
    int gridLeft, gridTop, lines;
    ViewRect link;
  };
  const Case cases[] = {
      {209, 316, 21, 9, 19, {194, 3, 206, 209}},
      {400, 500, 117, 101, 35, {385, 3, 397, 393}},
      {450, 353, 142, 28, 23, {435, 3, 447, 246}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    CChatBoard board;
    const QImage image = Render(board, c.w, c.h, kGrey);
    EXPECT_EQ(board.gridLeft, c.gridLeft);
    EXPECT_EQ(board.gridTop, c.gridTop);
    EXPECT_EQ(CChatBoard::VisibleLineCount(c.h), c.lines);
    EXPECT_EQ(board.hotRects[4], c.link);
    // The first and the last cell are where the grid's position says.
    EXPECT_EQ(Px(image, c.gridLeft, c.gridTop), Grey(172));
    EXPECT_EQ(Px(image, c.gridLeft + 166, c.gridTop + 230), Grey(172));
    EXPECT_EQ(Px(image, c.gridLeft + 167, c.gridTop + 230), Grey(192));
  }
}

TEST(ChatViewLayout, SmallClientIsDrawnAtTheMinimumSize) {
  CChatBoard board;
  QRect client;
  Render(board, 100, 100, kGrey, &client);
  EXPECT_EQ(client, QRect(0, 0, 209, 316));
  EXPECT_EQ(board.gridLeft, 21);
  EXPECT_EQ(board.gridTop, 9);
  EXPECT_EQ(board.hotRects[0], (ViewRect{194, 232, 206, 239}));
}

TEST(ChatViewColours, CellsAndInkDarkenTheBackgroundWithWrapAround) {
  struct Case {
    QColor background;
    int clear, set, ink;
  };
  const Case cases[] = {{kGrey, 172, 152, 122}, {QColor(0, 0, 0), 236, 216, 186}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.background.name().toStdString());
    CChatBoard board;
    board.cells[1 * CChatBoard::kRows + 2] = 1;  // column 1, row 2
    const QImage image = Render(board, 209, 316, c.background);
    const int x = board.gridLeft, y = board.gridTop;
    EXPECT_EQ(Px(image, x + 3, y + 3), Grey(c.clear));
    EXPECT_EQ(Px(image, x + 8 + 6, y + 16 + 6), Grey(c.set));
    EXPECT_EQ(Px(image, x + 8 + 7, y + 16 + 6), c.background == kGrey
                                                     ? Grey(192)
                                                     : Grey(0));  // gap
    EXPECT_EQ(Px(image, x - 3, y), Grey(c.ink));  // grid frame, left
    EXPECT_EQ(Px(image, 2, 100), Grey(c.ink));    // view frame, left
  }
}

TEST(ChatViewColours, SampledOnceFromTheFirstDrawing) {
  CChatBoard board;
  Render(board, 209, 316, kGrey);
  const QImage image = Render(board, 209, 316, QColor(0, 0, 0));
  EXPECT_EQ(Px(image, board.gridLeft, board.gridTop), Grey(172));
}

TEST(ChatViewLines, LinesLeaveOutTheirEndPoint) {
  CChatBoard board;
  const int w = 400, h = 500;
  const QImage image = Render(board, w, h, kGrey);
  const std::string ink = Grey(122), bg = Grey(192);
  // View frame top (5, 2) -> (W - 6, 2), open corners.
  EXPECT_EQ(Px(image, 5, 2), ink);
  EXPECT_EQ(Px(image, w - 7, 2), ink);
  EXPECT_EQ(Px(image, w - 6, 2), bg);
  EXPECT_EQ(Px(image, 4, 2), bg);
  // View frame bottom at H - 70, left at x = 2 down to H - 74.
  EXPECT_EQ(Px(image, 100, h - 70), ink);
  EXPECT_EQ(Px(image, 2, h - 74), ink);
  EXPECT_EQ(Px(image, 2, h - 73), bg);
  // Grid frame right: (x + 169, y) -> (x + 169, y + 231).
  const int x = board.gridLeft, y = board.gridTop;
  EXPECT_EQ(Px(image, x + 169, y + 230), ink);
  EXPECT_EQ(Px(image, x + 169, y + 231), bg);
  EXPECT_EQ(Px(image, x + 166, y - 3), ink);
  EXPECT_EQ(Px(image, x + 167, y - 3), bg);  // open corner
  // Separator (W - 15, H - 109) up to (W - 15, 3).
  EXPECT_EQ(Px(image, w - 15, h - 109), ink);
  EXPECT_EQ(Px(image, w - 15, 4), ink);
  EXPECT_EQ(Px(image, w - 15, 3), bg);
  // House roof, left slope (a + 2, b - 18) -> (a + 6, b - 22): a diagonal.
  const int a = w - 15, b = h - 84;
  EXPECT_EQ(Px(image, a + 2, b - 18), ink);
  EXPECT_EQ(Px(image, a + 5, b - 21), ink);
  EXPECT_EQ(Px(image, a + 6, b - 22), bg);
  EXPECT_EQ(Px(image, a + 4, b - 18), ink);  // eaves
  EXPECT_EQ(Px(image, a + 9, b - 18), bg);
  // Up chevron right stroke (a + 7, b + 2) -> (a + 11, b + 6).
  EXPECT_EQ(Px(image, a + 10, b + 5), ink);
  EXPECT_EQ(Px(image, a + 11, b + 6), bg);
}

TEST(ChatViewTranscript, NewestLinesShownWithTheirKindColour) {
  CChatBoard board;
  for (int i = 0; i < 40; ++i) {
    const LineKind kind = i == 5    ? LineKind::Bot
                          : i == 39 ? LineKind::Status
                                    : LineKind::User;
    board.AddLine(W("ЖЖЖЖЖЖЖЖ MMMMMMMM"), kind);
  }
  const QImage image = Render(board, 400, 500, kGrey);
  const QColor user(60, 60, 60), bot(30, 30, 30), status(0, 0, 0);
  // 35 lines fit: lines 5..39, line 5 in row 0 and line 39 at y = 411.
  EXPECT_EQ(RowTop(34) - 2, 411);
  EXPECT_TRUE(AreaHas(image, 5, 200, RowTop(0), RowBottom(0), bot));
  EXPECT_FALSE(AreaHas(image, 5, 200, RowTop(0), RowBottom(0), user));
  EXPECT_TRUE(AreaHas(image, 5, 200, RowTop(1), RowBottom(1), user));
  EXPECT_TRUE(AreaHas(image, 5, 200, RowTop(34), RowBottom(34), status));
  EXPECT_FALSE(AreaHas(image, 5, 200, RowTop(33), RowBottom(33), status));
  // Nothing of the text starts left of x = 5 or below the last row.
  EXPECT_FALSE(AreaHas(image, 3, 5, 3, 420, user));
  EXPECT_FALSE(AreaHas(image, 5, 380, 426, 427, user));
}

TEST(ChatViewTranscript, LongLineIsCutAtTheSideColumn) {
  CChatBoard board;
  board.AddLine(CString(200, 'M'), LineKind::Status);
  const int w = 300;
  const QImage image = Render(board, w, 400, kGrey);
  const QColor text(0, 0, 0);
  EXPECT_TRUE(AreaHas(image, w - 30, w - 16, RowTop(0), RowBottom(0), text));
  EXPECT_FALSE(AreaHas(image, w - 16, w, RowTop(0), RowBottom(0), text));
}

// Letters are spaced by whole pixels: a line drawn by the view is the same
// line drawn letter by letter, each at the sum of the (integer) advances of
// the letters before it. Fractional advances would shift letters by a pixel
// here and there ("Zur :", "В ведите").
TEST(ChatViewTranscript, LettersStandOnWholePixelsAsTheirAdvancesAddUp) {
  const char* const kLines[] = {
      "Zur: Введите свой вариант ответа на этот вопрос",
      "Http://www.example.org/vaz/ Вася: Как дела?",
  };
  for (const char* line : kLines) {
    SCOPED_TRACE(line);
    CChatBoard board;
    board.AddLine(W(line), LineKind::Bot);
    const int w = 450, h = 353;
    const QImage drawn = Render(board, w, h, kGrey);

    QImage spelled(w, h, QImage::Format_RGB32);
    spelled.fill(kGrey);
    {
      CChatBoard empty;
      QPainter painter(&spelled);
      QRect client(0, 0, w, h);
      DrawBoard(painter, empty, client, true, kGrey, kWebSite);
      const QFont font = CellHeightFont(13);
      const QFontMetrics metrics(font);
      painter.setFont(font);
      painter.setPen(QColor(30, 30, 30));
      int x = 5;
      for (const QChar letter : QString::fromUtf8(line)) {
        painter.drawText(QPoint(x, 3 + metrics.ascent()), QString(letter));
        x += metrics.horizontalAdvance(letter);
      }
    }
    int differing = 0;
    for (int y = 3; y < 15; ++y) {
      for (int x = 5; x < w - 16; ++x) {
        if (drawn.pixel(x, y) != spelled.pixel(x, y)) ++differing;
      }
    }
    EXPECT_EQ(differing, 0);
  }
}

TEST(ChatViewLink, EmptyLinkShowsTheWebSiteRunningUpTheColumn) {
  CChatBoard board;
  const int w = 300, h = 400;
  const QImage image = Render(board, w, h, kGrey);
  EXPECT_EQ(board.linkText, kWebSite);
  const QColor ink(122, 122, 122);
  // Written upwards from y = H - 109 in the column W - 14 .. W - 4.
  EXPECT_TRUE(AreaHas(image, w - 14, w - 3, h - 150, h - 110, ink));
  EXPECT_FALSE(AreaHas(image, w - 14, w - 3, h - 108, h - 107, ink));
  // A short address leaves the top of the column empty.
  EXPECT_FALSE(AreaHas(image, w - 14, w - 3, 3, 60, ink));
}

TEST(ChatViewLink, LongLinkIsCutAtTheTopEdge) {
  CChatBoard board;
  board.linkText = "http://www." + CString(80, 'w') + ".example.org/";
  const int w = 300, h = 400;
  const QImage image = Render(board, w, h, kGrey);
  const QColor ink(122, 122, 122);
  EXPECT_TRUE(AreaHas(image, w - 14, w - 3, 0, 4, ink));
}

}  // namespace
