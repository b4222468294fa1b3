// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_UI_QT_TEXT_H_
#define VAZ_UI_QT_TEXT_H_

#include <QString>

#include "base/codepage.h"
#include "base/cstring.h"
#include "engine/text_utils.h"

// Windows-1251 text to and from the widgets.

inline QString ToQString(const CString& text) {
  return QString::fromStdString(Cp1251ToUtf8(text));
}

// A character the code page cannot hold becomes "?".
inline CString FromQString(const QString& text) {
  return Utf8ToCp1251(text.toStdString());
}

// A one-line field whose text ends up in the base or the profile: a pasted
// line break or other control character is read as a blank, since the base
// marks its fields with control bytes.
inline CString FromLineEdit(const QString& text) {
  CString bytes = FromQString(text);
  BlankControlCharacters(bytes);
  return bytes;
}

#endif  // VAZ_UI_QT_TEXT_H_
