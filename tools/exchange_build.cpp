// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/exchange_build.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <ostream>
#include <span>

#include "engine/brain.h"
#include "storage/base_format.h"

namespace {

// What one phrase costs the index beyond its bytes: a node and a bucket.
constexpr size_t kIndexEntryBytes = 48;

// Compares with ASCII digits directly, so the locale plays no part. Empty text passes; the caller
// hands in exactly 12 characters.
bool Digits(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

// Expects two characters already checked by Digits: "07" gives 7.
int Number(std::string_view two) {
  return (two[0] - '0') * 10 + (two[1] - '0');
}

}  // namespace

// The name is cut from its end, so the user part may itself contain underscores. In
// "vasya_150301143005.rb", 21 characters long, the stamp starts at 21 - 3 - 12 = 6 and the user is
// the 5 characters before the underscore. An empty user part is accepted.
std::optional<ExportName> ParseExportName(std::string_view fileName) {
  constexpr std::string_view kSuffix = ".rb";
  constexpr size_t kStamp = 12;
  if (fileName.size() < kStamp + 1 + kSuffix.size() ||
      !fileName.ends_with(kSuffix)) {
    return std::nullopt;
  }
  const size_t stampAt = fileName.size() - kSuffix.size() - kStamp;
  const std::string_view stamp = fileName.substr(stampAt, kStamp);
  if (fileName[stampAt - 1] != '_' || !Digits(stamp)) return std::nullopt;
  const std::string_view user = fileName.substr(0, stampAt - 1);
  // Without the cast, bytes of a UTF-8 name from 0x80 up would be negative where char is signed
  // and would count as control characters.
  if (std::any_of(user.begin(), user.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 || c == '/';
      })) {
    return std::nullopt;
  }

  std::tm local{};
  local.tm_mday = Number(stamp.substr(0, 2));
  local.tm_mon = Number(stamp.substr(2, 2)) - 1;
  const int year = Number(stamp.substr(4, 2));
  // tm_year counts from 1900: "01" becomes 2001 and is stored as 101, "85" is stored as 85.
  local.tm_year = (year >= 70 ? 1900 + year : 2000 + year) - 1900;
  local.tm_hour = Number(stamp.substr(6, 2));
  local.tm_min = Number(stamp.substr(8, 2));
  local.tm_sec = Number(stamp.substr(10, 2));
  // A negative value leaves it to mktime to find out whether summer time applied.
  local.tm_isdst = -1;
  // mktime normalizes its argument in place, so the request is kept for comparison. The time of
  // day is only range-checked, since mktime may shift an hour that a clock change skipped.
  const std::tm asked = local;
  const std::time_t time = std::mktime(&local);
  // mktime carries 31.02 over into March; a real stamp never needs that.
  if (time == static_cast<std::time_t>(-1) || local.tm_mday != asked.tm_mday ||
      local.tm_mon != asked.tm_mon || asked.tm_hour > 23 || asked.tm_min > 59 ||
      asked.tm_sec > 59) {
    return std::nullopt;
  }
  return ExportName{std::string(user), time};
}

// The view is made anew from the string on each call, so spans stay valid when plain_ reallocates.
size_t UpdateBase::Hash::operator()(const Span& span) const {
  return std::hash<std::string_view>()(
      std::string_view(*plain).substr(span.offset, span.length));
}

bool UpdateBase::Equal::operator()(const Span& x, const Span& y) const {
  const std::string_view bytes(*plain);
  return bytes.substr(x.offset, x.length) == bytes.substr(y.offset, y.length);
}

// The index's functors point at this object's own plain_; a copied index would go on reading the
// other object's stream, hence no copying.
UpdateBase::UpdateBase() : phrases_(0, Hash{&plain_}, Equal{&plain_}) {}

// The record is appended before it is looked up, because the index can only hash bytes already in
// plain_. A phrase already present is then cut off again, which leaves the first record in place.
void UpdateBase::Add(const CPhraseRecord& record) {
  // The stream grows by a quarter at a time rather than doubling, so that
  // what it holds stays close to what it needs.
  const size_t need = base_format::EncodedSize(std::span(&record, 1));
  // A full capacity of 1000000 bytes grows to 1254096, or further if this one record needs more.
  if (plain_.size() + need > plain_.capacity()) {
    plain_.reserve(std::max(plain_.size() + need,
                            plain_.capacity() + plain_.capacity() / 4 + 4096));
  }
  // The phrase opens a record's plain form, each '|' as its mark: equal
  // phrases have equal bytes there, and only they do.
  const Span phrase{plain_.size(), record.phrase.size()};
  if (CBrain::IsTaughtHere(record)) {
    // The caller's record stays unchanged, as the same one may be added to other bases that test
    // its mark themselves.
    CPhraseRecord received = record;
    CBrain::MarkShared(received);
    base_format::AppendPlainRecord(received, plain_);
  } else {
    base_format::AppendPlainRecord(record, plain_);
  }
  if (!phrases_.insert(phrase).second) {
    plain_.resize(phrase.offset);
    return;
  }
  ++count_;
  // A phrase missing from added_ would be unknown to Rollback, so a failed push_back undoes the
  // whole step. The erase precedes the resize because it hashes the bytes about to be cut off.
  try {
    added_.push_back(phrase);
  } catch (...) {
    phrases_.erase(phrase);
    plain_.resize(phrase.offset);
    --count_;
    throw;
  }
}

void UpdateBase::Add(const std::vector<CPhraseRecord>& records) {
  for (const CPhraseRecord& record : records) Add(record);
}

// Capacities are counted rather than sizes, since reserved room is held too; the index part is an
// estimate.
size_t UpdateBase::memory() const {
  return plain_.capacity() + phrases_.size() * kIndexEntryBytes +
         added_.capacity() * sizeof(Span);
}

void UpdateBase::Mark() {
  markedSize_ = plain_.size();
  markedCount_ = count_;
  added_.clear();
}

void UpdateBase::Rollback() {
  // The phrases must leave the index while their bytes are still in plain_: erase hashes and
  // compares them. Shrinking the string afterwards needs no memory.
  for (const Span& span : added_) phrases_.erase(span);
  added_.clear();
  plain_.resize(markedSize_);
  count_ = markedCount_;
}

std::string UpdateBase::TakeContent() {
  // The index goes first, since its spans mean nothing once the stream is moved out and scrambled.
  phrases_.clear();
  count_ = 0;
  added_.clear();
  // clear() keeps the vector's capacity; swapping with an empty vector gives it back.
  std::vector<Span>().swap(added_);
  markedSize_ = markedCount_ = 0;
  std::string content = std::move(plain_);
  plain_.clear();
  base_format::Scramble(content);
  return content;
}

// Bytes from 0x80 up pass unchanged, so UTF-8 names stay readable. A line feed becomes \x0A, and a
// doubled backslash keeps a name that literally contains "\x0A" distinct from it.
std::string PrintableName(std::string_view name) {
  std::string printable;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\') {
      printable += "\\\\";
    } else if (byte < 0x20 || byte == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      printable += escaped;
    } else {
      printable += c;
    }
  }
  return printable;
}
