// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_APP_MAIN_LOGIC_H_
#define VAZ_APP_MAIN_LOGIC_H_

#include <optional>
#include <string>
#include <vector>

#include "base/cstring.h"
#include "base/file_io.h"
#include "engine/brain.h"
#include "settings/app_settings.h"

// The window operations the main window's handlers need. The Qt window
// implements them; logic tests use a fake that records the calls.
class MainWindowOps {
 public:
  virtual ~MainWindowOps() = default;
  // The input field's current text (Windows-1251).
  virtual CString InputFieldText() = 0;
  virtual void SetInputFieldText(const CString& text) = 0;
  // Draws the chat view at once.
  virtual void RedrawChatView() = 0;
  virtual void FocusInput() = 0;
  // The read-only reply box.
  virtual void SetReplyText(const CString& text) = 0;
  // Timer of 3000 ms whose first tick closes the window; starting it again
  // restarts it.
  virtual void StartCloseTimer() = 0;
};

// The window of a program without widgets (the console, the tools): only
// the input field is kept, since the turn reads and writes it.
class InputFieldOnly : public MainWindowOps {
 public:
  CString InputFieldText() override { return field_; }
  void SetInputFieldText(const CString& text) override { field_ = text; }
  void RedrawChatView() override {}
  void FocusInput() override {}
  void SetReplyText(const CString&) override {}
  void StartCloseTimer() override {}

 protected:
  CString field_;
};

// The main window without its window: the members and handlers of the turn,
// the base commands, reply rendering and the exit steps, one file each:
//   turn.cpp             OnEnter, OnNewDialog, start-up
//   base_commands.cpp    OnLoadBase, OnSaveBase, OnRestoreBase
//   append_exchange.cpp  AppendExchange
//   exit_save.cpp        SaveOnExit
//   forget.cpp           OnForget, OnUnforget
class MainWindowLogic {
 public:
  static constexpr int kInputLimit = 1024;

  // window must outlive this object.
  explicit MainWindowLogic(MainWindowOps* window);

  // Start-up, in the window's order: ReadSettings(), then the start dialog
  // when settings.ShowStartDialog is set, then ApplyStartSettings(today).
  // ReadSettings returns CAppSettings::Load's result (0 on a first run).
  int ReadSettings();
  void ApplyStartSettings(int today);

  // Pull: the input field into inputText (cut to 1024 characters; control
  // characters become blanks). Push: inputText into the field.
  void PullFields();
  void PushFields();

  void OnEnter();
  void OnNewDialog();
  // The menu's check item "Понимать формы слов": turns the search by word
  // forms on or off, in the settings and the brain.
  void OnWordForms();
  // Loads settings.BaseFile with its status lines. Returns the load result.
  bool OnLoadBase();
  // Saves settings.BaseFile with its status lines; FileError passes through.
  // A base that the last load found but could not read (or refused as too
  // large) is never replaced: the save throws FileError with the load's
  // reason and leaves it as it is. Nor is one that another program (a
  // second run, vaz-base) wrote since this run loaded or last saved it: the
  // records go beside it instead (see SaveLocalBase), and a status line
  // names both files.
  //
  // The first save of a run keeps the base as loaded as backup 1 of up to
  // settings.Backups; a status line says so when no backup can be made.
  void OnSaveBase();
  // Puts backup n of settings.BaseFile back (the current file becomes
  // backup 1) and loads it with OnLoadBase's status lines; what was learned
  // since the last save is dropped, as by a reload. No backup n: a status
  // line, and nothing changes. FileError when the files cannot be renamed.
  void OnRestoreBase(int n);
  void AppendExchange(CString userText, CString replyText);

  // Forget: the answer variant the last turn gave goes from its record, the
  // rotation going on as if it had never been there; when it was the
  // record's only answer the record goes, and its phrase is added to the
  // refused list beside the base (RefusedPhrases) so that no merge brings
  // it back. A status line names the phrase and the answer. Only once a
  // turn: afterwards, and when the last turn gave no answer from the base,
  // it adds "[Нечего забывать]" and changes nothing. The last record of the
  // base is not forgotten either, since a base of no records is never
  // saved and the file would keep it.
  // Unforget puts back what the last forget removed, exactly as it was,
  // and takes its phrase off the refused list again; until the next turn
  // or load, else "[Нечего возвращать]".
  // A refused list that cannot be written throws FileError before the
  // memory changes.
  void OnForget();
  void OnUnforget();
  bool CanForget() const;
  bool CanUnforget() const { return forgotten_.has_value(); }
  // The exit steps; every step is attempted. Returns one message per failed
  // step (UTF-8), empty when all went well; a base that went beside its
  // file is such a message too.
  std::vector<std::string> SaveOnExit();
  // The steps of SaveOnExit that keep what was learned (the pad's picture,
  // the settings, the base per SaveBase) but not the chat log, which only
  // the real exit appends: for a desktop session that is about to end.
  std::vector<std::string> SaveLearned();
  // Once the exit steps have run: hands the brain to a holder that is never
  // freed and leaves an empty one here, so that the process does not end by
  // giving back, record by record, memory the system takes back anyway; the
  // bulk of the left brain's pages then go back to the system on several
  // threads, so that the end has little left to tear down.
  void LeaveBrainAtExit();

  CString link;
  CString lastPhrase;
  int conversationStarted = 0;
  int awaitingAnswer = 0;
  CAppSettings settings;
  CBrain brain;
  int layoutState = 0;
  CString inputText;
  bool firstRun = false;      // ReadSettings found no base file name
  bool updateDue = false;     // the schedule offers the exchange
  bool closeRequested = false;  // a reply carried "_CLOSE_"

 private:
  // SaveToFile of settings.BaseFile, unless it is the unread base or has
  // been written by someone else since this run last loaded or saved it:
  // then the records go to "<base>.<date>-<time>" beside it, and that name
  // is returned (empty when the base itself was saved).
  CString SaveLocalBase();
  // The message (Windows-1251) that names the base and where this run's
  // records went instead.
  CString WrittenBesideText(const CString& beside) const;

  // The answer the last turn gave: the record, its phrase and the variant.
  struct GivenAnswer {
    int record = -1;
    CString phrase;
    CString variant;
  };
  // What the last forget took away, to be put back.
  struct Forgotten {
    GivenAnswer answer;
    CPhraseRecord before;  // the record as it was
    bool removed = false;  // the whole record went
    bool refusedAdded = false;
    int chosenIndex = -1;
  };
  // A turn or a load ends what forget and unforget can reach.
  void ForgetNothingYet() {
    givenAnswer_.reset();
    forgotten_.reset();
  }
  // Adds phrase to the refused list beside the base, or takes it off;
  // true when the list changed and was written.
  bool ChangeRefused(const CString& phrase, bool add);

  std::optional<GivenAnswer> givenAnswer_;
  std::optional<Forgotten> forgotten_;
  MainWindowOps* window_;  // not owned
  CString unreadBase_;       // the base the last load could not read
  int unreadBaseError_ = 0;  // and why (errno)
  // The base file as this run last loaded or saved it; knownBase_ empty
  // when there is none to compare with, knownIdentity_ empty when there
  // was no file.
  CString knownBase_;
  std::optional<FileIdentity> knownIdentity_;
  // At most one backup a run: the base as loaded.
  bool backupTaken_ = false;
};

#endif  // VAZ_APP_MAIN_LOGIC_H_
