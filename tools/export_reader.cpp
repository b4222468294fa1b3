// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/export_reader.h"

#include "storage/base_format.h"

namespace {

using base_format::kFieldOfByte;
using base_format::kNoField;

}  // namespace

// Unscrambles a base file byte by byte and cuts it into records: Feed gathers the bytes of one
// record, and Complete checks it and passes it on when the next phrase mark arrives. Finish does
// the same for the last record, which no mark follows. Once stopped_ is set, by a fault, the size
// limit or the receiver, Feed and Finish return false.
bool ExportReader::Fail(size_t offset, std::string what) {
  damage_ = BaseDamage{offset, record_, std::move(what)};
  stopped_ = true;
  return false;
}

bool ExportReader::Feed(std::string_view stored) {
  if (stopped_) return false;
  for (const char c : stored) {
    const auto plain = static_cast<unsigned char>(
        static_cast<unsigned char>(c) + base_format::kScrambleOffset);
    const int opens = kFieldOfByte[plain];
    if (field_ < 0 && opens != base_format::kPhrase) {
      return Fail(0, "файл не начинается с записи: это не база знаний");
    }
    // Complete runs before this mark is stored or counted, so offset_ is still the mark's own
    // place and becomes the start of the new record.
    if (opens == base_format::kPhrase && field_ == base_format::kAnswers) {
      if (!Complete()) return false;
    }
    if (opens != kNoField) field_ = opens;
    // A record of exactly the limit passes; one more byte stops the reading, with no damage noted.
    if (raw_.size() >= maxRecordBytes_) {
      tooLarge_ = stopped_ = true;
      return false;
    }
    raw_.push_back(static_cast<char>(plain));
    // A mark stands for '|', which the picture and the author drop.
    const char counted = opens != kNoField ? '|' : static_cast<char>(plain);
    if (!(counted == '|' && (field_ == base_format::kPicture ||
                             field_ == base_format::kAuthor))) {
      std::string& text = fields_[static_cast<size_t>(field_)];
      const size_t before = text.capacity();
      text.push_back(counted);
      held_ += text.capacity() - before;
    }
    ++offset_;
  }
  return true;
}

bool ExportReader::Finish() {
  if (stopped_) return false;
  if (offset_ == 0) return Fail(0, "файл пуст");
  return Complete();
}

bool ExportReader::Complete() {
  CPhraseRecord record;
  FieldText* const into[] = {&record.phrase,  &record.exclude, &record.context,
                             &record.picture, &record.author,  &record.answers};
  for (size_t i = 0; i < fields_.size(); ++i) {
    *into[i] = fields_[i];
    fields_[i].clear();
  }
  if (const auto fault = FindRecordFault(record)) {
    return Fail(recordStart_, *fault);
  }
  std::string rewritten;
  base_format::AppendPlainRecord(record, rewritten);
  if (rewritten != raw_) {
    // When one text is the beginning of the other, the fault is placed at the shorter one's end.
    size_t differs = 0;
    while (differs < raw_.size() && differs < rewritten.size() &&
           raw_[differs] == rewritten[differs]) {
      ++differs;
    }
    return Fail(recordStart_ + differs,
                "поля записи не в том порядке, в каком их пишет программа");
  }
  // Only the record being read stays in memory.
  for (std::string& text : fields_) std::string().swap(text);
  // Swapping, unlike clear(), gives up the buffers, so the count of held bytes can return to 0.
  held_ = 0;
  raw_.clear();
  if (raw_.capacity() > (1u << 16)) std::string().swap(raw_);
  recordStart_ = offset_;
  if (!onRecord_(record)) {
    stopped_ = true;
    return false;
  }
  ++record_;
  return true;
}
