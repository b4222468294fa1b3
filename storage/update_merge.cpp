// SPDX-License-Identifier: GPL-3.0-or-later
#include "storage/update_merge.h"

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/codepage.h"
#include "base/file_error.h"
#include "base/parallel.h"
#include "engine/brain.h"
#include "storage/base_format.h"
#include "storage/file_bytes.h"
#include "storage/load_limit.h"
#include "storage/merge_filter.h"
#include "storage/refused_phrases.h"

namespace {

// The target's records by phrase: an open-addressed table of chains. Each
// slot holds a phrase's hash, the newest record carrying it and how often
// update records matched it; older records with the same phrase follow
// through next. Phrases are compared in full, so the lookup is exact; the
// table holds no copy of any phrase.
class PhraseIndex {
 public:
  PhraseIndex(const std::vector<CPhraseRecord>& records, size_t expected)
      : records_(records) {
    size_t capacity = 16;
    while (capacity < expected * 2) capacity *= 2;
    slots_.assign(capacity, Slot{});
    mask_ = capacity - 1;
    next_.reserve(expected);
  }

  static uint32_t Hash(std::string_view phrase) {
    const size_t hash = std::hash<std::string_view>()(phrase);
    return static_cast<uint32_t>(hash ^ (hash >> 32));
  }

  // Brings the slot where phrase's search starts into the cache.
  void Prefetch(uint32_t hash) const {
    __builtin_prefetch(&slots_[hash & mask_], 1);
  }

  // Adds record index, which must be the next one (0, 1, 2, ...).
  void Add(int index, uint32_t hash) {
    Slot& slot = Find(records_[static_cast<size_t>(index)].phrase, hash);
    next_.push_back(slot.head);
    slot.hash = hash;
    slot.head = index;
  }

  // Counts one more update record with phrase; false when no record has it.
  bool Match(std::string_view phrase, uint32_t hash) {
    Slot& slot = Find(phrase, hash);
    if (slot.head < 0) return false;
    ++slot.matches;
    return true;
  }

  // Calls strip(record, matches) once for every record whose phrase was
  // matched, with the number of matches of that phrase.
  template <class Strip>
  void ForEachMatched(const Strip& strip) const {
    for (const Slot& slot : slots_) {
      if (slot.matches == 0) continue;
      for (int t = slot.head; t >= 0; t = next_[static_cast<size_t>(t)]) {
        strip(t, slot.matches);
      }
    }
  }

 private:
  struct Slot {
    uint32_t hash = 0;
    int head = -1;
    uint32_t matches = 0;
  };

  // The slot of phrase, or the empty slot where it would go.
  Slot& Find(std::string_view phrase, uint32_t hash) {
    for (size_t at = hash & mask_;; at = (at + 1) & mask_) {
      Slot& slot = slots_[at];
      if (slot.head < 0) return slot;
      if (slot.hash == hash &&
          records_[static_cast<size_t>(slot.head)].phrase == phrase) {
        return slot;
      }
    }
  }

