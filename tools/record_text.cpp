// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/record_text.h"

#include <array>
#include <cstdio>

#include "base/codepage.h"
#include "engine/chat_board.h"
#include "storage/base_format.h"

namespace {

// Turns phrase records into TSV or JSON text and back, and checks whether a record can be written
// to a base file. Records hold Windows-1251 bytes while the text is UTF-8, so both readers take a
// code point at a time through NextCodePoint and ToByte, and refuse what the code page lacks.
// RecordToText and RecordFromText choose the format; kKeys and Field share one field order, which
// the loops over a record rely on.
constexpr unsigned char kUnassigned = 0x98;
// The order must match the table in Field. Index 3, the picture, and index 4, the author, are also
// written as plain numbers further down.
constexpr std::array<const char*, 6> kKeys = {"phrase",  "exclude", "context",
                                              "picture", "author",  "answers"};

// The index is not checked; callers keep it below the size of kKeys.
FieldText* Field(CPhraseRecord& record, size_t index) {
  FieldText* fields[] = {&record.phrase,  &record.exclude, &record.context,
                       &record.picture, &record.author,  &record.answers};
  return fields[index];
}

const FieldText& Field(const CPhraseRecord& record, size_t index) {
  // The cast only lets both overloads share one table; the result is const again and nothing is
  // written through it.
  return *Field(const_cast<CPhraseRecord&>(record), index);
}

const char kHex[] = "0123456789abcdef";

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One UTF-8 sequence at text[i]; i moves past it. False for a malformed one,
// with i where it was.
bool NextCodePoint(std::string_view text, size_t& i, char32_t& codePoint) {
  size_t length = 1;
  if (!DecodeUtf8(text, i, codePoint, length)) return false;
  i += length;
  return true;
}

// The code page byte of a code point; false when the code page has none.
bool ToByte(char32_t cp, char& byte) {
  // Windows-1251 gives byte 0x98 no character, so it travels as code point U+0098 and is matched
  // here, ahead of the converter.
  if (cp == kUnassigned) {
    byte = static_cast<char>(kUnassigned);
    return true;
  }
  byte = UnicodeToCp1251(cp);
  // The converter's "?" stands for a character it does not have, so it counts as success only if
  // the text really had a question mark.
  return byte != '?' || cp == U'?';
}

// Tabs and line ends are escaped because they separate fields and records; the backslash is
// escaped so that ParseTsvField can tell an escape from plain text.
std::string TsvField(std::string_view text) {
  std::string out;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (byte < 0x20 || byte == kUnassigned) {
      // Two digits cover a byte: 0x1B gives 1 and b, written as \x1b.
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    } else {
      AppendUtf8(out, Cp1251ToUnicode(byte));
    }
  }
  return out;
}

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (byte < 0x20 || byte == kUnassigned) {
      out += "\\u00";
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    } else {
      AppendUtf8(out, Cp1251ToUnicode(byte));
    }
  }
  out += '"';
  return out;
}

// A TSV field back into code page bytes.
bool ParseTsvField(std::string_view text, CString& out, std::string& error) {
  out.clear();
  for (size_t i = 0; i < text.size();) {
    if (text[i] == '\\') {
      if (i + 1 >= text.size()) {
        error = "обратная косая черта в конце поля";
        return false;
      }
      const char what = text[i + 1];
      i += 2;
      // Each continue goes on with the outer loop, so an escaped character skips the UTF-8
      // decoding below.
      switch (what) {
        case '\\':
          out += '\\';
          continue;
        case 't':
          out += '\t';
          continue;
        case 'n':
          out += '\n';
          continue;
        case 'r':
          out += '\r';
          continue;
        case 'x': {
          // i is already past the "x"; a digit missing at the end of the field counts as a wrong
          // one.
          const int high = i < text.size() ? HexValue(text[i]) : -1;
          const int low = i + 1 < text.size() ? HexValue(text[i + 1]) : -1;
          if (high < 0 || low < 0) {
            error = "после \\x нужны две шестнадцатеричные цифры";
            return false;
          }
          // The value is a code page byte, not a code point, and goes in without ToByte: \x98
          // gives 9 * 16 + 8 = 152.
          out += static_cast<char>(high * 16 + low);
          i += 2;
          continue;
        }
        default:
          error = std::string("неизвестная последовательность \\") + what;
          return false;
      }
    }
    char32_t cp = 0;
    char byte = 0;
    if (!NextCodePoint(text, i, cp)) {
      error = "текст не в UTF-8";
      return false;
    }
    if (!ToByte(cp, byte)) {
      error = "символ, которого нет в кодировке Windows-1251";
      return false;
    }
    out += byte;
  }
  return true;
}

