// SPDX-License-Identifier: GPL-3.0-or-later
// vaz-exchange-build: the exchange server's update bases from its uploads.

#include <getopt.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

#include "base/file_error.h"
#include "base/parallel.h"
#include "tools/exchange_build.h"

namespace {

namespace fs = std::filesystem;

// The text is laid out as it is printed.
// clang-format off
constexpr char kUsage[] =
    "Использование: vaz-exchange-build [ПАРАМЕТРЫ] [--] ПАПКА\n"
    "Собирает обновления центра обмена: из выгрузок пользователей в\n"
    "ПАПКА/Upload (имена вида ИМЯ_ддммггЧЧММСС.rb) - ПАПКА/Download/daily.rb\n"
    "(выгрузки за последние сутки), weekly.rb (за 7 дней) и cumulative.rb\n"
    "(все). Фраза входит в обновление с первой выгрузкой, в которой она\n"
    "встретилась; у авторов снимается отметка своей записи. Повреждённые и\n"
    "чужие файлы, слишком большие файлы, ссылки и папки переносятся в\n"
    "ПАПКА/Rejected. Файлы Download заменяются целиком; повторный запуск без\n"
    "новых выгрузок ничего не меняет. Обновление без записей не публикуется:\n"
    "прежний файл остаётся, нового не появляется.\n"
    "\n"
    "  --upload=ПАПКА     папка выгрузок вместо ПАПКА/Upload\n"
    "  --download=ПАПКА   папка обновлений вместо ПАПКА/Download\n"
    "  --rejected=ПАПКА   куда откладывать плохие файлы вместо ПАПКА/Rejected\n"
    "  --settle=СЕКУНДЫ   файл, изменённый позже, считается ещё не принятым\n"
    "                     и ждёт следующего запуска (по умолчанию 60)\n"
    "  --max-size=РАЗМЕР  выгрузка больше этого откладывается непрочитанной\n"
    "                     (по умолчанию 256M; суффиксы K, M, G)\n"
    "  --memory=РАЗМЕР    сколько памяти могут занять собираемые обновления;\n"
    "                     выгрузка сверх этого откладывается (по умолчанию 1G)\n"
    "  --as-owner         запущенная от root, сборка сначала становится\n"
    "                     владельцем ПАПКИ и работает от его имени\n"
    "  --allow-root       работать от root (без этого root отказывает)\n"
    "  -h, --help, --version\n"
    "\n"
    "Коды выхода: 0 - готово, 1 - папку или файл не удалось прочитать или\n"
    "записать, выгрузку не удалось отложить или на месте своего файла или\n"
    "папки стоит ссылка, 2 - неверный вызов.\n";
// clang-format on

constexpr char kProgram[] = "vaz-exchange-build: ";

// Returns the bad-usage status itself, so that callers can report and leave in one statement.
int Usage(const std::string& what) {
  std::cerr << kProgram << what << "\n"
            << "Подробнее: vaz-exchange-build --help\n";
  return 2;
}

// "256M" and the like: bytes, with K, M or G as powers of 1024.
std::optional<uint64_t> ParseSize(const std::string& text) {
  // strtoull would skip leading blanks and accept a sign, turning "-1" into a huge number;
  // requiring a digit first rules both out.
  if (text.empty() || text[0] < '0' || text[0] > '9') return std::nullopt;
  errno = 0;
  char* end = nullptr;
  const unsigned long long number = std::strtoull(text.c_str(), &end, 10);
  // Set when the number itself does not fit, as strtoull then returns its maximum.
  if (errno != 0) return std::nullopt;
  // Everything after the digits counts as the suffix, so "256MB" is refused and a bare number
  // means bytes.
  const std::string suffix = end;
  int shift = 0;
  if (suffix == "K" || suffix == "k") {
    shift = 10;
  } else if (suffix == "M" || suffix == "m") {
    shift = 20;
  } else if (suffix == "G" || suffix == "g") {
    shift = 30;
  } else if (!suffix.empty()) {
    return std::nullopt;
  }
  // Comparing with the shifted-down maximum finds an overflow before it happens: with G the
  // largest number is 17179869183, as one more would be 2^64 bytes. Zero is refused as well.
  if (number == 0 || number > (UINT64_MAX >> shift)) return std::nullopt;
  return static_cast<uint64_t>(number) << shift;
}

// Root takes on the identity of the folder's owner before anything in the
// folder is opened, so that the files it makes are the owner's and a link
// planted there gains nothing. 0 to go on, else the exit status.
int DropRoot(const fs::path& folder, bool asOwner, bool allowRoot) {
  // Without root rights there is no identity to change, so --as-owner has no effect and the build
  // goes on as the current user.
  if (::geteuid() != 0) return 0;
  // Root has to choose: --as-owner leads to the change of identity below, --allow-root alone keeps
  // root, and neither is a usage error.
  if (!asOwner) {
    if (allowRoot) return 0;
    return Usage(
        "не работает от root: укажите --as-owner (работать от имени "
        "владельца папки) или запустите от имени владельца; --allow-root - "
        "работать от root всё же");
  }
  struct stat info {};
  // stat follows a link, so the owner is that of the folder finally reached. When the three folder
  // options replace the operand, folder is still its default "." and the current directory's owner
  // counts.
  if (::stat(folder.c_str(), &info) != 0) {
    std::cerr << kProgram << "Нет папки " << folder.string() << ": "
              << ErrnoText(errno) << '\n';
    return 1;
  }
  // Becoming the owner would leave the process root here, so this needs --allow-root just as
  // running without --as-owner does.
  if (info.st_uid == 0) {
    if (allowRoot) return 0;
    return Usage("папка " + folder.string() +
                 " принадлежит root: --as-owner работает от имени "
                 "владельца, а root без --allow-root не работает");
  }
  // The owner's own groups where the system knows the owner, so that a
  // folder shared through a group stays writable; none otherwise.
  const passwd* owner = ::getpwuid(info.st_uid);
  const int groups = owner != nullptr
                         ? ::initgroups(owner->pw_name, info.st_gid)
                         : ::setgroups(0, nullptr);
  // The order matters: groups, then group id, then user id, because setuid gives up the privilege
  // the other two calls need. Called by root it replaces the real, effective and saved ids, so the
  // process cannot switch back. A failure at any step ends the program rather than letting it run
  // with a half-changed identity.
  if (groups != 0 || ::setgid(info.st_gid) != 0 || ::setuid(info.st_uid) != 0) {
    std::cerr << kProgram << "не удалось стать владельцем папки "
              << folder.string() << ": " << ErrnoText(errno) << '\n';
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  PadThreadHeaps();  // before any thread starts
  // The values start above the range of a char, so they cannot collide with 'h', ':' or '?' from
  // getopt_long.
  enum Option {
    kUpload = 1000,
    kDownload,
    kRejected,
    kSettle,
    kMaxSize,
    kMemory,
    kAsOwner,
    kAllowRoot,
    kVersion,
  };
  static const option kOptions[] = {
      {"upload", required_argument, nullptr, kUpload},
      {"download", required_argument, nullptr, kDownload},
      {"rejected", required_argument, nullptr, kRejected},
      {"settle", required_argument, nullptr, kSettle},
      {"max-size", required_argument, nullptr, kMaxSize},
      {"memory", required_argument, nullptr, kMemory},
      {"as-owner", no_argument, nullptr, kAsOwner},
      {"allow-root", no_argument, nullptr, kAllowRoot},
      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, kVersion},
      {nullptr, 0, nullptr, 0},
  };
  ExchangeBuildOptions options;
  // Kept apart from the defaults in options to tell whether each was given: the folder operand may
  // be left out only when all three are.
  std::optional<fs::path> upload, download, rejected;
  bool asOwner = false;
  bool allowRoot = false;
  // Silences getopt's own messages in favour of the Russian ones below. The leading ':' in the
  // option string makes a missing value come back as ':' instead of '?', so the two errors can be
  // told apart.
  opterr = 0;
  for (int c; (c = getopt_long(argc, argv, ":h", kOptions, nullptr)) != -1;) {
    switch (c) {
      case 'h':
        std::cout << kUsage;
        return 0;
      case kVersion:
        std::cout << "vaz-exchange-build " << VAZ_VERSION << '\n';
        return 0;
      case kUpload:
        upload = optarg;
        break;
      case kDownload:
        download = optarg;
        break;
      case kRejected:
        rejected = optarg;
        break;
      case kSettle: {
        char* end = nullptr;
        errno = 0;
        const long seconds = std::strtol(optarg, &end, 10);
        // Digits followed by anything else, an empty value and an overflow are all refused. The
        // upper limit of one day also makes the narrowing to int harmless.
        if (*optarg == '\0' || *end != '\0' || errno != 0 || seconds < 0 ||
            seconds > 86400) {
          return Usage("--settle: число секунд от 0 до 86400");
        }
        options.settleSeconds = static_cast<int>(seconds);
        break;
      }
      case kMaxSize:
      case kMemory: {
        // Both size options share the parsing; c still tells which one was given, for the message
        // and for the field to set.
        const auto size = ParseSize(optarg);
        if (!size) {
          return Usage(std::string(c == kMaxSize ? "--max-size" : "--memory") +
                       ": размер в байтах, можно с K, M или G, а не " + optarg);
        }
        (c == kMaxSize ? options.maxUploadBytes : options.memoryBytes) = *size;
        break;
      }
      case kAsOwner:
        asOwner = true;
        break;
      case kAllowRoot:
        allowRoot = true;
        break;
      case ':':
        return Usage(std::string("после ") + argv[optind - 1] +
                     " нужно значение");
      default:
        return Usage(std::string("неизвестный параметр ") + argv[optind - 1]);
    }
  }
  // getopt_long has moved the operands behind the options, so they start at optind and a second
  // one is the first too many.
  if (argc - optind > 1)
    return Usage(std::string("лишний аргумент ") + argv[optind + 1]);
  if (argc - optind == 1) {
    options.folder = argv[optind];
  } else if (!(upload && download && rejected)) {
    return Usage("не указана папка");
  }
  // Only given folders replace the defaults. A relative one is resolved against the account folder
  // by the build, not against the current directory.
  if (upload) options.upload = *upload;
  if (download) options.download = *download;
  if (rejected) options.rejected = *rejected;
  // Has to come before BuildExchange, which opens and creates files under whatever identity the
  // process has by then. Status 0 means go on.
  if (const int status = DropRoot(options.folder, asOwner, allowRoot)) {
    return status;
  }
  // Read once, so that the whole build measures every upload's age from the same moment.
  options.now = std::time(nullptr);
  return BuildExchange(options, std::cout, std::cerr);
}
