// SPDX-License-Identifier: GPL-3.0-or-later
// Build helper: writes the program icon at one of the desktop's icon sizes.
// Usage: vaz_icon_scale SOURCE.png SIZE OUTPUT.png

#include <QImage>
#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[]) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: vaz_icon_scale SOURCE.png SIZE OUTPUT.png\n");
    return 2;
  }
  const QImage source(QString::fromLocal8Bit(argv[1]));
  const int size = std::atoi(argv[2]);
  if (source.isNull() || size <= 0) {
    std::fprintf(stderr, "vaz_icon_scale: cannot read %s\n", argv[1]);
    return 1;
  }
  const QImage scaled =
      source.convertToFormat(QImage::Format_ARGB32)
          .scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  return scaled.save(QString::fromLocal8Bit(argv[3]), "PNG") ? 0 : 1;
}