  const std::vector<CPhraseRecord>& records_;
  std::vector<Slot> slots_;
  size_t mask_ = 0;
  std::vector<int> next_;
};

// Table lookups are far apart in memory: each is started this many records
// ahead, so that its slot is in the cache by the time it is needed.
constexpr size_t kPrefetchAhead = 16;

// Hashes of the phrases of records, worked out on several threads.
std::vector<uint32_t> PhraseHashes(std::span<const CPhraseRecord> records) {
  std::vector<uint32_t> hashes(records.size());
  const unsigned parts =
      ThreadsFor(records.size(), size_t{1} << 16, kMaxMemoryThreads);
  RunParallel(parts, [&](unsigned k) {
    const size_t end = records.size() * (k + 1) / parts;
    for (size_t i = records.size() * k / parts; i < end; ++i) {
      hashes[i] = PhraseIndex::Hash(records[i].phrase);
    }
  });
  return hashes;
}

// Compares the update's records, a batch at a time, with the target's
// records and appends every record whose phrase is new. The index is kept
// up to date as records are appended, which gives the same result as
// comparing with records 0 .. recordCount - 1 afresh for every update
// record: a phrase that comes twice in one update is appended once, and
// every match takes one leading blank from every record with the phrase.
//
// Only the phrases of a batch are read at first; a record is decoded in full
// only when it is appended, so a record the memory knows already costs no
// memory of its own.
//
// The blanks are taken at the end, all at once: a record that k update
// records match loses k leading blanks, or as many as it has. Every record
// of a phrase is matched equally often, since a phrase's records are either
// all in the memory before the merge or one record the merge appended
// before any match; so counting matches per phrase is exact, and a common
// phrase costs one pass over its records instead of one per match.
class Merger {
 public:
  Merger(CBrain& target, std::string_view update, size_t updateCount,
         const MergeVetting& vetting)
      : target_(target),
        update_(update),
        vetting_(vetting),
        index_(target.records,
               static_cast<size_t>(target.recordCount) + updateCount) {
    const std::vector<uint32_t> hashes = PhraseHashes(target.RecordsInUse());
    for (size_t t = 0; t < hashes.size(); ++t) {
      if (t + kPrefetchAhead < hashes.size()) {
        index_.Prefetch(hashes[t + kPrefetchAhead]);
      }
      index_.Add(static_cast<int>(t), hashes[t]);
    }
  }

  // Merges the update's records in bytes [begin, end), both record starts.
  void Batch(size_t begin, size_t end) {
    const std::vector<base_format::PhraseTable> tables =
        base_format::ReadPhrases(update_, begin, end);
    std::vector<std::vector<uint32_t>> hashes(tables.size());
    RunParallel(
        static_cast<unsigned>(tables.size()), [&](unsigned k) {
          const base_format::PhraseTable& table = tables[k];
          hashes[k].resize(table.size());
          for (size_t u = 0; u < table.size(); ++u) {
            hashes[k][u] = PhraseIndex::Hash(table.Phrase(u));
          }
        });

    // In order, as the literal merge compares them; an appended record gets
    // its phrase at once, so that later update records find it.
    struct Pending {
      size_t record;
      size_t begin;
      size_t end;
    };
    std::vector<Pending> pending;
    // With a filter, the records of new phrases are put aside instead, to
    // be decoded and judged before any of them is taken.
    const bool filtering =
        vetting_.filter != nullptr && !vetting_.filter->empty();
    std::vector<Candidate> candidates;
    for (size_t k = 0; k < tables.size(); ++k) {
      const base_format::PhraseTable& table = tables[k];
      for (size_t u = 0; u < table.size(); ++u) {
        if (u + kPrefetchAhead < table.size()) {
          index_.Prefetch(hashes[k][u + kPrefetchAhead]);
        }
        const std::string_view phrase = table.Phrase(u);
        if (index_.Match(phrase, hashes[k][u])) continue;
        if (vetting_.refused != nullptr && !vetting_.refused->empty() &&
            vetting_.refused->Contains(phrase)) {
          continue;
        }
        if (filtering) {
          candidates.push_back({k, u});
          continue;
        }
        const size_t n = Append(phrase, hashes[k][u]);
        pending.push_back({n, table.starts[u], table.starts[u + 1]});
      }
    }

    if (filtering) TakeFiltered(tables, hashes, candidates);

    // The rest of every appended record, each decoded on its own.
    const unsigned parts =
        ThreadsFor(pending.size(), kMinRecordsPerThread, kMaxMemoryThreads);
    RunParallel(parts, [&](unsigned k) {
      const size_t last = pending.size() * (k + 1) / parts;
      for (size_t p = pending.size() * k / parts; p < last; ++p) {
        base_format::DecodeRecordAt(update_, pending[p].begin, pending[p].end,
                                    target_.records[pending[p].record]);
      }
    });
  }

  // A record of the batch: table k, record u.
  struct Candidate {
    size_t table;
    size_t record;
  };

