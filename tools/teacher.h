// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_TOOLS_TEACHER_H_
#define VAZ_TOOLS_TEACHER_H_

#include "app/main_logic.h"
#include "base/cstring.h"

// Teaches question/answer pairs through the main window's own turn, with
// the keystrokes a user would type into vaz-console: the question, then the
// answer when the bot asks for one, or "." and the answer when the bot gave
// an answer of its own; nothing more when the turn refused the question.
// Each line is cut to the input limit, control characters become blanks
// and the turn normalises it. The turns run in
// full, answer search included, on the settings a first run starts with,
// so the records come out byte for byte as the console's from the same
// keystrokes.
class Teacher : private InputFieldOnly {
 public:
  enum class Outcome {
    kLearned,
    kNoWordInQuestion,  // the turn refused the question
    kDotQuestion,       // a question opening with "." is a correction,
                        // refused with nothing to correct
    kDotCorrection,     // ... taken as one of the line before it, and the
                        // answer learned for its text
    kNoWordInAnswer,    // the turn refused the answer
  };

  // userName: who taught the records (their author is " " + userName).
  explicit Teacher(const CString& userName);
  Teacher(const Teacher&) = delete;
  Teacher& operator=(const Teacher&) = delete;

  // ":new": the recent inputs are forgotten.
  void NewDialogue();
  // Types question, then the answer as above.
  Outcome Teach(const CString& question, const CString& answer);

  // What the turn makes of a typed line before it answers it; empty when it
  // would refuse the line.
  static CString AsTyped(const CString& text);

  CBrain& brain() { return logic_.brain; }

 private:
  void Type(const CString& line);

  MainWindowLogic logic_{this};
};

#endif  // VAZ_TOOLS_TEACHER_H_
