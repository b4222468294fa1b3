// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_STORAGE_PHRASE_READER_H_
#define VAZ_STORAGE_PHRASE_READER_H_

// The phrases of a base's records without the rest of them, and one record
// decoded on its own: what a merge needs to compare an update with the
// memory before it takes any record whole.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "engine/phrase_record.h"

namespace base_format {

// The phrases of consecutive records of a content, and where each record's
// bytes start, without decoding anything else.
struct PhraseTable {
  std::string text;             // the phrases, one after the other
  std::vector<size_t> ends;     // phrase k ends at ends[k] in text
  std::vector<size_t> starts;   // record k is bytes [starts[k], starts[k + 1])
  size_t size() const { return ends.size(); }
  std::string_view Phrase(size_t k) const {
    const size_t from = k == 0 ? 0 : ends[k - 1];
    return std::string_view(text).substr(from, ends[k] - from);
  }
};

// The phrases of the records in bytes [begin, end) of a complete content,
// where both begin and end are record starts (NextRecordAt), read on several
// threads: one table a part, the parts in order. Together the tables hold
// the phrases DecodeRecords gives for that stretch, in order.
std::vector<PhraseTable> ReadPhrases(std::string_view content, size_t begin,
                                     size_t end);

// Replaces out with the record whose bytes in a complete content are
// [begin, end), as a PhraseTable gives them: the record DecodeRecords gives
// there.
void DecodeRecordAt(std::string_view content, size_t begin, size_t end,
                    CPhraseRecord& out);

}  // namespace base_format

#endif  // VAZ_STORAGE_PHRASE_READER_H_
