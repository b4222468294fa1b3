#ifndef VAZ_TOOLS_TEACHER_H_
#define VAZ_TOOLS_TEACHER_H_

#include "app/main_logic.h"
#include "base/cstring.h"

// Teaches question/answer pairs through the main window's own turn, so a
// pair is learned exactly as a user typing it would teach it: the question
// typed and asked about, then the answer typed (cut to the input limit,
// control characters as blanks, normalised, a leading "." dropped). The
// teaching never runs an answer search on the taught brain, so no record's
// context or answer order changes and the recent inputs stay empty.
class Teacher : private InputFieldOnly {
 public:
  // userName: who taught the records (their author is " " + userName).
  explicit Teacher(const CString& userName);
  Teacher(const Teacher&) = delete;
  Teacher& operator=(const Teacher&) = delete;

  // False when the turn would refuse the question or the answer (no word
  // in it); nothing is learned then.
  bool Teach(const CString& question, const CString& answer);

  // What the turn makes of a typed line before it answers it; empty when it
  // would refuse the line.
  static CString AsTyped(const CString& text);

  CBrain& brain() { return logic_.brain; }

 private:
  MainWindowLogic logic_{this};
};

#endif  // VAZ_TOOLS_TEACHER_H_
