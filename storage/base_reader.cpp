// SPDX-License-Identifier: GPL-3.0-or-later
#include "storage/base_reader.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <stdexcept>

#include "base/parallel.h"
#include "storage/base_layout.h"
#include "storage/format_tuning.h"
#include "storage/mark_scanner.h"
#include "storage/record_decoder.h"
#include "storage/text_sinks.h"

namespace base_format {
namespace {

// The system clears every page it hands out, on the thread that first
// touches it, which for a large array is most of the cost of making its
// records: the pages of [data, data + bytes) are made on all the threads,
// before the records are made in them on this one. The system is asked to
// make them, so nothing is written where no record is yet; where it cannot,
// the records' construction makes them.
void PopulatePages(void* data, size_t bytes) {
  constexpr uintptr_t kPage = tuning::kTouchStep;
  const auto begin = (reinterpret_cast<uintptr_t>(data) + kPage - 1) & ~(kPage - 1);
  const auto end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(kPage - 1);
  if (end <= begin) return;
  const size_t pages = (end - begin) / kPage;
  const unsigned threads = ThreadsFor(end - begin, tuning::kMinBytesPerThread, kMaxMemoryThreads);
  RunParallel(threads, [&](unsigned k) {
    const uintptr_t from = begin + pages * k / threads * kPage;
    const uintptr_t to = begin + pages * (k + 1) / threads * kPage;
    if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
  });
}

// Gives the bytes read back every megabyte, but those that texts are
// written over or may yet be. Texts is OwnedTexts or ArenaTexts.
template <class Texts>
class ReleasingSink {
 public:
  ReleasingSink(Texts& texts, CPhraseRecord* records, size_t first,
                size_t begin, ConsumedFn consumed, void* context,
                std::vector<PictureNote>* pictures,
                ContextSignature* signatures, RecordTally* tally, size_t last)
      : texts_(texts),
        records_(records),
        next_(records + first),
        last_(records + last),
        begin_(begin),
        low_(begin),
        high_(begin),
        due_(begin + tuning::kReleaseStep),
        consumed_(consumed),
        context_(context),
        pictures_(pictures),
        signatures_(signatures),
        tally_(tally) {}

  static constexpr bool PhraseOnly() { return false; }
  CPhraseRecord& Open(size_t) {
    // A plan of other bytes than these must not make the decode write past
    // the records it counted.
    if (next_ == last_)
      throw std::logic_error("the plan counted fewer records");
    hashed_ = false;
    return *next_++;
  }
  char* Room(int field, size_t bytes) { return texts_.Room(field, bytes); }
  void Put(CPhraseRecord& record, int field, char* text, size_t size) {
    if (field == kPicture) {
      hashed_ = texts_.Put(record, field, text, size, &hash_);
    } else {
      texts_.Put(record, field, text, size, nullptr);
    }
  }
  void Close() {
    CPhraseRecord& record = next_[-1];
    texts_.Finish(record);
    const auto index = static_cast<size_t>(&record - records_);
    if (pictures_ != nullptr && !record.picture.empty()) {
      pictures_->push_back(
          {hashed_ ? hash_ : std::hash<std::string_view>()(record.picture), index});
    }
    if (signatures_ != nullptr) {
      signatures_[index] = SignatureOf(record.context);
    }
    if (tally_ != nullptr) tally_->Add(record);
  }
  void Consumed(size_t to) {
    texts_.ReadUpTo(to);
    // Looked at once a step, also while the texts reach past what is read.
    if (consumed_ != nullptr && to >= due_) {
      GiveBack(texts_.Reach(), to);
      due_ = to + tuning::kReleaseStep;
    }
  }
  // Everything up to end is read; what no text took goes back.
  void Finish(size_t end) {
    if (consumed_ != nullptr) GiveBack(texts_.Place(), end);
  }

 private:
  Texts& texts_;
  CPhraseRecord* records_;
  CPhraseRecord* next_;
  CPhraseRecord* last_;  // the end of the part's records
  // Gives back the bytes read, before to, from reach on (where no text
  // goes any more). Reach moves back as texts are put, so what went back
  // is one stretch [low_, high_); a context written where the other texts
  // go may move it on, even past what went back, and then a stretch starts
  // anew (the texts there took their pages back).
  void GiveBack(size_t reach, size_t to) {
    reach = std::max(reach, begin_);
    if (low_ == high_ || reach > high_) {
      if (to > reach) {
        consumed_(context_, reach, to);
        low_ = reach;
        high_ = to;
      }
      return;
    }
    if (to > high_) {
      consumed_(context_, high_, to);
      high_ = to;
    }
    if (reach < low_) {
      consumed_(context_, reach, low_);
      low_ = reach;
    }
  }