  // The records of new phrases, in the update's order, decoded and judged
  // on several threads and then taken in order: the first accepted record
  // of a phrase is appended, and the later ones of that phrase match it,
  // as in the one-by-one merge; a record the filter refuses hides none
  // after it. No phrase of these was in the memory when the batch began,
  // so the other records' matches do not depend on them.
  void TakeFiltered(const std::vector<base_format::PhraseTable>& tables,
                    const std::vector<std::vector<uint32_t>>& hashes,
                    const std::vector<Candidate>& candidates) {
    std::vector<CPhraseRecord> decoded(candidates.size());
    std::vector<char> accepted(candidates.size(), 0);
    const unsigned parts =
        ThreadsFor(candidates.size(), kMinRecordsPerThread, kMaxMemoryThreads);
    RunParallel(parts, [&](unsigned k) {
      const size_t last = candidates.size() * (k + 1) / parts;
      for (size_t c = candidates.size() * k / parts; c < last; ++c) {
        const base_format::PhraseTable& table = tables[candidates[c].table];
        const size_t u = candidates[c].record;
        base_format::DecodeRecordAt(update_, table.starts[u],
                                    table.starts[u + 1], decoded[c]);
        accepted[c] = vetting_.filter->Accepts(decoded[c]) ? 1 : 0;
      }
    });
    for (size_t c = 0; c < candidates.size(); ++c) {
      const base_format::PhraseTable& table = tables[candidates[c].table];
      const std::string_view phrase = table.Phrase(candidates[c].record);
      const uint32_t hash = hashes[candidates[c].table][candidates[c].record];
      if (index_.Match(phrase, hash)) continue;
      if (accepted[c] == 0) {
        ++filtered_;
        continue;
      }
      target_.records[Append(phrase, hash)] = std::move(decoded[c]);
    }
  }

  // Works out the leading blanks that the matches take: as many as the
  // record's phrase was matched, or as many as its author begins with.
  // Nothing changes yet; all the memory the change needs is taken here.
  //
  // The records of a loaded base borrow their authors, and share the few
  // there are; an author that loses blanks is made once for all the
  // records that share it, in an arena the brain takes, instead of a block
  // for each record.
  void PrepareFinish() {
    struct Key {
      const char* text;
      size_t blanks;
      bool operator==(const Key&) const = default;
    };
    struct KeyHash {
      size_t operator()(const Key& key) const {
        return std::hash<const char*>()(key.text) ^ (key.blanks * 0x9E3779B97F4A7C15ull);
      }
    };
    std::unordered_map<Key, const char*, KeyHash> stripped;
    index_.ForEachMatched([&](int t, uint32_t matches) {
      const FieldText& author = target_.records[static_cast<size_t>(t)].author;
      const std::string_view text = author;
      size_t blanks = 0;
      while (blanks < matches && blanks < text.size() && text[blanks] == ' ') ++blanks;
      if (blanks == 0) return;
      if (author.owned()) {
        strips_.push_back({static_cast<size_t>(t), blanks, nullptr});
        return;
      }
      auto [at, made] = stripped.try_emplace(Key{author.data(), blanks});
      if (made) at->second = FieldText::KeepIn(arena_, text.substr(blanks));
      strips_.push_back({static_cast<size_t>(t), blanks, at->second});
    });
  }

  // The brain takes the arena of the stripped authors; they are not in use
  // until ApplyFinish.
  void AdoptTexts() { target_.recordTexts.Adopt(std::move(arena_)); }

  // Takes the blanks PrepareFinish worked out; takes no memory.
  void ApplyFinish() {
    for (const Strip& strip : strips_) {
      FieldText& author = target_.records[strip.record].author;
      if (strip.text == nullptr) {
        author.RemovePrefix(strip.blanks);
      } else {
        author = FieldText::Borrow(strip.text);
      }
    }
  }

  // Records the filter passed over.
  int64_t filtered() const { return filtered_; }

 private:
  static constexpr size_t kMinRecordsPerThread = 4096;

  // Appends a record that has only its phrase yet; returns its index.
  size_t Append(std::string_view phrase, uint32_t hash) {
    const int n = target_.AppendPhraseOnly(phrase);
    index_.Add(n, hash);
    return static_cast<size_t>(n);
  }

