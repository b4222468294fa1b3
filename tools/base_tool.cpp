// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/base_tool.h"

#include <getopt.h>

#include <exception>
#include <iostream>
#include <ostream>
#include <string_view>

#include "tools/base_command.h"
#include "tools/base_forget.h"
#include "tools/base_restore.h"

// The text is laid out as it is printed.
// clang-format off
const char kBaseToolUsage[] =
    "Использование: vaz-base КОМАНДА ...\n"
    "Работа с файлом базы знаний Zur. Вместо имени файла \"-\" - стандартный\n"
    "ввод (а для -o - стандартный вывод); \"--\" заканчивает параметры.\n"
    "\n"
    "  dump БАЗА [--format=tsv|jsonl] [--pictures] [--force]\n"
    "      все записи по порядку, в UTF-8, по строке на запись; поля: фраза,\n"
    "      исключения, контекст, рисунок, автор, ответы. В tsv обратная косая\n"
    "      черта, табуляция, перевод строки и прочие управляющие знаки\n"
    "      записаны как \\\\ \\t \\n \\r \\xHH. --pictures показывает рисунок\n"
    "      как 29 строк по 21 клетке (# закрашено). Базу, которую программа\n"
    "      записала бы иначе (см. check), dump выводит только с --force: build\n"
    "      из такого вывода даст другой файл.\n"
    "  build ВХОД -o БАЗА [--format=tsv|jsonl]\n"
    "      обратно: из вывода dump (без --pictures для tsv) та же база байт в\n"
    "      байт. Строку, которую нельзя записать так, чтобы она прочиталась\n"
    "      той же, build не принимает и называет строку и поле.\n"
    "  import ПАРЫ.tsv -o БАЗА [--user=ИМЯ] [--conversation]\n"
    "      строки \"вопрос<TAB>ответ\" в UTF-8 изучаются так, как их изучает\n"
    "      программа: каждая пара - как начало нового диалога (\":new\",\n"
    "      вопрос, \".\" и ответ в vaz-console), с --conversation - весь файл\n"
    "      как один разговор. Записи добавляются к БАЗЕ, если она есть.\n"
    "      Знаки вне кодировки Windows-1251 становятся \"?\". Автор - ИМЯ\n"
    "      (по умолчанию \"Незнамо кто\").\n"
    "  merge БАЗА ОБНОВЛЕНИЕ... [--profile=ПРОФИЛЬ] [--review]\n"
    "      слияние обновлений по правилам центра обмена; строки состояния в\n"
    "      стандартный поток ошибок; файлы обновлений остаются на месте.\n"
    "      Забытые фразы (БАЗА.refused) не возвращаются; --profile - фильтр\n"
    "      обновлений из раздела Filter профиля; --review показывает новые\n"
    "      записи по авторам и спрашивает, чьи принять.\n"
    "  refused БАЗА [--clear=ФРАЗА]\n"
    "      забытые фразы, которые слияние не возвращает; --clear снова\n"
    "      разрешает одну из них.\n"
    "  forget БАЗА --phrase=ФРАЗА [--answer=ОТВЕТ]\n"
    "      забыть записи с этой фразой или только этот ответ (запись без\n"
    "      ответов уходит); фраза, которой больше нет, становится забытой.\n"
    "  remove БАЗА --author=ИМЯ\n"
    "      удалить все записи этого автора; их фразы становятся забытыми.\n"
    "  stats БАЗА\n"
    "      записи, разные слова фраз, рисунки, авторы, ответы на запись,\n"
    "      размер файла.\n"
    "  why БАЗА ВВОД [--context=ФРАЗА]... [--depth=N] [--forms]\n"
    "      какие записи ответили бы и с каким счётом, победитель первым.\n"
    "      ВВОД берётся как есть, даже если начинается с \"-\".\n"
    "      --context - недавние фразы разговора, от старой к новой (до 10);\n"
    "      --depth - глубина контекста 0..10 (по умолчанию 2);\n"
    "      --forms - ещё и счёт по основам слов, которым отвечает пункт\n"
    "      \"Понимать формы слов\", когда без него ни одна запись не подходит.\n"
    "  check БАЗА\n"
    "      цел ли файл (код 0) или где он повреждён (код 1).\n"
    "  restore БАЗА [N]\n"
    "      вернуть резервную копию БАЗА.N (по умолчанию 1, самую новую) на\n"
    "      место БАЗЫ; нынешняя БАЗА становится копией БАЗА.1.\n"
    "\n"
    "  -h, --help, --version\n"
    "\n"
    "Коды выхода: 0 - готово, 1 - ошибка во входных данных, 2 - неверный\n"
    "вызов.\n";
