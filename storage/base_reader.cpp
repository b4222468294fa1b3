// SPDX-License-Identifier: GPL-3.0-or-later
#include "storage/base_reader.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <functional>

#include "base/parallel.h"
#include "storage/base_layout.h"
#include "storage/format_tuning.h"
#include "storage/mark_scanner.h"
#include "storage/record_decoder.h"
#include "storage/text_sinks.h"

namespace base_format {
namespace {

// Asks the system to back [data, data + bytes) with huge pages where it
// can: a large base fills hundreds of megabytes in one go, and each small
// page of it would cost a fault of its own, taken on a lock all the
// threads share. Only whole huge pages inside the range are marked; memory
// not yet touched stays unused either way.
void PreferHugePages(void* data, size_t bytes) {
  constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
  const auto begin = reinterpret_cast<uintptr_t>(data);
  const uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
  const uintptr_t last = (begin + bytes) & ~(kHugePage - 1);
  if (last > first) {
    ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
  }
}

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

// Gives the bytes read back every megabyte. Texts is OwnedTexts or
// ArenaTexts.
template <class Texts>
class ReleasingSink {
 public:
  ReleasingSink(Texts& texts, CPhraseRecord* records, size_t first,
                size_t begin, ConsumedFn consumed, void* context,
                std::vector<PictureNote>* pictures,
                ContextSignature* signatures)
      : texts_(texts), records_(records), next_(records + first),
        released_(begin), consumed_(consumed), context_(context),
        pictures_(pictures), signatures_(signatures) {}

  static constexpr bool PhraseOnly() { return false; }
  CPhraseRecord& Open(size_t) {
    hashed_ = false;
    return *next_++;
  }
  char* Room(size_t bytes) { return texts_.Room(bytes); }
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
  }
  void Consumed(size_t to) {
    if (consumed_ != nullptr && to - released_ >= tuning::kReleaseStep) {
      consumed_(context_, released_, to);
      released_ = to;
    }
  }
  void Finish(size_t end) {
    if (consumed_ != nullptr && end > released_) {
      consumed_(context_, released_, end);
    }
  }

 private:
  Texts& texts_;
  CPhraseRecord* records_;
  CPhraseRecord* next_;
  size_t released_;
  ConsumedFn consumed_;
  void* context_;
  std::vector<PictureNote>* pictures_;
  ContextSignature* signatures_;  // by record index
  // The hash of the open record's picture, when the arena worked it out.
  uint64_t hash_ = 0;
  bool hashed_ = false;
};

// Decodes into records, whose texts borrow from texts when it is given and
// own their blocks when not.
size_t DecodeScanner(const Scanner& in, std::vector<CPhraseRecord>& records,
                     TextArena* texts, const DecodeOptions& options) {
  const size_t minSize = options.minSize;
  PictureNotes* const pictures = options.pictures;
  std::vector<ContextSignature>* const signatures = options.signatures;
  const unsigned threads =
      ThreadsFor(in.size(), tuning::kMinBytesPerThread,
                 signatures == nullptr ? kMaxMemoryThreads : tuning::kMaxSigningThreads);
  const std::vector<size_t> cuts = CutAtRecords(in, 0, in.size(), threads);
  const auto parts = static_cast<unsigned>(cuts.size() - 1);
  std::vector<size_t> first(parts + 1, 0);
  RunParallel(parts, [&](unsigned k) {
    first[k + 1] = CountRange(in, cuts[k], cuts[k + 1]);
  });
  for (unsigned k = 0; k < parts; ++k) first[k + 1] += first[k];
  const size_t count = first[parts];

  // The old records go first, so that they and the new ones never take
  // memory at the same time; then the arena they may borrow from.
  records = std::vector<CPhraseRecord>();
  if (texts != nullptr) *texts = TextArena();
  // Room for as many records again, so that merges and learning append
  // without moving the array; room never written takes no memory.
  records.reserve(2 * std::max(count, minSize));
  PreferHugePages(records.data(),
                  records.capacity() * sizeof(CPhraseRecord));
  PopulatePages(records.data(), std::max(count, minSize) * sizeof(CPhraseRecord));
  records.resize(std::max(count, minSize));
  if (pictures != nullptr) pictures->assign(parts, {});
  if (signatures != nullptr) {
    // Every element is written by the thread of its record.
    *signatures = std::vector<ContextSignature>();
    // They become the index's own row: room for as many again, as above.
    signatures->reserve(2 * count);
    signatures->resize(count);
  }
  // One arena a thread, put together at the end.
  std::vector<TextArena> arenas(texts != nullptr ? parts : 0);
  try {
    RunParallel(parts, [&](unsigned k) {
      auto decode = [&](auto& fieldTexts) {
        ReleasingSink sink(fieldTexts, records.data(), first[k], cuts[k],
                           options.consumed, options.context,
                           pictures != nullptr ? &(*pictures)[k] : nullptr,
                           signatures != nullptr ? signatures->data() : nullptr);
        DecodeRange(in, cuts[k], cuts[k + 1], sink);
        sink.Finish(cuts[k + 1]);
      };
      if (texts != nullptr) {
        ArenaTexts arena(arenas[k]);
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
  return count;
}

std::vector<CPhraseRecord> DecodeAll(const Scanner& in) {
  std::vector<CPhraseRecord> records;
  DecodeScanner(in, records, nullptr, DecodeOptions{});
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
  return DecodeScanner(Scanner(content, kScrambleOffset), records, &texts, options);
}

size_t CountRecords(std::string_view content) {
  const Scanner in(content, kScrambleOffset);
  const std::vector<size_t> cuts =
      CutAtRecords(in, 0, in.size(),
                   ThreadsFor(in.size(), tuning::kMinBytesPerThread, kMaxMemoryThreads));
  const auto parts = static_cast<unsigned>(cuts.size() - 1);
  std::vector<size_t> counts(parts, 0);
  RunParallel(parts, [&](unsigned k) {
    counts[k] = CountRange(in, cuts[k], cuts[k + 1]);
  });
  size_t count = 0;
  for (const size_t c : counts) count += c;
  return count;
}

size_t NextRecordAt(std::string_view content, size_t from) {
  return NextRecordStart(Scanner(content, kScrambleOffset), from);
}

}  // namespace base_format
