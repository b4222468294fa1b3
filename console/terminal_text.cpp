// SPDX-License-Identifier: GPL-3.0-or-later
#include "console/terminal_text.h"

#include <langinfo.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <clocale>
#include <cstring>

#include "base/codepage.h"

namespace {

bool IsUtf8(const std::string& codeset) {
  std::string folded;
  for (const char c : codeset) {
    if (c != '-' && c != '_') folded += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return folded == "utf8";
}

// The C library's name for the character set of the C and POSIX locales.
bool IsAscii(const std::string& codeset) {
  return codeset == "ANSI_X3.4-1968" || codeset == "ASCII" ||
         codeset == "US-ASCII";
}

// A terminal's byte that iconv could not take: one byte.
size_t OneByte(std::string_view, size_t) { return 1; }

// A character of UTF-8 that the terminal lacks: its whole sequence.
size_t Utf8Character(std::string_view text, size_t at) {
  char32_t codePoint = 0;
  size_t length = 1;
  return DecodeUtf8(text, at, codePoint, length) ? length : 1;
}

}  // namespace

TerminalText::TerminalText(const std::string& codeset) {
  const bool utf8 = codeset.empty() || IsUtf8(codeset) || IsAscii(codeset);
  toCodePoints_ = iconv_open("UTF-32LE", utf8 ? "UTF-8" : codeset.c_str());
  if (toCodePoints_ == kNone) toCodePoints_ = iconv_open("UTF-32LE", "UTF-8");
  if (utf8) return;
  fromTerminal_ = iconv_open("UTF-8", codeset.c_str());
  toTerminal_ = iconv_open(codeset.c_str(), "UTF-8");
  if (fromTerminal_ == kNone || toTerminal_ == kNone) {
    if (fromTerminal_ != kNone) iconv_close(fromTerminal_);
    if (toTerminal_ != kNone) iconv_close(toTerminal_);
    fromTerminal_ = kNone;
    toTerminal_ = kNone;
  }
}

TerminalText::~TerminalText() {
  if (toCodePoints_ != kNone) iconv_close(toCodePoints_);
  if (fromTerminal_ != kNone) iconv_close(fromTerminal_);
  if (toTerminal_ != kNone) iconv_close(toTerminal_);
}

std::string TerminalText::FromTerminal(std::string_view bytes) const {
  if (fromTerminal_ == kNone) return std::string(bytes);
  return Convert(fromTerminal_, bytes, &OneByte);
}

std::string TerminalText::ToTerminal(std::string_view utf8) const {
  if (toTerminal_ == kNone) return std::string(utf8);
  return Convert(toTerminal_, utf8, &Utf8Character);
}

int TerminalText::ReadCharacter(int fd) const {
  // A character is at most four bytes in any terminal's character set; the
  // bytes are taken one at a time until they make one or cannot.
  char bytes[4];
  size_t count = 0;
  for (;;) {
    const ssize_t got = ::read(fd, bytes + count, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return count == 0 ? -1 : '?';
    ++count;
    if (toCodePoints_ == kNone) return static_cast<unsigned char>(bytes[0]);
    char* in = bytes;
    size_t inLeft = count;
    unsigned char out[8];
    char* put = reinterpret_cast<char*>(out);
    size_t room = sizeof out;
    iconv(toCodePoints_, nullptr, nullptr, nullptr, nullptr);
    const size_t result = iconv(toCodePoints_, &in, &inLeft, &put, &room);
    if (result != static_cast<size_t>(-1) && room <= sizeof out - 4) {
      return static_cast<int>(out[0] | out[1] << 8 | out[2] << 16 |
                              static_cast<unsigned>(out[3]) << 24);
    }
    // A character not complete yet waits for its next byte; anything else
    // cannot be decoded.
    if (result == static_cast<size_t>(-1) && errno == EINVAL && count < sizeof bytes) {
      continue;
    }
    return '?';
  }
}

std::string TerminalText::Convert(iconv_t converter, std::string_view text,
                                  size_t (*skip)(std::string_view, size_t)) {
  std::string out;
  char buffer[256];
  iconv(converter, nullptr, nullptr, nullptr, nullptr);
  size_t at = 0;
  while (at < text.size()) {
    char* in = const_cast<char*>(text.data() + at);
    size_t inLeft = text.size() - at;
    char* put = buffer;
    size_t room = sizeof buffer;
    const size_t result = iconv(converter, &in, &inLeft, &put, &room);
    const int error = errno;
    out.append(buffer, static_cast<size_t>(put - buffer));
    at = text.size() - inLeft;
    if (result != static_cast<size_t>(-1) || error == E2BIG) continue;
    // EILSEQ, or EINVAL for a sequence cut off at the end.
    out += '?';
    at += skip(text, at);
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
  }
  return out;
}

std::string TerminalText::ChooseLocale(bool& lineEditorSafe) {
  lineEditorSafe = true;
  // Only the character type: numbers and messages stay as they were.
  std::setlocale(LC_CTYPE, "");
  std::string codeset = nl_langinfo(CODESET);
  if (!IsAscii(codeset)) return codeset;
  for (const char* utf8 : {"C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
    if (std::setlocale(LC_CTYPE, utf8) != nullptr) return nl_langinfo(CODESET);
  }
  // The line editor cannot take anything but ASCII then; the lines are read
  // as they come, as UTF-8.
  std::setlocale(LC_CTYPE, "C");
  lineEditorSafe = false;
  return "UTF-8";
}