  // An author that loses blanks: in place when it owns its text, else by
  // borrowing text.
  struct Strip {
    size_t record;
    size_t blanks;
    const char* text;
  };

  CBrain& target_;
  std::string_view update_;
  const MergeVetting& vetting_;
  PhraseIndex index_;
  int64_t filtered_ = 0;
  std::vector<Strip> strips_;
  TextArena arena_;
};

// The review's answer for the records appended from first on: those not
// accepted are taken out again, the rest close up in their order. Matches
// of later update records took blanks only from the appended record of
// their phrase, so the records that were there before stay as merged.
void ApplyReview(CBrain& target, const CString& fileName, size_t first,
                 const MergeVetting& vetting) {
  const auto end = static_cast<size_t>(target.recordCount);
  if (!vetting.review || first >= end) return;
  const std::vector<bool> keep =
      vetting.review(fileName, std::span<const CPhraseRecord>(target.records)
                                   .subspan(first, end - first));
  size_t kept = first;
  for (size_t i = first; i < end; ++i) {
    if (i - first >= keep.size() || !keep[i - first]) continue;
    if (kept != i) target.records[kept] = std::move(target.records[i]);
    ++kept;
  }
  if (kept == end) return;
  target.records.erase(
      target.records.begin() + static_cast<std::ptrdiff_t>(kept),
      target.records.begin() + static_cast<std::ptrdiff_t>(end));
  target.recordCount = static_cast<int>(kept);
  // Smaller than the index that was just built, so it fits as that did.
  target.RebuildIndex();
}

// The update's content merged at a time: enough to keep the threads busy,
// little beside the file's own size.
constexpr size_t kBatchBytes = size_t{16} << 20;

void RemoveUpdate(const CString& fileName) {
  if (::unlink(ToFsPath(fileName).c_str()) != 0) {
    throw FileError::FromErrno("remove", fileName);
  }
}

enum class MergeEnd { kMerged, kTooLarge, kStopped };

// Merges update's records into target, which may be left with records
// appended when it ends other than kMerged (their index would not fit in
// memoryLimit, or the log asked to stop) or throws std::bad_alloc; the
// caller takes them away again. Otherwise target has them all, indexed,
// and the matched authors lost their blanks.
MergeEnd MergeContent(CBrain& target, FileBytes& update, StatusLog& log,
                      uint64_t memoryLimit, const MergeVetting& vetting) {
  static const CString kFiltered = Utf8ToCp1251("[Не принято записей: ");
  static const CString kFilteredEnd = Utf8ToCp1251(" (фильтр)]");
  const std::string_view content = update.view();
  const size_t updateCount = base_format::CountRecords(content);
  Merger merger(target, content, updateCount, vetting);
  const auto total = static_cast<int64_t>(updateCount);
  log.ReportProgress(0, total);
  size_t begin = 0;
  do {
    const size_t end =
        content.size() - begin > kBatchBytes
            ? base_format::NextRecordAt(content, begin + kBatchBytes)
            : content.size();
    if (log.StopRequested()) return MergeEnd::kStopped;
    merger.Batch(begin, end);
    update.Release(begin, end);
    begin = end;
    // Records done, as the share of the bytes merged: enough for a bar.
    if (begin < content.size()) {
      log.ReportProgress(
          static_cast<int64_t>(static_cast<double>(total) *
                               static_cast<double>(begin) /
                               static_cast<double>(content.size())),
          total);
    }
  } while (begin < content.size());
  // The merged records are indexed now (the index built afresh beside the
  // old one, unless they are few beside the memory's), so that the next
  // answer neither runs out of memory nor goes over the limit; when a fresh
  // index would not fit, neither does the merge.
  const uint64_t held = HeldFootprint(target);
  if (held > memoryLimit || !IndexFits(target.RecordsInUse(), memoryLimit - held)) {
    return MergeEnd::kTooLarge;
  }
  if (log.StopRequested()) return MergeEnd::kStopped;
  merger.PrepareFinish();
  merger.AdoptTexts();
  target.IndexAppendedRecords();
  merger.ApplyFinish();
  log.ReportProgress(total, total);
  if (merger.filtered() > 0) {
    log.AddStatusLine(kFiltered + std::to_string(merger.filtered()) +
                      kFilteredEnd);
  }
  return MergeEnd::kMerged;
}

}  // namespace

