#include <QApplication>
#include <QSessionManager>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "base/parallel.h"
#include "settings/paths.h"
#include "ui/app_setup.h"
#include "ui/desktop_links.h"
#include "ui/exit_signal_notifier.h"
#include "ui/main_dlg.h"

namespace {

// --help and --version answer as vaz-console's do, before any window;
// every other argument stays Qt's.
bool AnswerArgument(const std::string& argument) {
  if (argument == "--version") {
    std::printf("vaz %s\n", VAZ_VERSION);
    return true;
  }
  if (argument != "--help") return false;
  std::error_code unknown;  // then the configured prefix is still tried
  const std::filesystem::path program =
      std::filesystem::read_symlink("/proc/self/exe", unknown).parent_path();
  const QString page = FindHelpPage(QString::fromStdString(DataDir().string()),
                                    QString::fromStdString(program.string()));
  std::printf(
      "Использование: vaz [--help | --version]\n"
      "Окно собеседника Zur. Справка: %s\n",
      page.isEmpty() ? "не найдена" : page.toLocal8Bit().constData());
  return true;
}

// Whether Qt has a window system to open: a display named in the
// environment, or a platform chosen with QT_QPA_PLATFORM or -platform.
bool DisplayGiven(int argc, char* argv[]) {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-platform") == 0 ||
        std::strncmp(argv[i], "-platform=", 10) == 0) {
      return true;
    }
  }
  return false;
}

}  // namespace

int main(int argc, char* argv[]) {
  PadThreadHeaps();  // before any thread starts
  if (argc == 2 && AnswerArgument(argv[1])) return 0;
  // Qt would abort with its plugin text; a terminal user is told in one
  // line what to use instead.
  if (!DisplayGiven(argc, argv)) {
    std::fprintf(stderr,
                 "vaz: нет дисплея (не заданы DISPLAY и WAYLAND_DISPLAY); "
                 "в терминале работает vaz-console\n");
    return 1;
  }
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
  // Ctrl-C in the terminal it was started from, the terminal closed, the
  // system stopping it: the exit steps run all the same.
  ExitSignalNotifier exitSignals;
  QObject::connect(&exitSignals, &ExitSignalNotifier::exitSignal, &window,
                   &CMainDlg::OnExitSignal);
#ifndef QT_NO_SESSIONMANAGER
  QObject::connect(&app, &QGuiApplication::commitDataRequest, &window,
                   [&window](QSessionManager&) { window.OnSessionEnding(); });
#endif
  window.exec();  // runs the exit steps when the modal run ends
  window.logic.LeaveBrainAtExit();
  return 0;
}
