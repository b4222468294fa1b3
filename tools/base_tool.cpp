#include "tools/base_tool.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <map>
#include <new>
#include <optional>
#include <set>
#include <sstream>
#include <string_view>

#include "base/codepage.h"
#include "base/file_error.h"
#include "base/machine_memory.h"
#include "base/file_io.h"
#include "engine/brain.h"
#include "storage/base_format.h"
#include "storage/brain_file.h"
#include "storage/load_limit.h"
#include "storage/picture_index.h"
#include "storage/status_log.h"
#include "storage/update_merge.h"
#include "tools/base_check.h"
#include "tools/base_forget.h"
#include "tools/base_restore.h"
#include "tools/merge_vetter.h"
#include "tools/record_text.h"
#include "tools/teacher.h"

const char kBaseToolUsage[] =
    "Использование: vaz-base КОМАНДА ...\n"
    "Работа с файлом базы знаний Zur.\n"
    "\n"
    "  dump БАЗА [--format tsv|jsonl] [--pictures]\n"
    "      все записи по порядку, в UTF-8, по строке на запись; поля: фраза,\n"
    "      исключения, контекст, рисунок, автор, ответы. В tsv обратная косая\n"
    "      черта, табуляция, перевод строки и прочие управляющие знаки\n"
    "      записаны как \\\\ \\t \\n \\r \\xHH. --pictures показывает рисунок\n"
    "      как 29 строк по 21 клетке (# закрашено).\n"
    "  build ВХОД -o БАЗА [--format tsv|jsonl]\n"
    "      обратно: из вывода dump (без --pictures для tsv) та же база байт в\n"
    "      байт. ВХОД \"-\" - стандартный ввод.\n"
    "  import ПАРЫ.tsv -o БАЗА [--user ИМЯ]\n"
    "      строки \"вопрос<TAB>ответ\" в UTF-8 изучаются так, как их изучает\n"
    "      программа; записи добавляются к БАЗЕ, если она есть. Автор - ИМЯ\n"
    "      (по умолчанию \"Незнамо кто\").\n"
    "  merge БАЗА ОБНОВЛЕНИЕ... [--profile ПРОФИЛЬ] [--review]\n"
    "      слияние обновлений по правилам центра обмена; строки состояния в\n"
    "      стандартный поток ошибок; файлы обновлений остаются на месте.\n"
    "      Забытые фразы (БАЗА.refused) не возвращаются; --profile - фильтр\n"
    "      обновлений из раздела Filter профиля; --review показывает новые\n"
    "      записи по авторам и спрашивает, чьи принять.\n"
    "  refused БАЗА [--clear ФРАЗА]\n"
    "      забытые фразы, которые слияние не возвращает; --clear снова\n"
    "      разрешает одну из них.\n"
    "  forget БАЗА --phrase ФРАЗА [--answer ОТВЕТ]\n"
    "      забыть записи с этой фразой или только этот ответ (запись без\n"
    "      ответов уходит); фраза, которой больше нет, становится забытой.\n"
    "  remove БАЗА --author ИМЯ\n"
    "      удалить все записи этого автора; их фразы становятся забытыми.\n"
    "  stats БАЗА\n"
    "      записи, разные слова фраз, рисунки, авторы, ответы на запись,\n"
    "      размер файла.\n"
    "  why БАЗА \"ввод\" [--context \"фраза\"]... [--depth N] [--forms]\n"
    "      какие записи ответили бы и с каким счётом, победитель первым.\n"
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
    "Коды выхода: 0 - готово, 1 - ошибка во входных данных, 2 - неверный\n"
    "вызов.\n";

namespace {

namespace fs = std::filesystem;

constexpr char kProgram[] = "vaz-base: ";
constexpr int kDone = 0;
constexpr int kBadInput = 1;
constexpr int kBadUsage = 2;

struct Arguments {
  std::string command;
  std::vector<std::string> operands;
  std::optional<std::string> format;
  std::optional<std::string> output;
  std::optional<std::string> user;
  std::optional<std::string> depth;
  std::vector<std::string> contexts;
  std::optional<std::string> phrase;
  std::optional<std::string> answer;
  std::optional<std::string> author;
  std::optional<std::string> clear;
  std::optional<std::string> profile;
  bool review = false;
  bool pictures = false;
  bool forms = false;
  bool help = false;
};

class Tool {
 public:
  Tool(std::istream& in, std::ostream& out, std::ostream& err)
      : in_(in), out_(out), err_(err) {}

