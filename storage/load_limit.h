// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_STORAGE_LOAD_LIMIT_H_
#define VAZ_STORAGE_LOAD_LIMIT_H_

// How much memory records take, so that a base or an update too large for
// the machine is refused before it is decoded instead of failing half-way.
// A file of two-byte records becomes a record array some 150 times its size,
// so the file's length alone says little.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "engine/phrase_record.h"
#include "storage/load_plan.h"

class CBrain;
class TextArena;

// The record array a load starts from; a larger base gets its count of
// records.
inline constexpr size_t kInitialRecords = 300;

// Bytes that decoding the base content (as stored, scrambled) takes at its
// peak, beyond content itself: the record array (with the slack of a
// doubling array) and each text with the most header it can have (and a
// block of its own as well when it comes in several stretches). An upper
// estimate,
// found in one pass without allocating. The array holds at least
// initialRecords, as a load's does; a merge, which appends to an array
// that is there already, gives 0.
uint64_t DecodedFootprint(std::string_view content,
                          size_t initialRecords = kInitialRecords);

// The same, worked out in parts on parts threads (DecodedFootprint picks
// their number by the content's size); the result does not depend on it.
uint64_t DecodedFootprintInParts(std::string_view content,
                                 size_t initialRecords, unsigned parts);

// DecodedFootprint of the content plan was made of.
uint64_t PlannedFootprint(const base_format::LoadPlan& plan,
                          size_t initialRecords = kInitialRecords);

// What DecodedFootprint can be at most for any content of size bytes: every
// record two bytes long, every byte a text in several stretches.
uint64_t FootprintBound(uint64_t size,
                        size_t initialRecords = kInitialRecords);

// Whether content, decoded, fits in limit bytes beside its own bytes. Only
// content that might not fit by FootprintBound is read through.
bool DecodedFits(std::string_view content, uint64_t limit,
                 size_t initialRecords = kInitialRecords);

// DecodedFits for the content of size bytes that plan was made of, which
// says the same without reading the content again.
bool PlanFits(const base_format::LoadPlan& plan, uint64_t size, uint64_t limit,
              size_t initialRecords = kInitialRecords);

// What RecordsFootprint and IndexFits read of each record, summed as the
// records are made, so that a load that makes them on several threads tells
// both without reading every record again.
struct RecordTally {
  // The texts with blocks of their own, each with the most header and the
  // allocator's share.
  uint64_t ownedBytes = 0;
  // The phrases' bytes, and at most their items: a byte and its bar each.
  uint64_t phraseBytes = 0;
  uint64_t phraseItems = 0;

  void AddOwned(const CPhraseRecord& record) {
    for (const FieldText* text :
         {&record.phrase, &record.exclude, &record.context, &record.picture,
          &record.author, &record.answers}) {
      if (text->owned())
        ownedBytes +=
            FieldText::kMaxHeader + text->size() + base_format::kBlockOverhead;
    }
  }
  void AddPhrase(const CPhraseRecord& record) {
    const uint64_t size = record.phrase.size();
    phraseItems += (size + 1) / 2;
    phraseBytes += size;
  }
  void Add(const CPhraseRecord& record) {
    AddOwned(record);
    AddPhrase(record);
  }
  void Add(const RecordTally& other) {
    ownedBytes += other.ownedBytes;
    phraseBytes += other.phraseBytes;
    phraseItems += other.phraseItems;
  }
};

// Bytes brain's records hold now, by the same reckoning.
uint64_t RecordsFootprint(const CBrain& brain);
// The same for records and the arena they borrow from.
uint64_t RecordsFootprint(const std::vector<CPhraseRecord>& records,
                          const TextArena& texts);
// The same, for records whose tally is known.
uint64_t RecordsFootprint(const std::vector<CPhraseRecord>& records,
                          const TextArena& texts, const RecordTally& tally);
// What brain holds that a load or a merge keeps beside what it makes: its
// records and its answer index.
uint64_t HeldFootprint(const CBrain& brain);

// Bytes the answer index of records takes at the peak of its build, the
// build's working memory included: an upper estimate from the records'
// phrase items and a count of the distinct ones among them (a sketch that
// holds a few kilobytes, never the words), for the bits a common word gets
// the most there can be. A base of a few common words costs an index of
// tens of bytes a record; one of millions of distinct words costs some
// hundreds of bytes a word, which its file of a few bytes a word does not
// show.
uint64_t IndexFootprint(std::span<const CPhraseRecord> records);
// IndexFootprint(records) <= room, without its count of the items where a
// bound from the phrases' lengths alone already fits (as on a machine whose
// memory is far from full).
bool IndexFits(std::span<const CPhraseRecord> records, uint64_t room);
// The same, for records whose tally is known.
bool IndexFits(std::span<const CPhraseRecord> records, const RecordTally& tally,
               uint64_t room);
// Of those, the bytes of the texts that records own (blocks of their own,
// not the arena).
uint64_t OwnedTextBytes(const CBrain& brain);

#endif  // VAZ_STORAGE_LOAD_LIMIT_H_
