// SPDX-License-Identifier: GPL-3.0-or-later
#include "storage/index_cache.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <optional>
#include <span>
#include <string>
#include <system_error>

#include "base/content_hash.h"
#include "base/file_io.h"
#include "engine/answer_index.h"
#include "engine/index_image.h"
#include "storage/base_reader.h"

namespace {

// The head of a cache file; the index's image follows it.
struct Head {
  char magic[8];
  uint32_t version;
  uint32_t headBytes;
  uint64_t decodeRules;
  uint64_t baseSize;
  uint64_t baseHash;
  uint64_t records;
  uint64_t imageBytes;
  uint64_t imageHash;
};
constexpr char kMagic[8] = {'v', 'a', 'z', 'i', 'n', 'd', 'e', 'x'};
constexpr uint32_t kVersion = 2;

// The records a small content decodes into, hashed: a cache is the index of
// the records its base's bytes decode into, so one made by a program that
// decodes the same bytes otherwise is not the index of these records. The
// content has what the decoder has rules for: a field in several stretches,
// marks repeated within a list, bars in a picture and an author, an empty
// phrase, a text before the first mark.
uint64_t DecodeRules() {
  static const uint64_t rules = [] {
    const std::string plain =
        "lead\x01|\xcf\xf0\xe8\x01\xe2\xe5\xf2\x02|\xea\xe0\xea\x03|\xe4\xe5"
        "\x03\xeb\xe0\x04.#|#\x04#.\x05\xc0\xe2|\xf2\xee\xf0\x0a|\xee\xf2"
        "\x0a\xe2\xe5\xf2\x03\xe5\xf9\xb8\x01\x0a\x01\x02\x03\x04\x05\x0a"
        "\x01\x01\x01\x0a\x0a\x05\x05|";
    ContentHasher hasher;
    for (const CPhraseRecord& record : base_format::DecodePlain(plain)) {
      for (const FieldText* text : {&record.phrase, &record.exclude, &record.context,
                                    &record.picture, &record.author, &record.answers}) {
        const uint64_t size = text->size();
        hasher.Add(std::string_view(reinterpret_cast<const char*>(&size), sizeof(size)));
        hasher.Add(text->view());
      }
    }
    return hasher.Finish();
  }();
  return rules;
}

// Bytes a cache file is written in.
constexpr size_t kWritePieceBytes = size_t{4} << 20;

bool SameBase(const Head& head, uint64_t baseSize, uint64_t baseHash) {
  return std::memcmp(head.magic, kMagic, sizeof(kMagic)) == 0 && head.version == kVersion &&
         head.decodeRules == DecodeRules() &&
         head.headBytes == sizeof(Head) && head.baseSize == baseSize &&
         head.baseHash == baseHash;
}

std::optional<Head> ReadHead(const std::filesystem::path& path) {
  FileDescriptor file(-1);
  uint64_t size = 0;
  int error = 0;
  if (OpenRegularFile(path, UINT64_MAX, file, size, error) != ReadStatus::kRead ||
      size < sizeof(Head)) {
    return std::nullopt;
  }
  Head head{};
  if (!ReadAllAt(file.get(), 0, {reinterpret_cast<char*>(&head), sizeof(head)})) {
    return std::nullopt;
  }
  return head;
}

// The permission bits of the base, so that its index is no more readable
// than its words are; the owner's alone when they cannot be told.
mode_t ModeOf(const std::filesystem::path& basePath) {
  struct stat info {};
  if (::stat(basePath.c_str(), &info) != 0) return 0600;
  return static_cast<mode_t>(info.st_mode & 0666);
}

std::atomic<bool> keepCaches = true;

// A cache that someone else could have written is not taken: in a folder
// that others may write to (a sticky one, say), another user could leave
// one made to pass every check. It must be this user's or the base's
// owner's, and not open to writing by everyone.
bool Trusted(const std::filesystem::path& path, const std::filesystem::path& basePath,
             FileIdentity* identity = nullptr) {
  struct stat cache {};
  struct stat base {};
  if (::stat(path.c_str(), &cache) != 0 || ::stat(basePath.c_str(), &base) != 0) return false;
  if (identity != nullptr) *identity = IdentityOf(cache);
  return (cache.st_uid == ::geteuid() || cache.st_uid == base.st_uid) &&
         (cache.st_mode & S_IWOTH) == 0;
}

// A base in a folder this user cannot write to (one the system keeps for
// everyone) gets no cache, and its image is not worked out for nothing.
bool CanWriteBeside(const std::filesystem::path& path) {
  const std::filesystem::path folder =
      path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  return ::access(folder.c_str(), W_OK) == 0;
}

}  // namespace

void KeepIndexCaches(bool keep) { keepCaches = keep; }

std::filesystem::path IndexCache::PathOf(const std::filesystem::path& basePath) {
  std::filesystem::path path = basePath;
  path += ".index";
  return path;
}

