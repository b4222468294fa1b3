// SPDX-License-Identifier: GPL-3.0-or-later
// Loading and saving a CBrain as a knowledge base file.

#include "storage/brain_file.h"

#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <utility>

#include "base/codepage.h"
#include "base/content_hash.h"
#include "base/file_error.h"
#include "base/file_io.h"
#include "base/machine_memory.h"
#include "engine/brain.h"
#include "storage/base_format.h"
#include "storage/file_bytes.h"
#include "storage/index_cache.h"
#include "storage/load_limit.h"
#include "storage/picture_index.h"
#include "storage/round_trip.h"

namespace {

// Bytes of one write of a save: few enough writes, and little memory.
constexpr size_t kSavePieceBytes = size_t{4} << 20;


// Permission bits for a new base: what a plain create would give under the
// current umask. umask can only be read by setting it, so it is set back at
// once (no other thread runs while a base is saved).
mode_t NewFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return static_cast<mode_t>(0666 & ~mask);
}

}  // namespace

namespace {

// LoadBase within room bytes, making everything beside what brain holds;
// opened gets the file's identity as soon as it is read.
LoadResult LoadBeside(CBrain& brain, const CString& fileName, uint64_t room,
                      std::optional<FileIdentity>& opened) {
  FileBytes content;
  int error = 0;
  switch (content.Read(ToFsPath(fileName), room, error)) {
    case ReadStatus::kRead:
      break;
    case ReadStatus::kMissing:
      return {LoadStatus::kMissing, error, std::nullopt};
    case ReadStatus::kCannotRead:
      return {LoadStatus::kCannotRead, error, std::nullopt};
    case ReadStatus::kTooLarge:
      return {LoadStatus::kTooLarge, 0, std::nullopt};
  }
  const FileIdentity identity = content.identity();
  opened = identity;
  // One pass over the bytes tells both whether their records fit beside
  // them and how the decode shares them out.
  const base_format::LoadPlan plan = base_format::PlanLoad(
      content.view(), base_format::DecodeParts(content.view().size(), true));
  if (!PlanFits(plan, content.view().size(), room)) {
    return {LoadStatus::kTooLarge, 0, identity};
  }
  std::vector<CPhraseRecord> records;
  TextArena texts;
  base_format::PictureNotes pictures;
  std::vector<AnswerIndex::ContextSignature> signatures;
  // A large base's index may lie beside it from an earlier load, made of
  // exactly these bytes (hashed here, before the decode writes over them);
  // the contexts need no signatures then.
  const IndexCache cache(ToFsPath(fileName), content.view());
  RecordTally tally;
  size_t overwritten = 0;
  // The texts are written over the file's bytes as they are read, so its
  // pages become theirs and what no text took is given back: whatever reads
  // the file's bytes does so before. The pictures are hashed for the
  // gallery's index, and the contexts signed for the answer index, while
  // they are at hand.
  const size_t count =
      base_format::DecodeInto(content.view(), plan, records, texts,
                              {.minSize = kInitialRecords,
                               .consumed = &FileBytes::ReleaseRange,
                               .context = &content,
                               .pictures = &pictures,
                               .signatures = cache.promising() ? nullptr : &signatures,
                               .tally = &tally,
                               .overwritten = &overwritten});
  const auto size = static_cast<int64_t>(content.view().size());
  content.GiveTo(texts, overwritten);
  const std::span<const CPhraseRecord> inUse(records.data(), count);
  // The records stay, and their index is built beside them: a base of
  // millions of distinct words takes a hundred times its file for that.
  const uint64_t held = RecordsFootprint(records, texts, tally);
  AnswerIndex cached;
  const bool fromCache = held <= room && cache.Load(count, room - held, cached);
  if (held > room || (!fromCache && !IndexFits(inUse, tally, room - held))) {
    return {LoadStatus::kTooLarge, 0, identity};
  }
  std::vector<int> gallery = FirstOfEachNotedPicture(inUse, pictures);
  pictures = {};
  if (fromCache) {
    brain.ReplaceRecords(records, texts, static_cast<int>(count), std::move(cached));
  } else {
    brain.ReplaceRecords(records, texts, static_cast<int>(count), std::move(signatures));
    if (const AnswerIndex* built = brain.CurrentIndex()) cache.Write(*built);
  }
  brain.SetPictureIndex(std::move(gallery));
  brain.baseFileSize = size;
  return {LoadStatus::kLoaded, 0, identity};
}

}  // namespace