  int Run(const std::vector<std::string>& args);

 private:
  int Usage(const std::string& what) {
    err_ << kProgram << what << "\n"
         << "Подробнее: vaz-base --help\n";
    return kBadUsage;
  }
  int Bad(const std::string& file, const std::string& what) {
    err_ << kProgram << file << ": " << what << '\n';
    return kBadInput;
  }

  bool Parse(const std::vector<std::string>& args, Arguments& parsed);
  bool Format(RecordFormat& format);
  // The bytes of a file named on the command line ("-" is standard input
  // where allowed).
  bool ReadInput(const std::string& name, bool allowStdin, std::string& bytes);
  bool ReadBase(const std::string& name, std::string& content,
                std::vector<CPhraseRecord>& records);
  // A file name in the code page the libraries take.
  bool BaseName(const std::string& name, CString& fileName);
  // The folder a new base goes into, made when it is not there yet: the
  // program's data folder, say, before the program first ran.
  bool MakeFolderOf(const std::string& name);

  int Dump();
  int Build();
  int Import();
  int Merge();
  int Stats();
  int Why();
  // The records that score, best first as the search takes them, with
  // their scores; false when none does.
  bool PrintScores(const CBrain& brain, const std::vector<int>& scores);
  int Check();
  int Refused() { return RefusedCommand(a_.operands[0], a_.clear, out_, err_); }
  int Forget();
  int Remove();

  std::istream& in_;
  std::ostream& out_;
  std::ostream& err_;
  Arguments a_;
};

bool Tool::Parse(const std::vector<std::string>& args, Arguments& parsed) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    auto value = [&](std::optional<std::string>& into) {
      if (i + 1 >= args.size()) {
        Usage("после " + arg + " нужно значение");
        return false;
      }
      into = args[++i];
      return true;
    };
    if (arg == "--help" || arg == "-h") {
      parsed.help = true;
    } else if (arg == "--format") {
      if (!value(parsed.format)) return false;
    } else if (arg == "-o" || arg == "--output") {
      if (!value(parsed.output)) return false;
    } else if (arg == "--user") {
      if (!value(parsed.user)) return false;
    } else if (arg == "--depth") {
      if (!value(parsed.depth)) return false;
    } else if (arg == "--context") {
      std::optional<std::string> context;
      if (!value(context)) return false;
      parsed.contexts.push_back(*context);
    } else if (arg == "--phrase") {
      if (!value(parsed.phrase)) return false;
    } else if (arg == "--answer") {
      if (!value(parsed.answer)) return false;
    } else if (arg == "--author") {
      if (!value(parsed.author)) return false;
    } else if (arg == "--clear") {
      if (!value(parsed.clear)) return false;
    } else if (arg == "--profile") {
      if (!value(parsed.profile)) return false;
    } else if (arg == "--review") {
      parsed.review = true;
    } else if (arg == "--pictures") {
      parsed.pictures = true;
    } else if (arg == "--forms") {
      parsed.forms = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      Usage("неизвестный параметр " + arg);
      return false;
    } else if (parsed.command.empty()) {
      parsed.command = arg;
    } else {
      parsed.operands.push_back(arg);
    }
  }
  return true;
}

