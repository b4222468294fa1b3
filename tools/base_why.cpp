// SPDX-License-Identifier: GPL-3.0-or-later
// vaz-base why: which records would answer an input, and how well.

#include <algorithm>
#include <cstdlib>
#include <ostream>

#include "base/codepage.h"
#include "engine/brain.h"
#include "tools/base_command.h"
#include "tools/teacher.h"

namespace {

// The records that score, best first as the search takes them, with their
// scores; false when none does.
bool PrintScores(std::ostream& out, const CBrain& brain,
                 const std::vector<int>& scores) {
  // Indexes are sorted rather than scores, so each row can still name its record; a record scoring
  // zero or less never gets in.
  std::vector<int> order;
  for (size_t i = 0; i < scores.size(); ++i) {
    if (scores[i] > 0) order.push_back(static_cast<int>(i));
  }
  // The search keeps the last record among equal best scores.
  std::sort(order.begin(), order.end(), [&](int x, int y) {
    const int sx = scores[static_cast<size_t>(x)];
    const int sy = scores[static_cast<size_t>(y)];
    // Scores {0, 5, 7, 5} list records 2, 3, 1: the tie on 5 goes to the higher index.
    return sx != sy ? sx > sy : x > y;
  });
  // Leaving before the header is written lets the caller print its own message in place of an
  // empty table.
  if (order.empty()) return false;
  out << "счёт\tзапись\tфраза\tответ\n";
  for (int index : order) {
    const CPhraseRecord& record = brain.records[static_cast<size_t>(index)];
    CString answers = record.answers.str();
    out << scores[static_cast<size_t>(index)] << '\t' << index << '\t'
        << Cp1251ToUtf8(record.phrase) << '\t'
        << Cp1251ToUtf8(TakeNextAnswer(answers)) << '\n';
  }
  return true;
}

}  // namespace

// Depth, context count and input are checked before the base is loaded. The contexts' encoding is
// checked only as each is stored in the loaded brain.
int RunWhy(BaseCall& call) {
  const std::string& base = call.operands[0];
  int depth = 2;
  if (call.depth) {
    char* end = nullptr;
    const long value = std::strtol(call.depth->c_str(), &end, 10);
    // An empty value needs its own test because strtol leaves end on the terminator there too.
    // "3x" stops at 'x', and an overflowing number is clamped by strtol and then fails the range
    // test.
    if (call.depth->empty() || *end != '\0' || value < 0 || value > 10) {
      return call.Usage("--depth: число от 0 до 10");
    }
    depth = static_cast<int>(value);
  }
  // This bound also keeps the unsigned subtraction that computes first from wrapping.
  if (call.contexts.size() > static_cast<size_t>(CBrain::kRecentCount)) {
    return call.Usage("--context: не больше 10 фраз");
  }
  CString typed;
  if (!Utf8ToCp1251Exactly(call.operands[1], typed)) {
    return call.Usage("ввод: знаки, которых нет в кодировке Windows-1251");
  }
  const CString input = Teacher::AsTyped(typed);
  if (input.empty()) {
    return call.Bad(base,
                    "в вводе нет слов: программа на такой ввод не ищет ответ");
  }

  CBrain brain;
  if (!call.LoadBase(base, brain)) return BaseCall::kBadInput;
  brain.SetContextDepth(depth);
  // Recent inputs are kept as the turn answered them, newest last.
  const size_t first = CBrain::kRecentCount - call.contexts.size();
  for (size_t i = 0; i < call.contexts.size(); ++i) {
    CString context;
    if (!Utf8ToCp1251Exactly(call.contexts[i], context)) {
      return call.Usage(
          "--context: знаки, которых нет в кодировке Windows-1251");
    }
    brain.recentInputs[first + i] = Teacher::AsTyped(context);
  }

  call.out << "Ввод: " << Cp1251ToUtf8(input) << '\n';
  // The result is kept because it also chooses the heading of the word-forms table, which is
  // printed on request even when this search succeeded.
  const bool answered = PrintScores(call.out, brain, brain.ScoreEach(input));
  if (!answered) {
    call.out << "Ни одна запись не подходит: Zur попросит ответ.\n";
  }
  if (call.forms) {
    call.out << (answered
                     ? "По формам слов (не нужно: ответ найден и без них):\n"
                     : "По формам слов (пункт \"Понимать формы слов\"):\n");
    if (!PrintScores(call.out, brain, brain.ScoreEachByForms(input))) {
      call.out << "Ни одна запись не подходит и по формам слов.\n";
    }
  }
  call.out.flush();
  return BaseCall::kDone;
}
