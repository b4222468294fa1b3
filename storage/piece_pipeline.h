// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_STORAGE_PIECE_PIPELINE_H_
#define VAZ_STORAGE_PIECE_PIPELINE_H_

// A save's content encoded on a few threads while the caller writes it out
// piece by piece.

#include <cstddef>
#include <functional>
#include <span>
#include <string_view>

#include "engine/phrase_record.h"

namespace base_format {

// Receives one piece of an encoded content; false to stop the encoding.
using PieceFn = std::function<bool(std::string_view piece)>;

// Hands the file content of records (scrambled) to put in order, in pieces
// cut at record boundaries of about pieceBytes each (a larger record is a
// piece of its own): put in turn together they are EncodeRecords(records).
// put runs on the calling thread; large arrays are encoded on other threads
// meanwhile, the next pieces while put takes one, so only a few pieces are
// in memory at once. Once put returns false no more pieces come. Returns
// the bytes put took. An exception of put or of the encoding (memory
// running out) ends the encoding and is thrown on here.
size_t EncodeInPieces(std::span<const CPhraseRecord> records,
                      size_t pieceBytes, const PieceFn& put);

}  // namespace base_format

#endif  // VAZ_STORAGE_PIECE_PIPELINE_H_
