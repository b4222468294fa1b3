// vaz-base why: which records would answer an input, and how well.

#include <algorithm>
#include <cstdlib>
#include <ostream>

#include "base/codepage.h"
#include "engine/brain.h"
#include "tools/base_command.h"
#include "tools/teacher.h"

int RunWhy(BaseCall& call) {
  const std::string& base = call.operands[0];
  int depth = 2;
  if (call.depth) {
    char* end = nullptr;
    const long value = std::strtol(call.depth->c_str(), &end, 10);
    if (call.depth->empty() || *end != '\0' || value < 0 || value > 10) {
      return call.Usage("--depth: число от 0 до 10");
    }
    depth = static_cast<int>(value);
  }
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

  const std::vector<int> scores = brain.ScoreEach(input);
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

  call.out << "Ввод: " << Cp1251ToUtf8(input) << '\n';
  if (order.empty()) {
    call.out << "Ни одна запись не подходит: Zur попросит ответ.\n";
    return BaseCall::kDone;
  }
  call.out << "счёт\tзапись\tфраза\tответ\n";
  for (int index : order) {
    const CPhraseRecord& record = brain.records[static_cast<size_t>(index)];
    CString answers = record.answers.str();
    call.out << scores[static_cast<size_t>(index)] << '\t' << index << '\t'
             << Cp1251ToUtf8(record.phrase) << '\t'
             << Cp1251ToUtf8(TakeNextAnswer(answers)) << '\n';
  }
  call.out.flush();
  return BaseCall::kDone;
}
