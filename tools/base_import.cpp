// SPDX-License-Identifier: GPL-3.0-or-later
// vaz-base import: question/answer pairs taught as the program learns them.

#include <filesystem>
#include <ostream>
#include <sstream>
#include <system_error>

#include "base/codepage.h"
#include "engine/brain.h"
#include "storage/brain_file.h"
#include "tools/base_command.h"
#include "tools/teacher.h"

namespace {

// A typed text as the program takes it: a character the code page lacks
// becomes "?", as one typed into the window does. False when that
// happened.
bool AsCodePage(std::string_view utf8, CString& text) {
  if (Utf8ToCp1251Exactly(utf8, text)) return true;
  text = Utf8ToCp1251(std::string(utf8));
  return false;
}

}  // namespace

// Pairs are taught in memory, and the output is written once, after the last line. A malformed
// line returns before WriteBase, so it cannot leave a base with half of the input added.
int RunImport(BaseCall& call) {
  const std::string& input = call.operands[0];
  const std::string& output = *call.output;
  CString user;
  if (!Utf8ToCp1251Exactly(call.user.value_or("Незнамо кто"), user)) {
    return call.Usage("--user: знаки, которых нет в кодировке Windows-1251");
  }
  // The author field ends at the next mark, and a "|" in it is dropped.
  for (const char c : user) {
    // Without the cast a signed char would make Cyrillic letters, 0xC0 to 0xFF in Windows-1251,
    // negative, and they would be refused as below 0x20.
    if (static_cast<unsigned char>(c) < 0x20 || c == '|' || c == 0x7F) {
      return call.Usage(
          "--user: в имени не может быть \"|\", перевода строки и других "
          "управляющих знаков");
    }
  }
  std::string text;
  if (!call.ReadInput(input, text)) return BaseCall::kBadInput;

  Teacher teacher(user);
  CBrain& brain = teacher.brain();
  std::error_code ignored;
  // The old base goes into the teacher's own brain, so new pairs join its records. Standard output
  // has nothing to load.
  if (output != "-" && std::filesystem::exists(output, ignored) &&
      !call.LoadBase(output, brain)) {
    return BaseCall::kBadInput;
  }
  std::istringstream lines(text);
  std::string line;
  int learned = 0;
  int skipped = 0;
  // In conversation mode this single dialogue spans the whole file; otherwise the loop opens a new
  // one before each pair.
  if (call.conversation) teacher.NewDialogue();
  for (int number = 1; std::getline(lines, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // A blank line is passed over but still counted, so the numbers in messages match the file's
    // lines.
    if (line.empty()) continue;
    const std::string where = input + ":" + std::to_string(number);
    const size_t tab = line.find('\t');
    // Exactly one tab is allowed: "a<TAB>b<TAB>c" is refused as well as a line without a tab, and
    // either ends the import.
    if (tab == std::string::npos ||
        line.find('\t', tab + 1) != std::string::npos) {
      return call.Bad(where, "нужна пара \"вопрос<TAB>ответ\"");
    }
    CString question;
    CString answer;
    // The single & makes both conversions run. With && an inexact question would leave the answer
    // unfilled.
    const bool exact =
        AsCodePage(std::string_view(line).substr(0, tab), question) &
        AsCodePage(std::string_view(line).substr(tab + 1), answer);
    if (!exact) {
      call.Warn(where,
                "знаки вне кодировки Windows-1251 (или не UTF-8) "
                "заменены на \"?\"");
    }
    if (!call.conversation) teacher.NewDialogue();
    switch (teacher.Teach(question, answer)) {
      case Teacher::Outcome::kLearned:
        ++learned;
        break;
      case Teacher::Outcome::kDotCorrection:
        ++learned;
        call.Warn(where,
                  "вопрос начинается с \".\": программа приняла его "
                  "за поправку к предыдущей фразе");
        break;
      case Teacher::Outcome::kDotQuestion:
        ++skipped;
        call.Warn(where,
                  "пропущено: вопрос начинается с \".\", а так "
                  "программа принимает поправку, а не вопрос");
        break;
      case Teacher::Outcome::kNoWordInQuestion:
      case Teacher::Outcome::kNoWordInAnswer:
        ++skipped;
        // The program too refuses a phrase with no word in it.
        call.Warn(where, "пропущено: в вопросе или ответе нет слов");
        break;
    }
  }
  // When no pair was learned the output is left alone and the call counts as bad input.
  if (learned == 0) return call.Bad(input, "нечего изучать");
  if (!call.WriteBase(brain, output)) return BaseCall::kBadInput;
  call.err << "Изучено пар: " << learned << ", пропущено: " << skipped << '\n';
  return BaseCall::kDone;
}
