// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/chat_view.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cstdlib>

#include "ui/fonts.h"
#include "ui/qt_text.h"

namespace {

constexpr int kTranscriptCellHeight = 13;
constexpr int kLinkCellHeight = 12;
constexpr int kLinePitch = 12;

QColor ToQColor(RgbColor c) { return QColor(c.r, c.g, c.b); }

void Fill(QPainter& p, int left, int top, int right, int bottom,
          const QColor& color) {
  if (right > left && bottom > top) {
    p.fillRect(QRect(left, top, right - left, bottom - top), color);
  }
}

// A 1-pixel line from (x0, y0) up to, but not including, (x1, y1). Plotted
// pixel by pixel rather than with QPainter::drawLine, which would include
// the end point and may pick different pixels on a diagonal.
void Line(QPainter& p, int x0, int y0, int x1, int y1, const QColor& color) {
  const int dx = x1 - x0;
  const int dy = y1 - y0;
  const int steps = std::max(std::abs(dx), std::abs(dy));
  if (dx == 0 || dy == 0) {
    const int left = std::min(x0, x0 + dx - (dx > 0 ? 1 : dx < 0 ? -1 : 0));
    const int top = std::min(y0, y0 + dy - (dy > 0 ? 1 : dy < 0 ? -1 : 0));
    if (steps > 0) {
      p.fillRect(QRect(left, top, dx == 0 ? 1 : steps, dy == 0 ? 1 : steps),
                 color);
    }
    return;
  }
  for (int i = 0; i < steps; ++i) {
    // Rounded to the nearest pixel; exact for the 45-degree strokes here.
    const int x = x0 + (2 * i * dx + (dx > 0 ? steps : -steps)) / (2 * steps);
    const int y = y0 + (2 * i * dy + (dy > 0 ? steps : -steps)) / (2 * steps);
    p.fillRect(QRect(x, y, 1, 1), color);
  }
}

// The cells cover x .. x + 167 and y .. y + 231; the frame stands two clear
// pixels outside them, with open corners.
void DrawGridFrame(QPainter& p, int x, int y, const QColor& ink) {
  Line(p, x, y - 3, x + 167, y - 3, ink);
  Line(p, x + 169, y, x + 169, y + 231, ink);
  Line(p, x, y + 233, x + 167, y + 233, ink);
  Line(p, x - 3, y, x - 3, y + 231, ink);
}

// The button block of the side column: house, at-sign box and the two
// chevrons, drawn from (a, b) = (W - 15, H - 84).
void DrawSideGlyphs(QPainter& p, int a, int b, const QColor& ink) {
  struct Stroke {
    int x0, y0, x1, y1;
  };
  static constexpr Stroke kStrokes[] = {
      {0, -23, 11, -23}, {0, -21, 0, -13}, {0, -12, 11, -12},
      {0, -10, 0, -1},   {0, 0, 11, 0},    {0, 2, 0, 13},
      {2, 7, 11, 7},     {2, -18, 6, -22}, {7, -21, 11, -17},
      {4, -18, 9, -18},  {3, -17, 3, -13}, {9, -17, 9, -13},
      {5, -14, 8, -14},  {2, 5, 6, 1},     {7, 2, 11, 6},
      {2, 9, 6, 13},     {7, 12, 11, 8},
  };
  for (const Stroke& s : kStrokes) {
    Line(p, a + s.x0, b + s.y0, a + s.x1, b + s.y1, ink);
  }
}

void DrawViewFrame(QPainter& p, int w, int h, const QColor& ink) {
  Line(p, 5, 2, w - 6, 2, ink);
  Line(p, 2, 5, 2, h - 73, ink);
  Line(p, w - 3, 5, w - 3, h - 73, ink);
  Line(p, 5, h - 70, w - 6, h - 70, ink);
}

}  // namespace