void MergeUpdateFile(CBrain& target, const CString& fileName, StatusLog& log,
                     bool deleteAfterMerge, uint64_t memoryLimit) {
  MergeUpdateFile(target, fileName, log, deleteAfterMerge, memoryLimit,
                  MergeVetting{});
}

void MergeUpdateFile(CBrain& target, const CString& fileName, StatusLog& log,
                     bool deleteAfterMerge, uint64_t memoryLimit,
                     const MergeVetting& vetting) {
  static const CString kLoading = Utf8ToCp1251("[Загрузка обновления (");
  static const CString kLoadingEnd = Utf8ToCp1251(")...]");
  static const CString kFailed =
      Utf8ToCp1251("[Ошибка: Сбой при чтении файла обновления(");
  static const CString kFailedEnd = Utf8ToCp1251(").]");
  static const CString kComparing = Utf8ToCp1251("[Сравнение (");
  static const CString kTooLarge =
      Utf8ToCp1251("[Ошибка: Недостаточно памяти для файла обновления(");

  // The update is not loaded into a brain of its own: its records are
  // compared a batch at a time straight from the file's bytes, only the new
  // ones are decoded, into the target, and each batch's bytes are given back
  // once merged, so a large update costs little more than its file.
  FileBytes update;
  log.AddStatusLine(kLoading + fileName + kLoadingEnd);
  // Beside what the target holds, the update's bytes and, at most, all its
  // records decoded and appended must fit in the limit.
  const uint64_t held = HeldFootprint(target);
  const uint64_t room = memoryLimit > held ? memoryLimit - held : 0;
  int error = 0;
  ReadStatus read = ReadStatus::kTooLarge;
  try {
    read = update.Read(ToFsPath(fileName), room, error);
  } catch (const std::bad_alloc&) {
    read = ReadStatus::kTooLarge;
  }
  if (read == ReadStatus::kTooLarge ||
      (read == ReadStatus::kRead && !DecodedFits(update.view(), room, 0))) {
    log.AddStatusLine(kTooLarge + fileName + kFailedEnd);
    // A downloaded copy that can never be merged would only block the next
    // download of the same name.
    if (deleteAfterMerge) RemoveUpdate(fileName);
    return;
  }
  if (read != ReadStatus::kRead) {
    log.AddStatusLine(kFailed + fileName + kFailedEnd);
    return;
  }
  log.AddStatusLine(kComparing + fileName + kLoadingEnd);

  // A count beyond the array stands for the records there are.
  target.recordCount = static_cast<int>(target.RecordsInUse().size());
  const int oldCount = target.recordCount;
  const size_t oldSize = target.records.size();
  MergeEnd end = MergeEnd::kTooLarge;
  bool outOfMemory = false;
  try {
    end = MergeContent(target, update, log, memoryLimit, vetting);
  } catch (const std::bad_alloc&) {
    outOfMemory = true;
  }
  if (end != MergeEnd::kMerged) {
    // The index of the merged records would not fit, memory ran out on the
    // way, or the run was cancelled: the records appended go, and the
    // memory is as it was.
    for (size_t i = static_cast<size_t>(oldCount); i < target.records.size(); ++i) {
      target.records[i] = CPhraseRecord();
    }
    if (target.records.size() > oldSize) target.records.resize(oldSize);
    target.recordCount = oldCount;
    ::malloc_trim(0);
    if (end == MergeEnd::kStopped) return;
    log.AddStatusLine(kTooLarge + fileName + kFailedEnd);
    // A file that does not fit the limit goes as above; one that met a
    // system short of memory for a moment may fit another time.
    if (deleteAfterMerge && !outOfMemory) RemoveUpdate(fileName);
    return;
  }
  ApplyReview(target, fileName, static_cast<size_t>(oldCount), vetting);

  if (deleteAfterMerge) RemoveUpdate(fileName);
}