// A small reader of the JSON objects RecordToText writes.
class JsonReader {
 public:
  explicit JsonReader(std::string_view text) : text_(text) {}

  bool ReadRecord(CPhraseRecord& record, std::string& error) {
    // Keys may come in any order and may be left out; those fields stay as a new record has them.
    // A repeated key overwrites the earlier value.
    record = CPhraseRecord();
    if (!Expect('{')) return Fail("ожидается объект {...}", error);
    SkipBlanks();
    // An empty object is accepted only here. After a comma the loop demands another key, so
    // "{...,}" is refused.
    if (Peek() == '}') return Finish(error);
    for (;;) {
      CString key;
      if (!ReadString(key, error)) return false;
      size_t index = 0;
      while (index < kKeys.size() && key != kKeys[index]) ++index;
      if (index == kKeys.size()) {
        return Fail("неизвестное поле \"" + Cp1251ToUtf8(key) + "\"", error);
      }
      if (!Expect(':')) return Fail("ожидается \":\"", error);
      SkipBlanks();
      CString text;
      // A picture may be an array of rows or a plain string; RecordToText writes both forms.
      if (index == 3 && Peek() == '[') {
        if (!ReadPictureRows(text, error)) return false;
      } else if (!ReadString(text, error)) {
        return false;
      }
      *Field(record, index) = text;
      SkipBlanks();
      if (Peek() == ',') {
        ++pos_;
        continue;
      }
      if (Peek() == '}') return Finish(error);
      return Fail("ожидается \",\" или \"}\"", error);
    }
  }

