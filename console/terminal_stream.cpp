// SPDX-License-Identifier: GPL-3.0-or-later
#include "console/terminal_stream.h"

#include "console/terminal_text.h"

namespace {

// Where the last character of utf8 begins when it is not whole yet, else
// utf8's size: the bytes from there on wait for the rest.
size_t WholeCharactersEnd(const std::string& utf8) {
  size_t start = utf8.size();
  for (size_t back = 0; back < 4 && start > 0; ++back) {
    const auto byte = static_cast<unsigned char>(utf8[start - 1]);
    if ((byte & 0xC0) != 0x80) {
      // A lead byte: how many bytes its character takes.
      const size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
      return start - 1 + length > utf8.size() ? start - 1 : utf8.size();
    }
    --start;
  }
  return utf8.size();
}

}  // namespace

TerminalStream::TerminalStream(std::ostream& stream, const TerminalText& text)
    : stream_(stream), text_(text), target_(stream.rdbuf(this)) {}

TerminalStream::~TerminalStream() {
  sync();
  if (!pending_.empty()) target_->sputn(pending_.data(), static_cast<std::streamsize>(pending_.size()));
  stream_.rdbuf(target_);
}

TerminalStream::int_type TerminalStream::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  pending_ += traits_type::to_char_type(c);
  if (c == '\n') Pass();
  return c;
}

std::streamsize TerminalStream::xsputn(const char* s, std::streamsize n) {
  pending_.append(s, static_cast<size_t>(n));
  if (pending_.find('\n') != std::string::npos) Pass();
  return n;
}

int TerminalStream::sync() {
  Pass();
  return target_->pubsync();
}

void TerminalStream::Pass() {
  const size_t end = WholeCharactersEnd(pending_);
  if (end == 0) return;
  const std::string converted = text_.ToTerminal(std::string_view(pending_).substr(0, end));
  target_->sputn(converted.data(), static_cast<std::streamsize>(converted.size()));
  pending_.erase(0, end);
}
