// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_UI_CHAT_VIEW_H_
#define VAZ_UI_CHAT_VIEW_H_

#include <QColor>
#include <QPoint>
#include <QRect>
#include <QWidget>

#include "base/cstring.h"
#include "engine/chat_board.h"

class QPainter;

// Draws the whole chat view for a client rectangle: picture grid, the newest
// transcript lines over it, the frames and the side column with its buttons
// and the vertical link. client is normalised in place (origin 0, at least
// 209 x 316). On the first drawing the board samples its colours from
// background. erase refills the background areas. An empty linkText becomes
// webSite. Records gridLeft, gridTop and hotRects for hit testing.
void DrawBoard(QPainter& painter, CChatBoard& board, QRect& client, bool erase,
               const QColor& background, const CString& webSite);

// The main window's client area below the menu bar. It paints the board
// (its autofilled background plays the dialog's own background, which the
// gaps between cells show) and reports pointer input over itself; the two
// text boxes are its children and handle their own. Mouse tracking is on so
// that moves with only Shift or Ctrl held arrive.
class ChatView : public QWidget {
  Q_OBJECT

 public:
  // board and webSite must outlive the view.
  ChatView(CChatBoard* board, const CString* webSite,
           QWidget* parent = nullptr);

 signals:
  void pointerPressed(QPoint position);
  void pointerDoubleClicked(QPoint position);
  void pointerRightDoubleClicked(QPoint position);
  // keysHeld: a mouse button, Shift or Ctrl is down.
  void pointerMoved(QPoint position, bool keysHeld);
  void resized(int width, int height);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  CChatBoard* board_;      // not owned
  const CString* webSite_;  // not owned
};

#endif  // VAZ_UI_CHAT_VIEW_H_
