#ifndef VAZ_ENGINE_TEXT_UTILS_H_
#define VAZ_ENGINE_TEXT_UTILS_H_

#include "base/cstring.h"

// Byte-wise operations on Windows-1251 text. A word list is lower-case words
// each preceded by "|" ("|как|дела").

// True for exactly the 17 word separators: blank ! " % ' * + , - . / : ; = ? \ ~
bool IsDelimiter(char c);

// Upper-case letters of the code page (Latin, Russian and the other Cyrillic
// capitals) become lower case; ё is not folded into е.
void LowerText(CString& text);

// a-z and а-я to upper case; every other byte, ё included, unchanged.
char UpperChar(char c);

// The normal form the bot sees: ё as е, runs of "|" folded, each "|"-segment
// capitalised and closed with a stop; a leading "." survives.
CString NormalizeInput(const CString& text);

// True when every character is a delimiter (so also for the empty string).
bool HasNoWord(const CString& text);

// Word-list building: appends the words of text to list. afterDelimiter is
// the running state; callers start it set so leading delimiters add nothing.
void AppendWords(CString& list, bool& afterDelimiter, const CString& text);

// Control characters (below 0x20) become blanks: the base format uses them
// as field marks, so a text could never store them.
void BlankControlCharacters(CString& text);

// Latin letters for a user name, for file names ("Вася Пупкин 2001" ->
// "vasya_pupkin_").
CString Transliterate(const CString& text);

#endif  // VAZ_ENGINE_TEXT_UTILS_H_
