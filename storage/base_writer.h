// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_STORAGE_BASE_WRITER_H_
#define VAZ_STORAGE_BASE_WRITER_H_

// Writing records as a knowledge base's content (the layout is in
// storage/base_layout.h).

#include <cstddef>
#include <span>
#include <string>

#include "engine/phrase_record.h"

namespace base_format {

// Appends the plain (unscrambled) form of record to out.
void AppendPlainRecord(const CPhraseRecord& record, std::string& out);

// In place: plain -> stored, and stored -> plain.
void Scramble(std::string& bytes);
void Unscramble(std::string& bytes);

// Length in bytes of the file content of records.
size_t EncodedSize(std::span<const CPhraseRecord> records);

// Writes the file content of records (scrambled) to out, which has room for
// exactly EncodedSize(records) bytes. Large arrays are encoded on several
// threads, each writing its own part of out.
void EncodeInto(std::span<const CPhraseRecord> records, char* out);

// The complete file content of records, in order. reserve is a capacity
// hint for the stream.
std::string EncodeRecords(std::span<const CPhraseRecord> records,
                          size_t reserve = 0);

// The bytes record takes in a content.
size_t RecordSize(const CPhraseRecord& record);
// Writes record (scrambled) at out, which has room for RecordSize(record)
// bytes; returns the end.
unsigned char* PutRecord(const CPhraseRecord& record, unsigned char* out);

}  // namespace base_format

#endif  // VAZ_STORAGE_BASE_WRITER_H_