int Tool::Run(const std::vector<std::string>& args) {
  if (!Parse(args, a_)) return kBadUsage;
  if (a_.help) {
    out_ << kBaseToolUsage;
    return kDone;
  }
  if (a_.command.empty()) return Usage("не указана команда");

  struct Command {
    const char* name;
    size_t minOperands;
    size_t maxOperands;
    bool output;
    int (Tool::*run)();
  };
  static const Command kCommands[] = {
      {"dump", 1, 1, false, &Tool::Dump},
      {"build", 1, 1, true, &Tool::Build},
      {"import", 1, 1, true, &Tool::Import},
      {"merge", 2, 1000000, false, &Tool::Merge},
      {"stats", 1, 1, false, &Tool::Stats},
      {"why", 2, 2, false, &Tool::Why},
      {"check", 1, 1, false, &Tool::Check},
      {"refused", 1, 1, false, &Tool::Refused},
      {"forget", 1, 1, false, &Tool::Forget},
      {"remove", 1, 1, false, &Tool::Remove},
  };
  if (a_.command == "restore") return RunBaseRestore(args, out_, err_);
  for (const Command& command : kCommands) {
    if (a_.command != command.name) continue;
    if (a_.operands.size() < command.minOperands ||
        a_.operands.size() > command.maxOperands) {
      return Usage(a_.command + ": неверное число аргументов");
    }
    if (command.output != a_.output.has_value()) {
      return Usage(a_.command + (command.output ? ": нужен -o БАЗА"
                                                : ": -o здесь не нужен"));
    }
    const std::string& name = a_.command;
    if (a_.format && name != "dump" && name != "build") {
      return Usage(name + ": --format здесь не нужен");
    }
    if (a_.pictures && name != "dump") {
      return Usage(name + ": --pictures только для dump");
    }
    if (a_.user && name != "import") {
      return Usage(name + ": --user только для import");
    }
    if ((a_.depth || !a_.contexts.empty()) && name != "why") {
      return Usage(name + ": --context и --depth только для why");
    }
    if (a_.forms && name != "why") {
      return Usage(name + ": --forms только для why");
    }
    if ((a_.phrase || a_.answer) && name != "forget") {
      return Usage(name + ": --phrase и --answer только для forget");
    }
    if (a_.author && name != "remove") {
      return Usage(name + ": --author только для remove");
    }
    if (a_.clear && name != "refused") {
      return Usage(name + ": --clear только для refused");
    }
    if ((a_.profile || a_.review) && name != "merge") {
      return Usage(name + ": --profile и --review только для merge");
    }
    if (name == "forget" && !a_.phrase) {
      return Usage("forget: нужна --phrase ФРАЗА");
    }
    if (name == "remove" && !a_.author) {
      return Usage("remove: нужен --author ИМЯ");
    }
    try {
      return (this->*command.run)();
    } catch (const std::exception& e) {
      // A file that cannot be written: the old one is left whole.
      err_ << kProgram << e.what() << '\n';
      return kBadInput;
    }
  }
  return Usage("неизвестная команда " + a_.command);
}

bool Tool::Format(RecordFormat& format) {
  const std::string name = a_.format.value_or("tsv");
  if (name == "tsv") {
    format = RecordFormat::kTsv;
  } else if (name == "jsonl") {
    format = RecordFormat::kJsonl;
  } else {
    Usage("--format: tsv или jsonl, а не " + name);
    return false;
  }
  return true;
}

bool Tool::ReadInput(const std::string& name, bool allowStdin,
                     std::string& bytes) {
  if (allowStdin && name == "-") {
    bytes.assign(std::istreambuf_iterator<char>(std::cin), {});
    return true;
  }
  if (!ReadRegularFile(fs::path(name), bytes)) {
    const int error = errno;
    std::error_code ignored;
    if (!fs::exists(fs::path(name), ignored)) {
      Bad(name, "нет такого файла");
    } else if (!fs::is_regular_file(fs::path(name), ignored)) {
      Bad(name, "это не обычный файл");
    } else {
      Bad(name, std::string("не удалось прочитать: ") + ErrnoText(error));
    }
    return false;
  }
  return true;
}

bool Tool::ReadBase(const std::string& name, std::string& content,
                    std::vector<CPhraseRecord>& records) {
  // The limit a load in the program keeps to: a base that would not fit is
  // refused with a message instead of taking the machine's memory.
  static constexpr char kTooLarge[] =
      "не хватит памяти: база знаний не поместилась бы в ней";
  try {
    if (!ReadInput(name, false, content)) return false;
    if (!DecodedFits(content, MachineMemoryBytes())) {
      Bad(name, kTooLarge);
      return false;
    }
    records = base_format::DecodeRecords(content);
  } catch (const std::bad_alloc&) {
    Bad(name, kTooLarge);
    return false;
  }
  return true;
}

bool Tool::BaseName(const std::string& name, CString& fileName) {
  if (!Utf8ToCp1251Exactly(name, fileName)) {
    Bad(name, "в имени файла знаки, которых нет в кодировке Windows-1251");
    return false;
  }
  return true;
}