  size_t begin_;
  // The bytes given back: [low_, high_), none while equal.
  size_t low_;
  size_t high_;
  // Where the next look at what can go back is due.
  size_t due_;
  ConsumedFn consumed_;
  void* context_;
  std::vector<PictureNote>* pictures_;
  ContextSignature* signatures_;  // by record index
  RecordTally* tally_;
  // The hash of the open record's picture, when the arena worked it out.
  uint64_t hash_ = 0;
  bool hashed_ = false;
};

// Decodes into records along plan, whose texts borrow from texts when it
// is given and own their blocks when not.
size_t DecodeScanner(const Scanner& in, const LoadPlan& plan,
                     std::vector<CPhraseRecord>& records, TextArena* texts,
                     const DecodeOptions& options) {
  const size_t minSize = options.minSize;
  PictureNotes* const pictures = options.pictures;
  std::vector<ContextSignature>* const signatures = options.signatures;
  const std::vector<size_t>& cuts = plan.cuts;
  const unsigned parts = plan.Parts();
  std::vector<size_t> first(parts + 1, 0);
  for (unsigned k = 0; k < parts; ++k)
    first[k + 1] = first[k] + plan.records[k];
  const size_t count = first[parts];

  // The old records go first, so that they and the new ones never take
  // memory at the same time; then the arena they may borrow from.
  records = std::vector<CPhraseRecord>();
  if (texts != nullptr) *texts = TextArena();
  // Room for as many records again, so that merges and learning append
  // without moving the array; room never written takes no memory.
  records.reserve(2 * std::max(count, minSize));
  PopulatePages(records.data(), std::max(count, minSize) * sizeof(CPhraseRecord));
  records.resize(std::max(count, minSize));
  if (pictures != nullptr) pictures->assign(parts, {});
  if (signatures != nullptr) {
    // Every element is written by the thread of its record.
    *signatures = std::vector<ContextSignature>();
    // They become the index's own row: room for as many again, as above.
    signatures->reserve(2 * count);
    PopulatePages(signatures->data(), count * sizeof(ContextSignature));
    signatures->resize(count);
  }
  // One arena a thread, and one for its contexts, put together at the end.
  std::vector<TextArena> arenas(texts != nullptr ? parts : 0);
  std::vector<TextArena> contexts(texts != nullptr ? parts : 0);
  std::vector<RecordTally> tallies(options.tally != nullptr ? parts : 0);
  // Written over, the content's bytes are the texts' and are given back
  // where no text goes: as they are read past how far the part's texts may
  // still reach, and once the part is decoded past where they ended.
  char* const overwrite = texts != nullptr && options.overwritten != nullptr
                              ? in.Writable()
                              : nullptr;
  std::vector<size_t> inPlace(parts, 0);
  try {
    RunParallel(parts, [&](unsigned k) {
      auto decode = [&](auto& fieldTexts) {
        ReleasingSink sink(
            fieldTexts, records.data(), first[k], cuts[k], options.consumed, options.context,
            pictures != nullptr ? &(*pictures)[k] : nullptr,
            signatures != nullptr ? signatures->data() : nullptr,
            options.tally != nullptr ? &tallies[k] : nullptr, first[k + 1]);
        DecodeRange(in, cuts[k], cuts[k + 1], sink);
        sink.Finish(cuts[k + 1]);
      };
      if (overwrite != nullptr) {
        ArenaTexts arena(arenas[k], contexts[k], overwrite, cuts[k], plan.placeBytes[k],
                         plan.contextBytes[k]);
        decode(arena);
        inPlace[k] = arena.WrittenInPlace();
      } else if (texts != nullptr) {
        arenas[k].Prepare(plan.arenaBytes[k]);
        ArenaTexts arena(arenas[k], contexts[k]);
        decode(arena);
      } else {
        OwnedTexts owned;
        decode(owned);
      }
    });
  } catch (...) {
    // No record may outlive the arenas it borrows from.
    records = std::vector<CPhraseRecord>();
    throw;
  }
  for (TextArena& arena : arenas) texts->Adopt(std::move(arena));
  for (TextArena& arena : contexts) texts->Adopt(std::move(arena));
  if (overwrite != nullptr) {
    *options.overwritten = 0;
    for (const size_t bytes : inPlace) *options.overwritten += bytes;
  }
  if (options.tally != nullptr) {
    *options.tally = RecordTally();
    for (const RecordTally& tally : tallies) options.tally->Add(tally);
  }
  return count;
}

// The cuts and the records of each part, for a decode whose texts own their
// blocks.
LoadPlan CountedPlan(const Scanner& in) {
  LoadPlan plan;
  plan.cuts = CutAtRecords(in, 0, in.size(), DecodeParts(in.size(), false));
  plan.records.resize(plan.Parts());
  plan.arenaBytes.resize(plan.Parts());
  plan.placeBytes.resize(plan.Parts());
  plan.contextBytes.resize(plan.Parts());
  RunParallel(plan.Parts(), [&](unsigned k) {
    plan.records[k] = CountRange(in, plan.cuts[k], plan.cuts[k + 1]);
  });
  return plan;
}

std::vector<CPhraseRecord> DecodeAll(const Scanner& in) {
  std::vector<CPhraseRecord> records;
  DecodeScanner(in, CountedPlan(in), records, nullptr, DecodeOptions{});
  return records;
}

}  // namespace

std::vector<CPhraseRecord> DecodePlain(std::string_view plain) {
  return DecodeAll(Scanner(plain, 0));
}

std::vector<CPhraseRecord> DecodeRecords(std::string_view content) {
  return DecodeAll(Scanner(content, kScrambleOffset));
}

size_t DecodeInto(std::string_view content, std::vector<CPhraseRecord>& records,
                  TextArena& texts, const DecodeOptions& options) {
  return DecodeInto(
      content,
      PlanLoad(content,
               DecodeParts(content.size(), options.signatures != nullptr)),
      records, texts, options);
}

size_t DecodeInto(std::string_view content, const LoadPlan& plan,
                  std::vector<CPhraseRecord>& records, TextArena& texts,
                  const DecodeOptions& options) {
  return DecodeScanner(Scanner(content, kScrambleOffset), plan, records, &texts,
                       options);
}

size_t CountRecords(std::string_view content) {
  return CountedPlan(Scanner(content, kScrambleOffset)).Records();
}

size_t NextRecordAt(std::string_view content, size_t from) {
  return NextRecordStart(Scanner(content, kScrambleOffset), from);
}

}  // namespace base_format