void DrawBoard(QPainter& painter, CChatBoard& board, QRect& client, bool erase,
               const QColor& background, const CString& webSite) {
  if (board.colorsPending != 0) {
    board.SampleColors({static_cast<uint8_t>(background.red()),
                        static_cast<uint8_t>(background.green()),
                        static_cast<uint8_t>(background.blue())});
    board.colorsPending = 0;
  }
  int w = client.right() + 1;
  int h = client.bottom() + 1;
  board.LayoutView(w, h);
  client = QRect(0, 0, w, h);

  const QColor base = ToQColor(board.baseColor);
  const QColor ink = ToQColor(board.inkColor);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, false);

  if (erase) {
    Fill(painter, 3, 3, w - 3, h - 73, base);
    Fill(painter, 2, h - 36, w - 2, h - 32, base);
    Fill(painter, 2, h - 2, w - 2, h, base);
  }

  DrawGridFrame(painter, board.gridLeft, board.gridTop, ink);
  const QColor on = ToQColor(board.cellOnColor);
  const QColor off = ToQColor(board.cellOffColor);
  for (int c = 0; c < CChatBoard::kColumns; ++c) {
    for (int r = 0; r < CChatBoard::kRows; ++r) {
      const bool set = board.cells[c * CChatBoard::kRows + r] != 0;
      painter.fillRect(QRect(board.gridLeft + CChatBoard::kCellPitch * c,
                             board.gridTop + CChatBoard::kCellPitch * r,
                             CChatBoard::kCellSize, CChatBoard::kCellSize),
                       set ? on : off);
    }
  }

  const QFont textFont = CellHeightFont(kTranscriptCellHeight);
  painter.setFont(textFont);
  const int ascent = QFontMetrics(textFont).ascent();
  const int visible = CChatBoard::VisibleLineCount(h);
  const int first = board.FirstVisibleLine(h);
  for (int i = 0; i < visible && first + i < board.lineCount; ++i) {
    const CTranscriptLine& line = board.lines[first + i];
    painter.setPen(ToQColor(board.kindColors[static_cast<int>(line.kind)]));
    painter.drawText(QPoint(5, 3 + kLinePitch * i + ascent),
                     ToQString(line.text));
  }

  if (erase) {
    // Cuts off transcript lines that run into the side column.
    Fill(painter, w - 16, 2, w, h - 66, base);
    Fill(painter, 2, h - 73, w - 2, h - 66, base);
    Fill(painter, w - 6, 0, w - 1, 5, base);
  }

  DrawViewFrame(painter, w, h, ink);
  DrawSideGlyphs(painter, w - 15, h - 84, ink);
  Line(painter, w - 15, h - 109, w - 15, 3, ink);
  painter.setPen(ink);
  painter.drawText(QPoint(w - 13, h - 97 + ascent), QStringLiteral("@"));

  // The link reads from bottom to top with the glyph tops facing left, so
  // its cell fills the column from x = W - 15 to W - 3; a long link runs
  // off the top of the view.
  if (board.linkText.empty()) board.linkText = webSite;
  const QFont linkFont = CellHeightFont(kLinkCellHeight);
  painter.setFont(linkFont);
  painter.translate(w - 15, h - 109);
  painter.rotate(-90);
  painter.drawText(QPoint(0, QFontMetrics(linkFont).ascent()),
                   ToQString(board.linkText));
  painter.restore();
}

ChatView::ChatView(CChatBoard* board, const CString* webSite, QWidget* parent)
    : QWidget(parent), board_(board), webSite_(webSite) {
  setAutoFillBackground(true);
  setMouseTracking(true);
}

void ChatView::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  QRect client = rect();
  DrawBoard(painter, *board_, client, true, palette().color(QPalette::Window),
            *webSite_);
}

void ChatView::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    emit pointerPressed(event->position().toPoint());
  }
  QWidget::mousePressEvent(event);
}

void ChatView::mouseDoubleClickEvent(QMouseEvent* event) {
  // Qt's default would turn the double click into a second press; the first
  // press has already been reported, so the double click is its own event.
  if (event->button() == Qt::LeftButton) {
    emit pointerDoubleClicked(event->position().toPoint());
  } else if (event->button() == Qt::RightButton) {
    emit pointerRightDoubleClicked(event->position().toPoint());
  }
  event->accept();
}

void ChatView::mouseMoveEvent(QMouseEvent* event) {
  const bool keysHeld =
      event->buttons() != Qt::NoButton ||
      (event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier)) != 0;
  emit pointerMoved(event->position().toPoint(), keysHeld);
  QWidget::mouseMoveEvent(event);
}

void ChatView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  emit resized(width(), height());
}