 private:
  // The '\0' returned at the end equals none of the characters the parser looks for, so callers
  // need no separate check for the end.
  char Peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }
  // A newline is not skipped, as the object has to stand on one line; '\r' is, so a line ending in
  // CRLF still passes.
  void SkipBlanks() {
    while (pos_ < text_.size() &&
           (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\r')) {
      ++pos_;
    }
  }
  bool Expect(char c) {
    SkipBlanks();
    if (Peek() != c) return false;
    ++pos_;
    return true;
  }
  bool Fail(const std::string& what, std::string& error) {
    // The place is counted from 1 and in bytes, so a Cyrillic letter before it counts as two.
    error = what + " (символ " + std::to_string(pos_ + 1) + ")";
    return false;
  }
  bool Finish(std::string& error) {
    // The caller has seen the closing brace but not stepped over it. Only blanks may follow it.
    ++pos_;
    SkipBlanks();
    if (pos_ != text_.size()) return Fail("лишний текст после объекта", error);
    return true;
  }

  bool ReadHex4(char32_t& value) {
    // The length is checked once for all four digits. "0416" builds up as 0, 4, 0x41, 0x416.
    if (pos_ + 4 > text_.size()) return false;
    value = 0;
    for (int k = 0; k < 4; ++k) {
      const int digit = HexValue(text_[pos_++]);
      if (digit < 0) return false;
      value = value * 16 + static_cast<char32_t>(digit);
    }
    return true;
  }

  bool ReadString(CString& out, std::string& error) {
    out.clear();
    if (!Expect('"')) return Fail("ожидается строка в кавычках", error);
    for (;;) {
      if (pos_ >= text_.size()) return Fail("строка не закрыта", error);
      char32_t cp = 0;
      const char c = text_[pos_];
      if (c == '"') {
        ++pos_;
        return true;
      }
      // JSON allows control characters in a string only as escapes.
      if (static_cast<unsigned char>(c) < 0x20) {
        return Fail("управляющий символ внутри строки", error);
      }
      if (c == '\\') {
        ++pos_;
        // If the text ends after the backslash, Peek gives '\0' and the default case reports it,
        // although pos_ is then past the end.
        const char what = Peek();
        ++pos_;
        switch (what) {
          case '"':
            cp = '"';
            break;
          case '\\':
            cp = '\\';
            break;
          case '/':
            cp = '/';
            break;
          case 'b':
            cp = 0x08;
            break;
          case 'f':
            cp = 0x0C;
            break;
          case 'n':
            cp = '\n';
            break;
          case 'r':
            cp = '\r';
            break;
          case 't':
            cp = '\t';
            break;
          case 'u': {
            if (!ReadHex4(cp)) return Fail("после \\u нужны 4 цифры", error);
            // Characters above U+FFFF come as two escapes: D83D DE00 gives 0x10000 + (0x3D << 10)
            // + 0x200 = 0x1F600. Both halves are read before ToByte judges the character, so a
            // broken pair gets its own message.
            if (cp >= 0xD800 && cp < 0xDC00) {
              char32_t low = 0;
              if (Peek() != '\\' || pos_ + 1 >= text_.size() ||
                  text_[pos_ + 1] != 'u') {
                return Fail("неполная суррогатная пара", error);
              }
              pos_ += 2;
              if (!ReadHex4(low) || low < 0xDC00 || low > 0xDFFF) {
                return Fail("неполная суррогатная пара", error);
              }
              cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            }
            break;
          }
          default:
            return Fail("неизвестная последовательность в строке", error);
        }
      } else if (!NextCodePoint(text_, pos_, cp)) {
        return Fail("текст не в UTF-8", error);
      }
      char byte = 0;
      if (!ToByte(cp, byte)) {
        return Fail("символ, которого нет в кодировке Windows-1251", error);
      }
      out += byte;
    }
  }

  bool ReadPictureRows(CString& picture, std::string& error) {
    ++pos_;  // '['
    std::string rows[CChatBoard::kRows];
    for (int row = 0; row < CChatBoard::kRows; ++row) {
      if (row > 0 && !Expect(',')) return Fail("ожидается \",\"", error);
      CString text;
      if (!ReadString(text, error)) return false;
      // Both conditions are needed: a row of the right length could hold other characters, and a
      // short one would be indexed past its end below.
      if (text.size() != static_cast<size_t>(CChatBoard::kColumns) ||
          text.find_first_not_of("#.") != CString::npos) {
        return Fail("строка рисунка - 21 знак \"#\" или \".\"", error);
      }
      rows[row] = text;
    }
    if (!Expect(']')) return Fail("в рисунке 29 строк", error);
    // Rows are written for a picture of 609 cells only, so all clear they
    // are still that picture, not the empty text of a pad never drawn on.
    picture.assign(CChatBoard::kCellCount, '0');
    for (int column = 0; column < CChatBoard::kColumns; ++column) {
      for (int row = 0; row < CChatBoard::kRows; ++row) {
        if (rows[row][static_cast<size_t>(column)] == '#') {
          // Cells are stored column by column while the text goes row by row: with 29 rows, column
          // 2 of row 5 is cell 2 * 29 + 5 = 63. PictureRows uses the same formula the other way.
          picture[static_cast<size_t>(column * CChatBoard::kRows + row)] = '1';
        }
      }
    }
    return true;
  }

  std::string_view text_;
  size_t pos_ = 0;
};

}  // namespace

bool PictureRows(std::string_view picture, std::string rows[29]) {
  // An empty picture or one of another form gives false and leaves rows untouched; RecordToText
  // then writes the field as ordinary text.
  if (picture.size() != static_cast<size_t>(CChatBoard::kCellCount) ||
      picture.find_first_not_of("01") != CString::npos) {
    return false;
  }
  for (int row = 0; row < CChatBoard::kRows; ++row) {
    rows[row].clear();
    for (int column = 0; column < CChatBoard::kColumns; ++column) {
      const char cell =
          picture[static_cast<size_t>(column * CChatBoard::kRows + row)];
      rows[row] += cell == '1' ? '#' : '.';
    }
  }
  return true;
}

