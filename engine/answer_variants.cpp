// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/answer_variants.h"

#include <string_view>

CString TakeNextAnswer(CString& answers) {
  if (answers.empty()) return CString();
  const size_t next = answers.find('|', 1);
  if (next == CString::npos) return answers.substr(1);
  CString first = answers.substr(0, next);
  answers.erase(0, next);
  answers += first;
  return first.substr(1);
}

CString TakeNextAnswer(FieldText& answers) {
  const std::string_view text = answers;
  if (text.empty()) return CString();
  const size_t next = text.find('|', 1);
  if (next == std::string_view::npos) return CString(text.substr(1));
  CString first(text.substr(1, next - 1));
  // The variant goes to the end, the rest comes forward: the same bytes, so
  // the text turns in place.
  answers.RotateLeft(next);
  return first;
}
