// SPDX-License-Identifier: GPL-3.0-or-later
// The dialogue turn, the new-dialogue command and the start-up helpers of
// the main window's logic.

#include "app/main_logic.h"
#include "base/codepage.h"
#include "engine/text_utils.h"
#include "settings/app_settings.h"
#include "settings/paths.h"

int MainWindowLogic::ReadSettings() {
  static const CString kTooLarge = Utf8ToCp1251(
      "[Файл настроек слишком велик: он не прочитан и не будет записан (");
  conversationStarted = 0;
  const int result = settings.Load();
  if (settings.ProfileTooLarge) {
    brain.board.AddLine(kTooLarge + Utf8ToCp1251(ProfilePath().string()) + ")]",
                        LineKind::Status);
  }
  firstRun = (result == 0);
  link = settings.WebSite;
  return result;
}

void MainWindowLogic::ApplyStartSettings(int today) {
  brain.userName = settings.UserName;
  updateDue = IsUpdateDue(settings, today);
}

void MainWindowLogic::OnEnter() {
  static const CString kSilent = Utf8ToCp1251("Молчу...");
  static const CString kNoQuestion =
      Utf8ToCp1251("Нет вопросов - нет ответов!");
  static const CString kRebuke = Utf8ToCp1251(
      "Лечиться, лечиться и ешё раз лечиться, как завещал нам великий... "
      "лох!");
  static const CString kNothingToCorrect =
      Utf8ToCp1251("Я не могу врать, когда я молчу!");
  static const CString kLearned = Utf8ToCp1251("Запомнил!");
  static const CString kAskForAnswer =
      Utf8ToCp1251("Введите свой вариант ответа на этот вопрос");

  // A refused input gets a fixed reply and leaves nothing awaited or
  // remembered. Focus first, then the field, then the view: the order the
  // window has always finished a refused input in.
  auto refuse = [this](const CString& shown, const CString& reply) {
    AppendExchange(shown, reply);
    awaitingAnswer = 0;
    inputText.clear();
    lastPhrase.clear();
    window_->FocusInput();
    PushFields();
    window_->RedrawChatView();
  };

  PullFields();
  ForgetNothingYet();

  if (inputText.empty()) {
    AppendExchange(kSilent, kNoQuestion);
    awaitingAnswer = 0;
    window_->FocusInput();
    lastPhrase.clear();
    // The field is not pushed here: it is already empty.
    window_->RedrawChatView();
    return;
  }

  // Tested on the text as typed, so '.' alone is a rebuke, not a correction.
  if (HasNoWord(inputText)) {
    refuse(inputText, kRebuke);
    return;
  }

  inputText = NormalizeInput(inputText);
  brain.SetContextDepth(settings.Context);
  brain.SetWordForms(settings.WordForms != 0);

  if (!inputText.empty() && inputText.front() == '.') {
    if (lastPhrase.empty()) {
      refuse(inputText, kNothingToCorrect);
      return;
    }
    inputText.erase(0, 1);
    awaitingAnswer = 1;
  }

  CString reply;
  if (awaitingAnswer != 0) {
    brain.Learn(lastPhrase, inputText);
    reply = kLearned;
  } else {
    conversationStarted = 1;
    reply = brain.Answer(inputText);
    if (!reply.empty() && brain.chosenIndex >= 0) {
      givenAnswer_ = GivenAnswer{
          brain.chosenIndex,
          brain.records[static_cast<size_t>(brain.chosenIndex)].phrase.str(),
          reply};
    }
  }

  awaitingAnswer = 0;
  if (reply.empty()) {
    reply = kAskForAnswer;
    awaitingAnswer = 1;
  }

  PushFields();
  AppendExchange(inputText, reply);
  lastPhrase = inputText;
  inputText.clear();

  window_->RedrawChatView();
  PushFields();
  window_->FocusInput();
}

void MainWindowLogic::OnWordForms() {
  settings.WordForms = settings.WordForms != 0 ? 0 : 1;
  brain.SetWordForms(settings.WordForms != 0);
}

void MainWindowLogic::OnNewDialog() {
  static const CString kNewDialog = Utf8ToCp1251("[Начат новый диалог]");
  brain.ClearContext();
  brain.board.AddLine(kNewDialog, LineKind::Status);
  lastPhrase.clear();
  awaitingAnswer = 0;
  window_->RedrawChatView();
  window_->SetReplyText(CString());
}
