// Saves a screenshot of one X window as PNG, for the end-to-end test to
// leave behind: grab_window <window id> <out.png>. Needs DISPLAY.
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: grab_window <window id> <out.png>\n");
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
  return 0;
}
