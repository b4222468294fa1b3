// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QApplication>

#include "ui/app_setup.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // ctest lists the cases at build time, where there is no window system.
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  Q_INIT_RESOURCE(vaz);
  QApplication app(argc, argv);
  // As the program sets itself up, so the window is tested as it runs.
  SetUpApplication();
  return RUN_ALL_TESTS();
}