// clang-format on

namespace {

// The commands. options: the long options the command takes, each between
// blanks. text: the operand taken as it stands even when it looks like an
// option (why's input, which may open with a dialogue dash), or -1.
struct Command {
  const char* name;
  // Both bounds are inclusive and do not count the command word itself. The run functions index
  // operands without a check of their own, so they rely on these being right.
  size_t minOperands;
  size_t maxOperands;
  // True when the call must give -o. RunBaseTool refuses it otherwise, which is why RunImport may
  // dereference call.output untested.
  bool output;
  // The blanks at both ends are part of the format: the lookup searches for the name with a blank
  // on either side, so the first and last names need them too.
  const char* options;
  int text;
  // Its result becomes the tool's exit status.
  int (*run)(BaseCall&);
};

// Stands for no practical limit, so that merge passes through the same operand count test as the
// other commands.
constexpr size_t kMany = 1000000;

// restore reads its own operands.
int RunRestore(BaseCall& call) {
  // RunBaseRestore expects the command word among its arguments. Putting it first also lets a base
  // that is itself named "restore" through as an operand.
  std::vector<std::string> args = {"restore"};
  args.insert(args.end(), call.operands.begin(), call.operands.end());
  return RunBaseRestore(args, call.out, call.err);
}

int RunRefused(BaseCall& call) {
  // An absent clear value is passed on as such and makes the command list the phrases instead of
  // removing one.
  return RefusedCommand(call.operands[0], call.clear, call.out, call.err);
}

int RunForget(BaseCall& call) {
  // The table can say which options are allowed, but apart from -o not which are required, so this
  // is tested here, before the dereference.
  if (!call.phrase) return call.Usage("forget: нужна --phrase ФРАЗА");
  return ForgetCommand(call.operands[0], *call.phrase, call.answer, call.out,
                       call.err);
}

int RunRemove(BaseCall& call) {
  if (!call.author) return call.Usage("remove: нужен --author ИМЯ");
  return RemoveCommand(call.operands[0], *call.author, call.out, call.err);
}

// A new command needs a row here, and its options need rows in kOptions under the same long names.
// -o is listed as "output", the name under which Parse records it. For why, text is 1: operand 0
// is the base and operand 1 the input taken as it stands.
const Command kCommands[] = {
    {"dump", 1, 1, false, " format pictures force ", -1, &RunDump},
    {"build", 1, 1, true, " format output ", -1, &RunBuild},
    {"import", 1, 1, true, " output user conversation ", -1, &RunImport},
    {"merge", 2, kMany, false, " profile review ", -1, &RunMerge},
    {"stats", 1, 1, false, " ", -1, &RunStats},
    {"why", 2, 2, false, " context depth forms ", 1, &RunWhy},
    {"check", 1, 1, false, " ", -1, &RunCheck},
    {"restore", 1, 2, false, " ", -1, &RunRestore},
    {"refused", 1, 1, false, " clear ", -1, &RunRefused},
    {"forget", 1, 1, false, " phrase answer ", -1, &RunForget},
    {"remove", 1, 1, false, " author ", -1, &RunRemove},
};

enum OptionCode {
  // The codes start above the range of a character, so they cannot collide with 'h' and 'o' or
  // with the '?' and ':' that getopt_long returns for errors.
  kFormat = 1000,
  kPictures,
  kForce,
  kUser,
  kDepth,
  kContext,
  kConversation,
  kForms,
  kPhrase,
  kAnswer,
  kAuthor,
  kClear,
  kProfile,
  kReview,
  kVersion,
};

// With a null flag pointer getopt_long returns the last field of the row it matched. The row of
// zeros ends the table and must stay last.
const option kOptions[] = {
    {"format", required_argument, nullptr, kFormat},
    {"pictures", no_argument, nullptr, kPictures},
    {"force", no_argument, nullptr, kForce},
    {"output", required_argument, nullptr, 'o'},
    {"user", required_argument, nullptr, kUser},
    {"depth", required_argument, nullptr, kDepth},
    {"context", required_argument, nullptr, kContext},
    {"conversation", no_argument, nullptr, kConversation},
    {"phrase", required_argument, nullptr, kPhrase},
    {"answer", required_argument, nullptr, kAnswer},
    {"author", required_argument, nullptr, kAuthor},
    {"clear", required_argument, nullptr, kClear},
    {"profile", required_argument, nullptr, kProfile},
    {"review", no_argument, nullptr, kReview},
    {"forms", no_argument, nullptr, kForms},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};

// Turns a code back into the full long name. getopt_long accepts unambiguous abbreviations, so
// --pic is recorded as "pictures" and the check against a command's options still works. The null
// test passes over the closing row.
const char* LongName(int code) {
  for (const option& o : kOptions) {
    if (o.name != nullptr && o.val == code) return o.name;
  }
  return "";
}

// An empty name matches no row. Parse counts on that, as it asks before the command word has been
// seen.
const Command* FindCommand(const std::string& name) {
  for (const Command& command : kCommands) {
    if (name == command.name) return &command;
  }
  return nullptr;
}

// With kBad the message has already been given through Usage, so the caller has just the status to
// return.
enum class Parsed { kRun, kHelp, kVersion, kBad };

// GNU conventions: options before, between and after the operands, a value
// after "=" or as the next argument, "--" ends the options, "-" is an
// operand.
Parsed Parse(const std::vector<std::string>& args, BaseCall& call) {
  std::vector<std::string> storage;
  storage.reserve(args.size() + 1);
  storage.emplace_back("vaz-base");
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // getopt_long takes writable strings, which the copies in storage provide. These pointers lead
  // into storage, so it must not change from here on.
  for (std::string& arg : storage) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(storage.size());

  bool help = false;
  bool optionsEnded = false;
  // The first operand becomes the command and later ones are appended. The new element is made
  // just when that branch is taken.
  auto take = [&](const char* operand) {
    (call.command.empty() ? call.command : call.operands.emplace_back()) =
        operand;
  };
  optind = 0;  // a fresh scan, for every call in the same process
  opterr = 0;
  for (;;) {
    // Zero asks getopt_long to start afresh, and it stays zero until the first call, when the
    // argument to look at is number 1.
    const int next = optind == 0 ? 1 : optind;
    if (next >= argc) break;
    const std::string_view arg = argv[static_cast<size_t>(next)];
    const Command* command = FindCommand(call.command);
    // True when the next operand is the one the command takes as it stands. In "why BASE -x
    // --forms" the command and BASE have been taken, so "-x" becomes the input; then there are two
    // operands and --forms is read as an option again.
    const bool textPlace =
        command != nullptr && command->text >= 0 &&
        call.operands.size() == static_cast<size_t>(command->text);
    if (optionsEnded || (textPlace && arg != "--")) {
      take(argv[static_cast<size_t>(next)]);
      // getopt_long has not seen this argument, so the position is moved past it by hand.
      optind = next + 1;
      continue;
    }
    // The "+" stops the scan at the first operand instead of reordering the arguments, so this
    // loop can judge each place in turn. The ":" after it makes a missing value come back as ':',
    // apart from an unknown option.
    const int c = getopt_long(argc, argv.data(), "+:ho:", kOptions, nullptr);
    if (c == -1) {
      // -1 has two causes, told apart by the position. "--" is consumed, so optind has moved on.
      // An operand is not: for "stats BASE" the first call leaves optind at 1, where "stats" is
      // taken and optind becomes 2.
      if (optind > next) {
        optionsEnded = true;  // "--"
      } else if (optind < argc) {
        take(argv[static_cast<size_t>(optind++)]);
      }
      continue;
    }
    switch (c) {
      case 'h':
        // Help is just noted and the scan goes on, so a bad option after -h is still an error.
        // --version, in contrast, ends the scan at once.
        help = true;
        break;
      case kVersion:
        return Parsed::kVersion;
      case kFormat:
        call.format = optarg;
        break;
      case 'o':
        call.output = optarg;
        break;
      case kUser:
        call.user = optarg;
        break;
      case kDepth:
        call.depth = optarg;
        break;
      case kContext:
        // Repeated contexts add up in the order given; the other options with a value keep the
        // last one.
        call.contexts.emplace_back(optarg);
        break;
      case kPictures:
        call.pictures = true;
        break;
      case kForce:
        call.force = true;
        break;
      case kConversation:
        call.conversation = true;
        break;
      case kPhrase:
        call.phrase = optarg;
        break;
      case kAnswer:
        call.answer = optarg;
        break;
      case kAuthor:
        call.author = optarg;
        break;
      case kClear:
        call.clear = optarg;
        break;
      case kProfile:
        call.profile = optarg;
        break;
      case kReview:
        call.review = true;
        break;
      case kForms:
        call.forms = true;
        break;
      case ':':
        // The option lacking its value was the last argument, and optind already stands past it.
        call.Usage(std::string("после ") +
                   argv[static_cast<size_t>(optind - 1)] + " нужно значение");
        return Parsed::kBad;
      default:
        call.Usage(std::string("неизвестный параметр ") +
                   argv[static_cast<size_t>(optind - 1)]);
        return Parsed::kBad;
    }
    // Names are collected here and checked after the scan, because options may come before the
    // command they belong to. Help is left out, since it is valid with any command.
    if (c != 'h') call.given.insert(c == 'o' ? "output" : LongName(c));
  }
  return help ? Parsed::kHelp : Parsed::kRun;
}

}  // namespace