std::string RecordToText(const CPhraseRecord& record, RecordFormat format,
                         bool pictures) {
  std::string rows[CChatBoard::kRows];
  const bool grid = pictures && PictureRows(record.picture, rows);
  std::string out;
  if (format == RecordFormat::kTsv) {
    for (size_t i = 0; i < kKeys.size(); ++i) {
      if (i > 0) out += '\t';
      // The picture's column stays empty but keeps its tab, so the answers are still the sixth
      // field. The grid follows the line as rows of its own.
      if (!(i == 3 && grid)) out += TsvField(Field(record, i));
    }
    if (grid) {
      for (const std::string& row : rows) out += "\n" + row;
    }
    return out;
  }
  out = "{";
  for (size_t i = 0; i < kKeys.size(); ++i) {
    if (i > 0) out += ", ";
    out += std::string("\"") + kKeys[i] + "\": ";
    if (i == 3 && grid) {
      out += "[";
      for (int row = 0; row < CChatBoard::kRows; ++row) {
        if (row > 0) out += ", ";
        // Rows consist of "#" and "." alone, so they need no escaping.
        out += "\"" + rows[row] + "\"";
      }
      out += "]";
    } else {
      out += JsonString(Field(record, i));
    }
  }
  out += "}";
  return out;
}

bool RecordFromText(std::string_view line, RecordFormat format,
                    CPhraseRecord& record, std::string& error) {
  if (format == RecordFormat::kJsonl) {
    return JsonReader(line).ReadRecord(record, error);
  }
  // On failure the record keeps the fields read before the faulty one.
  record = CPhraseRecord();
  size_t start = 0;
  for (size_t i = 0; i < kKeys.size(); ++i) {
    const size_t tab = line.find('\t', start);
    const bool last = i + 1 == kKeys.size();
    // Every field but the last must end in a tab, and the last must not contain one. With four
    // tabs the fifth field fails, with six the sixth does.
    if (last != (tab == std::string_view::npos)) {
      error = "нужно 6 полей через табуляцию";
      return false;
    }
    const std::string_view text =
        line.substr(start, last ? std::string_view::npos : tab - start);
    std::string why;
    CString field;
    if (!ParseTsvField(text, field, why)) {
      error = std::string("поле ") + kKeys[i] + ": " + why;
      return false;
    }
    *Field(record, i) = field;
    // After the last field tab is npos and this wraps to 0, but the loop ends before start is used
    // again.
    start = tab + 1;
  }
  return true;
}

// Returns the first obstacle found, or nullopt if the record can be written. Fields are checked
// one by one in kKeys order, and the rules for the whole record come after them.
std::optional<std::string> UnwritableField(const CPhraseRecord& record) {
  for (size_t i = 0; i < kKeys.size(); ++i) {
    const std::string_view text = Field(record, i).view();
    const std::string field = std::string("поле ") + kKeys[i] + ": ";
    for (const char c : text) {
      // A text byte equal to a field mark would open another field when the file is read.
      if (base_format::kFieldOfByte[static_cast<unsigned char>(c)] !=
          base_format::kNoField) {
        char code[8];
        std::snprintf(code, sizeof code, "\\x%02X",
                      static_cast<unsigned char>(c));
        return field + "знак " + code +
               " - это разметка файла базы: текст прочитается иначе";
      }
    }
    const bool wordList = i != 3 && i != 4;
    // Reading turns a field's mark into "|", so a text without it at the front would come back
    // changed: "a" would return as "|a".
    if (wordList && !text.empty() && text.front() != '|') {
      return field + "нужно начало с \"|\" (или пустое поле)";
    }
    if (!wordList && text.find('|') != std::string_view::npos) {
      return field + "знак \"|\" здесь при чтении пропадёт";
    }
  }
  if (record.phrase.empty())
    return std::string("поле phrase: запись без фразы");
  if (record.answers.empty())
    return std::string("поле answers: запись без ответа");
  const std::string_view picture = record.picture.view();
  // No picture at all is allowed; otherwise it must have one character for each cell, 21 * 29 =
  // 609.
  if (!picture.empty() &&
      (picture.size() != static_cast<size_t>(CChatBoard::kCellCount) ||
       picture.find_first_not_of("01") != std::string_view::npos)) {
    return "поле picture: рисунок - 609 знаков \"0\" и \"1\" или ничего, а "
           "не " +
           std::to_string(picture.size()) + " знаков";
  }
  return std::nullopt;
}

bool Utf8ToCp1251Exactly(std::string_view utf8, CString& out) {
  out.clear();
  for (size_t i = 0; i < utf8.size();) {
    char32_t cp = 0;
    char byte = 0;
    // Stops at the first malformed sequence or missing character instead of putting "?" in its
    // place; out then holds what was converted before it.
    if (!NextCodePoint(utf8, i, cp) || !ToByte(cp, byte)) return false;
    out += byte;
  }
  return true;
}
