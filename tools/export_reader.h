// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_TOOLS_EXPORT_READER_H_
#define VAZ_TOOLS_EXPORT_READER_H_

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "engine/phrase_record.h"
#include "tools/base_check.h"

// Reads a knowledge base file a piece at a time, as the exchange server's
// builder reads uploads it cannot trust: only the record being read is held,
// however large the file. Each record is handed on as soon as it is
// complete, and the file is checked as it goes by the rule of FindDamage:
// every record must be one the program could have written, and its bytes
// exactly what the program's writer makes of it. The first fault ends the
// reading.
class ExportReader {
 public:
  // Receives each complete record, in file order; false stops the reading
  // (Feed and Finish then return false with no damage).
  using RecordFn = std::function<bool(const CPhraseRecord& record)>;

  // maxRecordBytes: a record that grows larger stops the reading
  // (tooLarge()), before it can take more memory.
  ExportReader(RecordFn onRecord, size_t maxRecordBytes)
      : onRecord_(std::move(onRecord)), maxRecordBytes_(maxRecordBytes) {}
  ExportReader(const ExportReader&) = delete;
  ExportReader& operator=(const ExportReader&) = delete;

  // The next stored (scrambled) bytes of the file. False once the file is
  // found damaged or the receiver stopped.
  bool Feed(std::string_view stored);
  // The end of the file: the last record is handed on. False as Feed.
  bool Finish();

  // Where the file is damaged, once Feed or Finish has said so.
  const std::optional<BaseDamage>& damage() const { return damage_; }
  // Bytes held for the record being read.
  size_t pendingBytes() const { return raw_.capacity() + held_; }
  // Whether a record outgrew maxRecordBytes.
  bool tooLarge() const { return tooLarge_; }

 private:
  bool Complete();
  bool Fail(size_t offset, std::string what);

  RecordFn onRecord_;
  size_t maxRecordBytes_;
  bool tooLarge_ = false;
  std::array<std::string, 6> fields_;
  int field_ = -1;          // the current field, -1 before the first mark
  std::string raw_;         // the plain bytes of the pending record
  size_t held_ = 0;         // the fields' capacity
  size_t offset_ = 0;       // bytes of the file read so far
  size_t recordStart_ = 0;  // where the pending record starts
  int record_ = 0;          // its index
  bool stopped_ = false;
  std::optional<BaseDamage> damage_;
};

#endif  // VAZ_TOOLS_EXPORT_READER_H_