bool Tool::MakeFolderOf(const std::string& name) {
  const fs::path folder = fs::path(name).parent_path();
  std::error_code code;
  if (folder.empty() || fs::is_directory(folder, code)) return true;
  // Private, as the program makes its own data folder: a base holds what
  // its users said.
  fs::path made;
  for (const fs::path& part : folder) {
    made /= part;
    if (::mkdir(made.c_str(), 0700) != 0 && errno != EEXIST) {
      Bad(name, "не удалось создать папку " + made.string() + ": " +
                    ErrnoText(errno));
      return false;
    }
  }
  return true;
}

int Tool::Dump() {
  RecordFormat format;
  if (!Format(format)) return kBadUsage;
  std::string content;
  std::vector<CPhraseRecord> records;
  if (!ReadBase(a_.operands[0], content, records)) return kBadInput;
  for (const CPhraseRecord& record : records) {
    out_ << RecordToText(record, format, a_.pictures) << '\n';
  }
  out_.flush();
  return kDone;
}

int Tool::Build() {
  RecordFormat format;
  if (!Format(format)) return kBadUsage;
  const std::string& input = a_.operands[0];
  std::string text;
  CString target;
  if (!BaseName(*a_.output, target)) return kBadInput;
  if (!ReadInput(input, true, text)) return kBadInput;
  CBrain brain;
  std::istringstream lines(text);
  std::string line;
  for (int number = 1; std::getline(lines, line); ++number) {
    // The dump never writes a bare CR, so one at the end is a CR LF file's.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    CPhraseRecord record;
    std::string error;
    if (!RecordFromText(line, format, record, error)) {
      return Bad(input + ":" + std::to_string(number), error);
    }
    brain.AppendRecord(record);
  }
  if (brain.GetRecordCount() == 0) return Bad(input, "нет ни одной записи");
  if (!MakeFolderOf(*a_.output)) return kBadInput;
  SaveToFile(brain, target);
  return kDone;
}