IndexCache::IndexCache(const std::filesystem::path& basePath, std::string_view content,
                       uint64_t leastBytes)
    : path_(PathOf(basePath)), basePath_(basePath), baseSize_(content.size()) {
  wanted_ = keepCaches && content.size() >= leastBytes && !content.empty();
  if (!wanted_) return;
  const std::optional<Head> head = ReadHead(path_);
  // Neither one to take nor one to make: the base's bytes need no hash.
  if (!head && !CanWriteBeside(path_)) {
    wanted_ = false;
    return;
  }
  baseHash_ = ContentHash(content);
  promising_ = head && SameBase(*head, baseSize_, baseHash_);
}

IndexCache::IndexCache(const std::filesystem::path& basePath, uint64_t baseSize,
                       uint64_t baseHash, uint64_t leastBytes)
    : path_(PathOf(basePath)),
      basePath_(basePath),
      baseSize_(baseSize),
      baseHash_(baseHash),
      wanted_(keepCaches && baseSize >= leastBytes && baseSize > 0) {}

bool IndexCache::Load(size_t records, uint64_t room, AnswerIndex& index) const {
  FileIdentity checked;
  if (!promising_ || !Trusted(path_, basePath_, &checked)) return false;
  FileDescriptor file(-1);
  uint64_t size = 0;
  int error = 0;
  FileIdentity opened;
  if (OpenRegularFile(path_, UINT64_MAX, file, size, error, &opened) != ReadStatus::kRead ||
      size < sizeof(Head)) {
    return false;
  }
  // The file read is the one whose owner was looked at, not one put in its
  // place meanwhile.
  if (opened.device != checked.device || opened.inode != checked.inode) return false;
  Head head{};
  if (!ReadAllAt(file.get(), 0, {reinterpret_cast<char*>(&head), sizeof(Head)})) return false;
  // The file may have been made again since its head was read.
  if (!SameBase(head, baseSize_, baseHash_) || head.records != records ||
      head.imageBytes != size - sizeof(Head)) {
    return false;
  }
  // The index an image gives is at least as large as the image, so one
  // larger than the room is refused before its counts make any row: a
  // file of the same owner, sparse and huge, must not take memory the
  // limit forbids.
  if (head.imageBytes > room) return false;
  // The image is read a block at a time into the index it makes, never
  // held whole beside it; the hash of what was read is checked before the
  // index is used.
  const int fd = file.get();
  const index_image::ReadFn read = [fd](uint64_t from, std::span<char> to) {
    return ReadAllAt(fd, sizeof(Head) + from, to);
  };
  const std::optional<index_image::Outline> outline = index_image::Inspect(head.imageBytes, read);
  if (!outline || outline->records != records ||
      outline->memoryBytes + index_image::ReadingBytes(head.imageBytes) > room) {
    return false;
  }
  IndexContents contents;
  if (!index_image::Restore(head.imageBytes, read, head.imageHash, records, contents)) {
    return false;
  }
  index.Adopt(std::move(contents));
  return true;
}

uint64_t IndexCache::ReadingBytes(uint64_t fileBytes) {
  return fileBytes < sizeof(Head) ? 0 : index_image::ReadingBytes(fileBytes - sizeof(Head));
}

void IndexCache::Write(const AnswerIndex& index) const {
  if (!wanted_ || !CanWriteBeside(path_)) return;
  try {
    RemoveStaleTemporaries(path_);
    // Replacing one that is not to be trusted would keep its owner and
    // mode; it goes first (where this user may remove it).
    std::error_code ignored;
    if (std::filesystem::is_regular_file(std::filesystem::symlink_status(path_, ignored)) &&
        !Trusted(path_, basePath_)) {
      std::filesystem::remove(path_, ignored);
    }
    const IndexContents& contents = index.contents();
    Head head{};
    std::memcpy(head.magic, kMagic, sizeof(kMagic));
    head.version = kVersion;
    head.decodeRules = DecodeRules();
    head.headBytes = sizeof(Head);
    head.baseSize = baseSize_;
    head.baseHash = baseHash_;
    head.records = static_cast<uint64_t>(contents.Size());
    ContentHasher hasher;
    index_image::Write(contents, [&](std::string_view piece) {
      hasher.Add(piece);
      head.imageBytes += piece.size();
    });
    head.imageHash = hasher.Finish();
    std::string buffer;
    buffer.reserve(kWritePieceBytes);
    static_cast<void>(WriteFileAtomically(
        path_,
        [&](FileAppender& file) {
          auto put = [&](std::string_view piece) {
            if (buffer.size() + piece.size() > kWritePieceBytes && !buffer.empty()) {
              file.Append(buffer);
              buffer.clear();
            }
            if (piece.size() >= kWritePieceBytes) {
              file.Append(piece);
            } else {
              buffer.append(piece);
            }
          };
          put(std::string_view(reinterpret_cast<const char*>(&head), sizeof(head)));
          index_image::Write(contents, put);
          if (!buffer.empty()) file.Append(buffer);
        },
        ModeOf(basePath_)));
  } catch (const std::exception&) {
    // Only a cache: the next load builds the index again.
  }
}
