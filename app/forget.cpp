// SPDX-License-Identifier: GPL-3.0-or-later
// Forgetting the last answer the bot gave, and putting it back.

#include <cstddef>

#include "app/main_logic.h"
#include "base/codepage.h"
#include "base/file_error.h"
#include "engine/text_utils.h"
#include "storage/refused_phrases.h"

namespace {

// Where the last variant of answers starts, at its "|"; npos when the
// record has one variant only (no "|" after the first character).
size_t LastVariantBar(const CString& answers) {
  const size_t bar = answers.rfind('|');
  return bar == CString::npos || bar == 0 ? CString::npos : bar;
}

// The variant TakeNextAnswer gave last: after a rotation it is the last one.
CString LastVariant(const CString& answers) {
  const size_t bar = LastVariantBar(answers);
  if (bar != CString::npos) return answers.substr(bar + 1);
  return answers.empty() ? CString() : answers.substr(1);
}

}  // namespace

bool MainWindowLogic::CanForget() const {
  if (!givenAnswer_) return false;
  const auto index = static_cast<size_t>(givenAnswer_->record);
  if (givenAnswer_->record < 0 || index >= brain.RecordsInUse().size()) {
    return false;
  }
  const CPhraseRecord& record = brain.records[index];
  // Only the record that gave the answer, still holding it where the
  // rotation put it.
  return record.phrase == givenAnswer_->phrase &&
         LastVariant(record.answers.str()) == givenAnswer_->variant;
}

bool MainWindowLogic::ChangeRefused(const CString& phrase, bool add) {
  const CString fileName = RefusedPhrases::FileOf(settings.BaseFile);
  RefusedPhrases refused;
  // An unreadable list is not rewritten from nothing.
  if (!refused.Load(fileName)) {
    throw FileError::FromErrno("open", fileName, refused.loadError());
  }
  if (!(add ? refused.Add(phrase) : refused.Remove(phrase))) return false;
  refused.Save(fileName);
  return true;
}

void MainWindowLogic::OnForget() {
  static const CString kNothing = Utf8ToCp1251("[Нечего забывать]");
  static const CString kVariant = Utf8ToCp1251("[Забыт ответ «");
  static const CString kRecord = Utf8ToCp1251("[Забыта фраза «");
  static const CString kOnPhrase = Utf8ToCp1251("» на фразу «");
  static const CString kOnlyAnswer =
      Utf8ToCp1251("» с её единственным ответом «");
  static const CString kClose = Utf8ToCp1251("»]");
  static const CString kLastRecord =
      Utf8ToCp1251("[Это единственная запись базы: её нельзя забыть]");

  if (!CanForget()) {
    brain.board.AddLine(kNothing, LineKind::Status);
    window_->RedrawChatView();
    return;
  }
  Forgotten forgotten;
  forgotten.answer = *givenAnswer_;
  const auto index = static_cast<size_t>(forgotten.answer.record);
  forgotten.before = brain.records[index];
  forgotten.chosenIndex = brain.chosenIndex;
  const CString answers = forgotten.before.answers.str();
  const size_t bar = LastVariantBar(answers);
  forgotten.removed = bar == CString::npos;
  // A base of no records is never saved, so the file would keep the record
  // that was to go: the last one stays.
  if (forgotten.removed && brain.GetRecordCount() == 1) {
    brain.board.AddLine(kLastRecord, LineKind::Status);
    window_->RedrawChatView();
    return;
  }
  const CString& phrase = forgotten.answer.phrase;
  CString line;
  if (forgotten.removed) {
    // The list first: should it fail, the memory is as it was.
    forgotten.refusedAdded = ChangeRefused(phrase, true);
    brain.RemoveRecord(forgotten.answer.record);
    line = kRecord + ListAsWords(phrase) + kOnlyAnswer;
  } else {
    brain.records[index].answers = answers.substr(0, bar);
    line =
        kVariant + forgotten.answer.variant + kOnPhrase + ListAsWords(phrase);
  }
  line += forgotten.removed ? forgotten.answer.variant + kClose : kClose;
  brain.board.AddLine(line, LineKind::Status);
  givenAnswer_.reset();
  forgotten_ = std::move(forgotten);
  window_->RedrawChatView();
}

void MainWindowLogic::OnUnforget() {
  static const CString kNothing = Utf8ToCp1251("[Нечего возвращать]");
  static const CString kBack = Utf8ToCp1251("[Возвращено забытое: ответ «");
  static const CString kOnPhrase = Utf8ToCp1251("» на фразу «");
  static const CString kClose = Utf8ToCp1251("»]");

  if (!forgotten_) {
    brain.board.AddLine(kNothing, LineKind::Status);
    window_->RedrawChatView();
    return;
  }
  const Forgotten& forgotten = *forgotten_;
  if (forgotten.refusedAdded) ChangeRefused(forgotten.answer.phrase, false);
  if (forgotten.removed) {
    brain.InsertRecord(forgotten.answer.record, forgotten.before);
    brain.chosenIndex = forgotten.chosenIndex;
  } else {
    brain.records[static_cast<size_t>(forgotten.answer.record)] =
        forgotten.before;
  }
  brain.board.AddLine(kBack + forgotten.answer.variant + kOnPhrase +
                          ListAsWords(forgotten.answer.phrase) + kClose,
                      LineKind::Status);
  // As before the forget: the answer may be forgotten again.
  givenAnswer_ = forgotten.answer;
  forgotten_.reset();
  window_->RedrawChatView();
}