int Tool::Import() {
  const std::string& input = a_.operands[0];
  CString target;
  CString user;
  if (!BaseName(*a_.output, target)) return kBadInput;
  if (!Utf8ToCp1251Exactly(a_.user.value_or("Незнамо кто"), user)) {
    return Usage("--user: знаки, которых нет в кодировке Windows-1251");
  }
  std::string text;
  if (!ReadInput(input, true, text)) return kBadInput;

  Teacher teacher(user);
  CBrain& brain = teacher.brain();
  std::error_code ignored;
  if (fs::exists(ToFsPath(target), ignored) && !LoadFromFile(brain, target)) {
    return Bad(*a_.output, "не удалось прочитать базу");
  }
  const int before = brain.GetRecordCount();
  std::istringstream lines(text);
  std::string line;
  int skipped = 0;
  for (int number = 1; std::getline(lines, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    const std::string where = input + ":" + std::to_string(number);
    const size_t tab = line.find('\t');
    if (tab == std::string::npos ||
        line.find('\t', tab + 1) != std::string::npos) {
      return Bad(where, "нужна пара \"вопрос<TAB>ответ\"");
    }
    CString question;
    CString answer;
    if (!Utf8ToCp1251Exactly(std::string_view(line).substr(0, tab), question) ||
        !Utf8ToCp1251Exactly(std::string_view(line).substr(tab + 1), answer)) {
      return Bad(where,
                 "текст не в UTF-8 или со знаками вне кодировки Windows-1251");
    }
    if (!teacher.Teach(question, answer)) {
      // The program too refuses a phrase with no word in it.
      err_ << kProgram << where
           << ": пропущено: в вопросе или ответе нет слов\n";
      ++skipped;
    }
  }
  if (brain.GetRecordCount() == 0) return Bad(input, "нечего изучать");
  if (!MakeFolderOf(*a_.output)) return kBadInput;
  SaveToFile(brain, target);
  err_ << "Изучено пар: " << brain.GetRecordCount() - before
       << ", пропущено: " << skipped << '\n';
  return kDone;
}

int Tool::Merge() {
  // The merge's status lines, as the exchange center shows them.
  class ErrLog : public StatusLog {
   public:
    explicit ErrLog(std::ostream& err) : err_(err) {}
    void AddStatusLine(const CString& text) override {
      err_ << Cp1251ToUtf8(text) << '\n';
      if (text.find(kReadFailed) == 0) ++failures;
    }
    int failures = 0;

   private:
    const CString kReadFailed = Utf8ToCp1251("[Ошибка:");
    std::ostream& err_;
  } log(err_);

  const std::string& base = a_.operands[0];
  CString target;
  if (!BaseName(base, target)) return kBadInput;
  CBrain brain;
  std::error_code ignored;
  // A base that is not there yet starts empty, as the program's does.
  if (fs::exists(fs::path(base), ignored) && !LoadFromFile(brain, target)) {
    return Bad(base, "не удалось прочитать базу");
  }
  MergeVetter vetter;
  if (!vetter.Prepare(target, a_.profile, a_.review, in_, out_, err_)) {
    return kBadInput;
  }
  for (size_t i = 1; i < a_.operands.size(); ++i) {
    CString update;
    if (!BaseName(a_.operands[i], update)) return kBadInput;
    // The update files are the caller's: they are merged, not consumed.
    MergeUpdateFile(brain, update, log, false, MachineMemoryBytes(),
                    vetter.vetting());
  }
  SaveToFile(brain, target);
  return log.failures == 0 ? kDone : kBadInput;
}

int Tool::Stats() {
  std::string content;
  std::vector<CPhraseRecord> records;
  if (!ReadBase(a_.operands[0], content, records)) return kBadInput;

  std::set<CString> words;
  std::map<CString, int> authors;
  size_t withPicture = 0;
  size_t answersTotal = 0;
  size_t answersMost = 0;
  for (const CPhraseRecord& record : records) {
    size_t start = 0;
    while (start < record.phrase.size()) {
      size_t end = record.phrase.find('|', start);
      if (end == CString::npos) end = record.phrase.size();
      if (end > start) words.insert(record.phrase.substr(start, end - start));
      start = end + 1;
    }
    if (!record.picture.empty()) ++withPicture;
    ++authors[record.author.str()];
    const auto variants = static_cast<size_t>(
        std::count(record.answers.begin(), record.answers.end(), '|'));
    answersTotal += variants;
    answersMost = std::max(answersMost, variants);
  }

  out_ << "Файл: " << a_.operands[0] << '\n'
       << "Размер файла, байт: " << content.size() << '\n'
       << "Записей: " << records.size() << '\n'
       << "Разных слов во фразах: " << words.size() << '\n'
       << "Записей с рисунком: " << withPicture << '\n'
       << "Разных рисунков: " << FirstOfEachPicture(records).size() << '\n';
  char average[32];
  std::snprintf(average, sizeof average, "%.2f",
                records.empty() ? 0.0
                                : static_cast<double>(answersTotal) /
                                      static_cast<double>(records.size()));
  out_ << "Ответов на запись: в среднем " << average << ", наибольшее "
       << answersMost << '\n';

  std::vector<std::pair<int, CString>> byCount;
  for (const auto& [author, count] : authors) {
    byCount.emplace_back(count, author);
  }
  std::stable_sort(
      byCount.begin(), byCount.end(),
      [](const auto& x, const auto& y) { return x.first > y.first; });
  out_ << "Авторов: " << byCount.size() << " (записей, автор)\n";
  for (const auto& [count, author] : byCount) {
    // A leading blank marks a record taught on this machine and not yet
    // returned by an update.
    const bool local = !author.empty() && author[0] == ' ';
    const CString name = local ? author.substr(1) : author;
    out_ << "  " << count << '\t'
         << (name.empty() ? std::string("(без имени)") : Cp1251ToUtf8(name))
         << (local ? "\t(обучено здесь, ждёт отправки)" : "") << '\n';
  }
  out_.flush();
  return kDone;
}

int Tool::Why() {
  const std::string& base = a_.operands[0];
  CString fileName;
  if (!BaseName(base, fileName)) return kBadInput;
  int depth = 2;
  if (a_.depth) {
    char* end = nullptr;
    const long value = std::strtol(a_.depth->c_str(), &end, 10);
    if (a_.depth->empty() || *end != '\0' || value < 0 || value > 10) {
      return Usage("--depth: число от 0 до 10");
    }
    depth = static_cast<int>(value);
  }
  if (a_.contexts.size() > static_cast<size_t>(CBrain::kRecentCount)) {
    return Usage("--context: не больше 10 фраз");
  }
  CString typed;
  if (!Utf8ToCp1251Exactly(a_.operands[1], typed)) {
    return Usage("ввод: знаки, которых нет в кодировке Windows-1251");
  }
  const CString input = Teacher::AsTyped(typed);
  if (input.empty()) {
    return Bad(base, "в вводе нет слов: программа на такой ввод не ищет ответ");
  }

  CBrain brain;
  std::error_code ignored;
  if (!fs::is_regular_file(fs::path(base), ignored) ||
      !LoadFromFile(brain, fileName)) {
    std::string bytes;
    ReadInput(base, false, bytes);  // says why
    return kBadInput;
  }
  brain.SetContextDepth(depth);
  // Recent inputs are kept as the turn answered them, newest last.
  const size_t first = CBrain::kRecentCount - a_.contexts.size();
  for (size_t i = 0; i < a_.contexts.size(); ++i) {
    CString context;
    if (!Utf8ToCp1251Exactly(a_.contexts[i], context)) {
      return Usage("--context: знаки, которых нет в кодировке Windows-1251");
    }
    brain.recentInputs[first + i] = Teacher::AsTyped(context);
  }

  out_ << "Ввод: " << Cp1251ToUtf8(input) << '\n';
  const bool answered = PrintScores(brain, brain.ScoreEach(input));
  if (!answered) out_ << "Ни одна запись не подходит: Zur попросит ответ.\n";
  if (a_.forms) {
    out_ << (answered ? "По формам слов (не нужно: ответ найден и без них):\n"
                      : "По формам слов (пункт \"Понимать формы слов\"):\n");
    if (!PrintScores(brain, brain.ScoreEachByForms(input))) {
      out_ << "Ни одна запись не подходит и по формам слов.\n";
    }
  }
  out_.flush();
  return kDone;
}

bool Tool::PrintScores(const CBrain& brain, const std::vector<int>& scores) {
  std::vector<int> order;
  for (size_t i = 0; i < scores.size(); ++i) {
    if (scores[i] > 0) order.push_back(static_cast<int>(i));
  }
  // The search keeps the last record among equal best scores.
  std::sort(order.begin(), order.end(), [&](int x, int y) {
    const int sx = scores[static_cast<size_t>(x)];
    const int sy = scores[static_cast<size_t>(y)];
    return sx != sy ? sx > sy : x > y;
  });

  if (order.empty()) return false;
  out_ << "счёт\tзапись\tфраза\tответ\n";
  for (int index : order) {
    const CPhraseRecord& record = brain.records[static_cast<size_t>(index)];
    CString answers = record.answers.str();
    out_ << scores[static_cast<size_t>(index)] << '\t' << index << '\t'
         << Cp1251ToUtf8(record.phrase) << '\t'
         << Cp1251ToUtf8(TakeNextAnswer(answers)) << '\n';
  }
  return true;
}

int Tool::Forget() {
  return ForgetCommand(a_.operands[0], *a_.phrase, a_.answer, out_, err_);
}

int Tool::Remove() {
  return RemoveCommand(a_.operands[0], *a_.author, out_, err_);
}

int Tool::Check() {
  const std::string& base = a_.operands[0];
  std::string content;
  std::vector<CPhraseRecord> records;
  if (!ReadBase(base, content, records)) return kBadInput;
  if (const auto damage = FindDamage(content, records)) {
    return Bad(base, "повреждена: байт " + std::to_string(damage->offset) +
                         ", запись " + std::to_string(damage->record) + ": " +
                         damage->what);
  }
  out_ << base << ": цела, записей: " << records.size() << '\n';
  return kDone;
}

}  // namespace

int RunBaseTool(const std::vector<std::string>& args, std::ostream& out,
                std::ostream& err) {
  return RunBaseTool(args, std::cin, out, err);
}

int RunBaseTool(const std::vector<std::string>& args, std::istream& in,
                std::ostream& out, std::ostream& err) {
  return Tool(in, out, err).Run(args);
}
