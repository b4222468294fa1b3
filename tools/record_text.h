// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_TOOLS_RECORD_TEXT_H_
#define VAZ_TOOLS_RECORD_TEXT_H_

#include <optional>
#include <string>
#include <string_view>

#include "base/cstring.h"
#include "engine/phrase_record.h"

// One record as one line of UTF-8 text and back, for the base tool's dump
// and build. The six fields keep the record's order: phrase, exclude,
// context, picture, author, answers.
//
// TSV: the fields separated by tabs. A backslash, a tab, a line break and
// any other byte that UTF-8 text cannot carry back unchanged (the control
// bytes and 0x98, which the code page leaves unassigned) are escaped as
// \\ \t \n \r or \xHH, so every byte of a field comes back as it was.
//
// JSONL: one object {"phrase": "...", ...} with the six keys in that order;
// the unassigned byte 0x98 is written as \u0098. Reading takes the keys in
// any order, and a missing key is an empty field.
//
// With pictures set, a picture of 609 cells "0"/"1" is shown as 29 lines of
// 21 cells, "#" set and "." clear: in TSV as 29 lines after the record's
// line (a view only: build does not read it back), in JSONL as an array of
// 29 strings (which build does read back). Any other picture text is
// written as it is.

enum class RecordFormat { kTsv, kJsonl };

// The record's text; without a final line break when pictures is off.
std::string RecordToText(const CPhraseRecord& record, RecordFormat format,
                         bool pictures);

// Parses one line written by RecordToText (pictures off, or JSONL). False
// with error (Russian, UTF-8) saying what is wrong.
bool RecordFromText(std::string_view line, RecordFormat format,
                    CPhraseRecord& record, std::string& error);

// Why record cannot be written so that it reads back the same, as a record
// the program could have written: "поле answers: ..." naming the field and
// what is wrong (a mark byte inside a text, a word list not opening with
// "|", a "|" in the picture or the author, no phrase, no answer, a picture
// that is not 609 cells). Nothing for a sound record.
std::optional<std::string> UnwritableField(const CPhraseRecord& record);

// A picture text as 29 rows of 21 cells; empty when it is not 609 cells of
// "0"/"1".
bool PictureRows(std::string_view picture, std::string rows[29]);

// Windows-1251 text from UTF-8 that holds only characters of the code page
// (plus U+0098 for the unassigned byte); false otherwise.
bool Utf8ToCp1251Exactly(std::string_view utf8, CString& out);

#endif  // VAZ_TOOLS_RECORD_TEXT_H_
