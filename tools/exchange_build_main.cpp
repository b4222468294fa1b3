// vaz-exchange-build: the exchange server's update bases from its uploads.

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

#include "base/parallel.h"
#include "tools/exchange_build.h"

namespace {

constexpr char kUsage[] =
    "Использование: vaz-exchange-build [ПАРАМЕТРЫ] ПАПКА\n"
    "Собирает обновления центра обмена: из выгрузок пользователей в\n"
    "ПАПКА/Upload (имена вида ИМЯ_ддммггЧЧММСС.rb) - ПАПКА/Download/daily.rb\n"
    "(выгрузки за последние сутки), weekly.rb (за 7 дней) и cumulative.rb\n"
    "(все). Фраза входит в обновление с первой выгрузкой, в которой она\n"
    "встретилась; у авторов снимается отметка своей записи. Повреждённые и\n"
    "чужие файлы переносятся в ПАПКА/Rejected. Файлы Download заменяются\n"
    "целиком; повторный запуск без новых выгрузок ничего не меняет.\n"
    "\n"
    "  --upload ПАПКА     папка выгрузок вместо ПАПКА/Upload\n"
    "  --download ПАПКА   папка обновлений вместо ПАПКА/Download\n"
    "  --rejected ПАПКА   куда откладывать плохие файлы вместо ПАПКА/Rejected\n"
    "  --settle СЕКУНДЫ   файл, изменённый позже, считается ещё не принятым\n"
    "                     и ждёт следующего запуска (по умолчанию 60)\n"
    "  --help, --version\n"
    "\n"
    "Коды выхода: 0 - готово, 1 - папку или файл не удалось прочитать или\n"
    "записать, 2 - неверный вызов.\n";

int Usage(const std::string& what) {
  std::cerr << "vaz-exchange-build: " << what << "\n"
            << "Подробнее: vaz-exchange-build --help\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  PadThreadHeaps();  // before any thread starts
  namespace fs = std::filesystem;
  std::optional<fs::path> folder;
  std::optional<fs::path> upload;
  std::optional<fs::path> download;
  std::optional<fs::path> rejected;
  ExchangeBuildOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&](std::optional<fs::path>& into) {
      if (i + 1 >= argc) return false;
      into = argv[++i];
      return true;
    };
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return 0;
    }
    if (arg == "--version") {
      std::cout << "vaz-exchange-build " << VAZ_VERSION << '\n';
      return 0;
    }
    if (arg == "--upload" || arg == "--download" || arg == "--rejected") {
      std::optional<fs::path>& into = arg == "--upload"     ? upload
                                      : arg == "--download" ? download
                                                            : rejected;
      if (!value(into)) return Usage("после " + arg + " нужна папка");
    } else if (arg == "--settle") {
      char* end = nullptr;
      const long seconds =
          i + 1 < argc ? std::strtol(argv[i + 1], &end, 10) : -1;
      if (i + 1 >= argc || *argv[i + 1] == '\0' || *end != '\0' ||
          seconds < 0 || seconds > 86400) {
        return Usage("--settle: число секунд от 0 до 86400");
      }
      options.settleSeconds = static_cast<int>(seconds);
      ++i;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return Usage("неизвестный параметр " + arg);
    } else if (folder) {
      return Usage("лишний аргумент " + arg);
    } else {
      folder = arg;
    }
  }
  if (!folder && !(upload && download && rejected)) {
    return Usage("не указана папка");
  }
  options.upload = upload ? *upload : *folder / "Upload";
  options.download = download ? *download : *folder / "Download";
  options.rejected = rejected ? *rejected : *folder / "Rejected";
  options.now = std::time(nullptr);
  return BuildExchange(options, std::cout);
}