// The checks build on each other: the command must be known before its row can judge the operand
// count, the options and the need for -o. Help and version are answered before them, so they work
// without a command.
int RunBaseTool(const std::vector<std::string>& args, std::istream& in,
                std::ostream& out, std::ostream& err) {
  BaseCall call(in, out, err);
  switch (Parse(args, call)) {
    case Parsed::kBad:
      return BaseCall::kBadUsage;
    case Parsed::kHelp:
      out << kBaseToolUsage;
      return BaseCall::kDone;
    case Parsed::kVersion:
      out << "vaz-base " << VAZ_VERSION << '\n';
      return BaseCall::kDone;
    case Parsed::kRun:
      break;
  }
  if (call.command.empty()) return call.Usage("не указана команда");
  const Command* command = FindCommand(call.command);
  if (command == nullptr)
    return call.Usage("неизвестная команда " + call.command);
  if (call.operands.size() < command->minOperands ||
      call.operands.size() > command->maxOperands) {
    return call.Usage(call.command + ": неверное число аргументов");
  }
  for (const std::string& option : call.given) {
    // A command without options has a single blank here, which no padded name can match, so "stats
    // BASE --forms" ends as a usage error.
    if (std::string_view(command->options).find(" " + option + " ") ==
        std::string_view::npos) {
      return call.Usage(call.command + ": --" + option + " здесь не нужен");
    }
  }
  if (command->output && !call.output) {
    return call.Usage(call.command + ": нужен -o БАЗА");
  }
  try {
    return command->run(call);
  } catch (const std::exception& e) {
    // A file that cannot be written: the old one is left whole.
    err << "vaz-base: " << e.what() << '\n';
    return BaseCall::kBadInput;
  }
}

// The same run on the process's own standard input; the other overload takes any stream, which the
// review of a merge then reads its replies from.
int RunBaseTool(const std::vector<std::string>& args, std::ostream& out,
                std::ostream& err) {
  return RunBaseTool(args, std::cin, out, err);
}
