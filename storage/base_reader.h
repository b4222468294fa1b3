// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_STORAGE_BASE_READER_H_
#define VAZ_STORAGE_BASE_READER_H_

// Reading a knowledge base's content into records (the layout is in
// storage/base_layout.h).

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/context_signature.h"
#include "engine/phrase_record.h"
#include "engine/text_arena.h"
#include "storage/load_limit.h"
#include "storage/load_plan.h"

namespace base_format {

// Parses a plain stream; reads exactly plain.size() bytes. Always returns at
// least one record. The records own their texts, here and in DecodeRecords.
std::vector<CPhraseRecord> DecodePlain(std::string_view plain);

// The records of a complete (scrambled) file content.
std::vector<CPhraseRecord> DecodeRecords(std::string_view content);

// Called with byte ranges [from, to) of the content that the decoder has
// read for the last time, so that their memory can be given back while the
// rest is decoded. Ranges do not overlap; calls may come from several
// threads at once.
using ConsumedFn = void (*)(void* context, size_t from, size_t to);

// A decoded record's non-empty picture: the record's index and
// std::hash<std::string_view> of the picture.
struct PictureNote {
  uint64_t hash;
  size_t index;
};
// One list for each part of a content the decoder cut it into, the parts
// and the notes in record order.
using PictureNotes = std::vector<std::vector<PictureNote>>;

// What DecodeInto does beside decoding.
struct DecodeOptions {
  // The array holds at least this many elements, empty ones after the
  // records decoded.
  size_t minSize = 0;
  // Called with ranges read for the last time, with context.
  ConsumedFn consumed = nullptr;
  void* context = nullptr;
  // Every decoded record with a picture is noted here, by the thread that
  // decoded it while the picture is still at hand.
  PictureNotes* pictures = nullptr;
  // Replaced by SignatureOf the context of each decoded record, in record
  // order, each worked out by the thread that decoded the record, while its
  // context is still in the cache.
  std::vector<ContextSignature>* signatures = nullptr;
  // Replaced by the tally of the records decoded, each added by the thread
  // that decoded it.
  RecordTally* tally = nullptr;
  // When given, the content's own bytes (which must be writable memory) are
  // written over with the texts but the contexts as they are read, where
  // they fit, and the records borrow those texts too; this gets their
  // bytes, for the arena that is to keep that memory (FileBytes::GiveTo).
  // The content then reads as nothing it was, and consumed is called only
  // for bytes no text took: as they are read past where the part's texts
  // may still reach, and the rest once the part is decoded.
  size_t* overwritten = nullptr;
};

// Replaces records with the records of a complete (scrambled) file content,
// followed by empty records up to options.minSize elements, and returns the
// number decoded. Their texts are written into texts, which is replaced too (after
// the old records are gone) and which they borrow from: it must outlive
// them. Equal pictures share one text. Large contents are cut at record
// boundaries and decoded on several threads; the result is the same as DecodeRecords'. The array keeps room
// to grow to twice its size without moving.
size_t DecodeInto(std::string_view content, std::vector<CPhraseRecord>& records,
                  TextArena& texts, const DecodeOptions& options = {});
// The same along plan, which PlanLoad made of content: its parts are
// decoded on a thread each, into records counted already and arenas sized
// already.
size_t DecodeInto(std::string_view content, const LoadPlan& plan,
                  std::vector<CPhraseRecord>& records, TextArena& texts,
                  const DecodeOptions& options = {});

// Number of records DecodeRecords would give for content.
size_t CountRecords(std::string_view content);

// Where the next record of a complete (scrambled) content starts at or after
// from: the content's size when none does. Records start at 0 and there.
size_t NextRecordAt(std::string_view content, size_t from);

}  // namespace base_format

#endif  // VAZ_STORAGE_BASE_READER_H_
