// SPDX-License-Identifier: GPL-3.0-or-later
// Saves a screenshot of one X window as PNG, for the end-to-end test to
// leave behind: grab_window <window id> <out.png> [x y]. With x and y it
// also prints the colour of that pixel as #rrggbb; a negative coordinate
// counts from the right or bottom edge (-1 is the last pixel). Needs
// DISPLAY.
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 3 && argc != 5) {
    std::fprintf(stderr, "usage: grab_window <window id> <out.png> [x y]\n");
    return 2;
  }
  QGuiApplication app(argc, argv);
  const WId window = std::strtoull(argv[1], nullptr, 0);
  QScreen* screen = QGuiApplication::primaryScreen();
  const QPixmap shot = screen ? screen->grabWindow(window) : QPixmap();
  if (shot.isNull() || !shot.save(QString::fromLocal8Bit(argv[2]), "PNG")) {
    std::fprintf(stderr, "grab_window: no screenshot of window %s\n", argv[1]);
    return 1;
  }
  if (argc == 5) {
    const QImage image = shot.toImage();
    int x = std::atoi(argv[3]);
    int y = std::atoi(argv[4]);
    if (x < 0) x += image.width();
    if (y < 0) y += image.height();
    if (!image.valid(x, y)) {
      std::fprintf(stderr, "grab_window: no pixel %s %s\n", argv[3], argv[4]);
      return 1;
    }
    std::printf("%s\n", image.pixelColor(x, y).name().toLatin1().constData());
  }
  return 0;
}
