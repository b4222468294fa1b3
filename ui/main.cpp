#include <QApplication>
#include <cstdio>
#include <string>

#include "settings/paths.h"
#include "ui/app_setup.h"
#include "ui/main_dlg.h"

int main(int argc, char* argv[]) {
  // The resources sit in a static library, so they are pulled in by name.
  Q_INIT_RESOURCE(vaz);
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("vaz"));
  // The data folder is the working directory: relative base, chat log and
  // exchange files live there.
  std::string error;
  if (!EnterDataDir(&error)) {
    std::fprintf(stderr, "vaz: %s\n", error.c_str());
    return 1;
  }
  SetUpApplication();

  CMainDlg window;
  window.exec();  // runs the exit steps when the modal run ends
  return 0;
}
