#include <gtest/gtest.h>

#include <QApplication>

#include "ui/fonts.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // ctest lists the cases at build time, where there is no window system.
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  Q_INIT_RESOURCE(vaz);
  QApplication app(argc, argv);
  RegisterViewFont();
  return RUN_ALL_TESTS();
}
