// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_TOOLS_BASE_CHECK_H_
#define VAZ_TOOLS_BASE_CHECK_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/phrase_record.h"

// Whether a knowledge base file is whole. The format has no checksum, so
// "whole" means: the file is exactly what the program's own writer makes of
// the records it reads as, and each of those records is one the program
// could have written (a phrase, at least one answer, a picture of 609 cells
// or none). A foreign file, a damaged mark or a file cut inside a picture or
// before a record's answers fails; a byte changed inside a text, or a cut
// right inside an answer, cannot be told from a real base.

struct BaseDamage {
  size_t offset = 0;  // first byte of the file that is wrong
  int record = 0;     // the record it belongs to, from 0
  std::string what;   // Russian, UTF-8
};

// Why a record could not have come from the program's writer: no phrase, no
// answer, or a picture that is not 609 cells of '0' and '1'. Nothing for a
// sound record. Russian, UTF-8.
std::optional<std::string> FindRecordFault(const CPhraseRecord& record);

// content: the file's bytes as stored; records: what it reads as
// (base_format::DecodeRecords(content)). Nothing when the file is whole.
std::optional<BaseDamage> FindDamage(std::string_view content,
                                     const std::vector<CPhraseRecord>& records);

#endif  // VAZ_TOOLS_BASE_CHECK_H_
