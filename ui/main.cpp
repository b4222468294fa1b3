// SPDX-License-Identifier: GPL-3.0-or-later
#include <getopt.h>

#include <QApplication>
#include <QSessionManager>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/parallel.h"
#include "settings/paths.h"
#include "ui/app_setup.h"
#include "ui/desktop_links.h"
#include "ui/exit_signal_notifier.h"
#include "ui/main_dlg.h"

namespace {

void PrintHelp() {
  std::error_code unknown;  // then the configured prefix is still tried
  const std::filesystem::path program =
      std::filesystem::read_symlink("/proc/self/exe", unknown).parent_path();
  const QString page = FindHelpPage(QString::fromStdString(DataDir().string()),
                                    QString::fromStdString(program.string()));
  std::printf(
      "Использование: vaz [-h | --help | --version] [параметры Qt]\n"
      "Окно собеседника Zur. Справка: %s\n",
      page.isEmpty() ? "не найдена" : page.toLocal8Bit().constData());
}

// Qt's own options, which QApplication takes out of the command line, and
// whether each takes a value.
bool IsQtOption(std::string_view arg, bool& takesValue) {
  static const struct {
    const char* name;
    bool value;
  } kQt[] = {
      {"platform", true},        {"platformpluginpath", true},
      {"platformtheme", true},   {"plugin", true},
      {"qwindowgeometry", true}, {"qwindowicon", true},
      {"qwindowtitle", true},    {"session", true},
      {"display", true},         {"geometry", true},
      {"style", true},           {"stylesheet", true},
      {"reverse", false},        {"widgetcount", false},
      {"nograb", false},         {"dograb", false},
      {"sync", false},
  };
  if (!arg.starts_with('-') || arg == "-" || arg == "--") return false;
  arg.remove_prefix(arg.starts_with("--") ? 2 : 1);
  const std::string_view name = arg.substr(0, arg.find('='));
  for (const auto& qt : kQt) {
    if (name == qt.name) {
      takesValue = qt.value && name.size() == arg.size();
      return true;
    }
  }
  return false;
}

// --help and --version answer as vaz-console's do, before any window; a
// Qt option stays Qt's; anything else is refused. 0 to start the window,
// else the exit status plus one.
int AnswerArguments(int argc, char* argv[]) {
  std::vector<char*> own = {argv[0]};
  for (int i = 1; i < argc; ++i) {
    bool takesValue = false;
    if (IsQtOption(argv[i], takesValue)) {
      if (takesValue) ++i;
      continue;
    }
    own.push_back(argv[i]);
  }
  own.push_back(nullptr);
  enum { kVersion = 1000 };
  static const option kOptions[] = {
      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, kVersion},
      {nullptr, 0, nullptr, 0},
  };
  const int count = static_cast<int>(own.size()) - 1;
  opterr = 0;
  optind = 1;
  for (int c;
       (c = getopt_long(count, own.data(), "h", kOptions, nullptr)) != -1;) {
    if (c == 'h') {
      PrintHelp();
      return 1;
    }
    if (c == kVersion) {
      std::printf("vaz %s\n", VAZ_VERSION);
      return 1;
    }
    std::fprintf(stderr,
                 "vaz: неизвестный параметр %s\nПодробнее: vaz --help\n",
                 own[static_cast<size_t>(optind - 1)]);
    return 3;
  }
  if (optind < count) {
    std::fprintf(stderr, "vaz: лишний аргумент %s\nПодробнее: vaz --help\n",
                 own[static_cast<size_t>(optind)]);
    return 3;
  }
  return 0;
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
  if (const int answered = AnswerArguments(argc, argv)) return answered - 1;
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