LoadResult LoadBase(CBrain& brain, const CString& fileName,
                    uint64_t memoryLimit) {
  brain.chosenIndex = -1;
  RemoveStaleTemporaries(ToFsPath(fileName));
  // The base is read, decoded and indexed beside what the brain holds, which
  // it replaces only when whole; so a load that fails, is refused or runs
  // out of memory on the way (memoryLimit being more than the system gives)
  // leaves the brain as it was, and counts as refused, so the base is not
  // saved over. What the brain holds meanwhile counts against the limit.
  const uint64_t held = HeldFootprint(brain);
  const uint64_t room = memoryLimit > held ? memoryLimit - held : 0;
  std::optional<FileIdentity> opened;
  LoadResult result{LoadStatus::kTooLarge, 0, std::nullopt};
  try {
    result = LoadBeside(brain, fileName, room, opened);
  } catch (const std::bad_alloc&) {
    result = {LoadStatus::kTooLarge, 0, opened};
  }
  // The old records, or the new ones that did not fit, went back to the
  // heap; the system gets it back.
  ::malloc_trim(0);
  return result;
}

bool LoadFromFile(CBrain& brain, const CString& fileName) {
  return LoadBase(brain, fileName, MachineMemoryBytes()).loaded();
}

void SaveToFile(CBrain& brain, const CString& fileName) {
  SaveReport report;
  SaveBase(brain, fileName, 0, report);
}

bool SaveBase(CBrain& brain, const CString& fileName, int backups,
              SaveReport& report) {
  report = SaveReport();
  const std::span<const CPhraseRecord> inUse = brain.RecordsInUse();
  if (inUse.empty()) return false;

  // The new base is written beside the old one and renamed over it, so a
  // crash or a full disk part-way leaves the previous base whole. A base
  // reached through a symbolic link is replaced where the link points, so
  // the link stays a link.
  std::error_code resolveError;
  std::string path =
      std::filesystem::weakly_canonical(ToFsPath(fileName), resolveError).string();
  if (resolveError) path = ToFsPath(fileName).string();
  // The rename would replace a base that this user may not write to, for
  // only the folder's permission is asked: a read-only base stays as it is.
  if (::access(path.c_str(), F_OK) == 0 && ::access(path.c_str(), W_OK) != 0) {
    throw FileError::FromErrno("write", fileName);
  }
  SaveOptions options;
  options.newFileMode = NewFileMode();
  options.backups = backups;
  // The stream is written piece by piece as it is encoded, so the disk is
  // at work from the first piece on and the whole stream is never in
  // memory at once. It is hashed on the way when the index holds exactly
  // the records saved, for a large base's index cache.
  const AnswerIndex* index = brain.CurrentIndex();
  std::optional<ContentHasher> hasher;
  size_t size = 0;
  if (const auto failure = SaveFile(
          path,
          [&](FileAppender& file) {
            if (index != nullptr) hasher.emplace();
            size = base_format::EncodeInPieces(
                inUse, kSavePieceBytes, [&](std::string_view piece) {
                  if (hasher) hasher->Add(piece);
                  return file.Append(piece);
                });
          },
          options, &report)) {
    throw FileError::FromErrno(failure->operation, fileName, failure->error);
  }

  brain.baseFileSize = static_cast<int64_t>(size);
  if (hasher) {
    // Kept only when a load of the saved base would make this very index.
    const IndexCache cache(ToFsPath(fileName), size, hasher->Finish());
    if (cache.wanted() && ReadBackUnchanged(inUse)) cache.Write(*index);
  }
  return true;
}
