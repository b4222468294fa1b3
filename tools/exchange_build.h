// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_TOOLS_EXCHANGE_BUILD_H_
#define VAZ_TOOLS_EXCHANGE_BUILD_H_

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "engine/phrase_record.h"

// The exchange server's side: the export files that users' exchange runs
// upload into Upload/ become the update bases in Download/ that the runs
// fetch.

// What an export file's name carries: the transliterated user name and the
// local time the user opened the exchange center ("vasya_150301143005.rb").
struct ExportName {
  std::string user;
  std::time_t stamp = 0;
};

// Parses "<user>_<ddmmyyHHMMSS>.rb", the time read as the server's local
// time (two-digit years 70..99 are 19yy, the rest 20yy). Nothing for any
// other name or an impossible date.
std::optional<ExportName> ParseExportName(std::string_view fileName);

// One update base being built by the merge rules of the exchange: a phrase
// enters with the first record that brings it, the records in the order
// they were added. Authors lose the leading blank that marks a record taught
// on a user's own machine, so whoever receives the record does not export
// it again. The same result as merging each export in turn into an empty
// memory with MergeUpdateFile, with a phrase index instead of its linear
// scan.
class UpdateBase {
 public:
  UpdateBase();
  UpdateBase(const UpdateBase&) = delete;
  UpdateBase& operator=(const UpdateBase&) = delete;

  void Add(const CPhraseRecord& record);
  void Add(const std::vector<CPhraseRecord>& records);
  size_t size() const { return count_; }
  // Bytes the base holds: its stream and its index.
  size_t memory() const;

  // What Rollback returns to: the base as it is now.
  void Mark();
  // Takes back everything added since Mark, without allocating, so that it
  // also works when the memory ran out.
  void Rollback();

  // The complete file content (scrambled); the base is empty afterwards.
  std::string TakeContent();

 private:
  struct Span {
    size_t offset;
    size_t length;
  };
  struct Hash {
    const std::string* plain;
    size_t operator()(const Span& span) const;
  };
  struct Equal {
    const std::string* plain;
    bool operator()(const Span& x, const Span& y) const;
  };

  // The plain stream; the index points at each record's phrase in it.
  std::string plain_;
  std::unordered_set<Span, Hash, Equal> phrases_;
  size_t count_ = 0;
  // Since Mark: where the stream ended and the phrases added.
  size_t markedSize_ = 0;
  size_t markedCount_ = 0;
  std::vector<Span> added_;
};

struct ExchangeBuildOptions {
  // The FTP account's folder; the three below are found in it unless they
  // are absolute. Inside it nothing is reached through a symbolic link.
  std::filesystem::path folder = ".";
  std::filesystem::path upload = "Upload";      // the users' exports
  std::filesystem::path download = "Download";  // the update bases
  std::filesystem::path rejected = "Rejected";  // bad uploads set aside
  std::time_t now = 0;
  // An upload written to less than this long ago may still be arriving; it
  // is left for the next run.
  int settleSeconds = 60;
  // A larger upload is set aside unread.
  uint64_t maxUploadBytes = uint64_t{256} << 20;
  // What the three update bases being built may hold in memory together,
  // with the record being read counted eight times over (it is held that
  // often while it is read, checked and added); an upload that would take
  // them past it is set aside, as is one whose reading runs out of memory.
  // An upload is read a window at a time and a stream grows by a quarter,
  // so the build's memory stays below twice this plus the program itself
  // (a few MiB), whatever Upload holds.
  uint64_t memoryBytes = uint64_t{1} << 30;
};

// Bytes read from an upload at a time.
inline constexpr size_t kUploadWindow = size_t{1} << 20;

// One build: every export in Upload is checked (a foreign or damaged file,
// one named otherwise, one over the size limit, and anything that is not a
// regular file - a link, a folder - is moved to the rejected folder and
// reported), and Download/daily.rb (exports of the last 24 hours),
// weekly.rb (7 days) and cumulative.rb (all) are built from the rest,
// oldest export first. A file whose content is unchanged is not rewritten;
// a changed one is replaced atomically, so a download during a build gets
// the old file or the new one. An update with no record is never
// published: the file of an earlier build stays as it was (its records are
// real ones that every client already has or may take), and none is made
// where there was none. A build with nothing new changes nothing.
//
// Progress and what was set aside go to out, failures to err (UTF-8, one
// line each, names with their control characters escaped). Returns 0, or 1
// when a folder or file could not be read or written, an upload could not
// be set aside, or a link stood where a file or folder of the build's own
// belongs.
int BuildExchange(const ExchangeBuildOptions& options, std::ostream& out,
                  std::ostream& err);

// name as it may be printed on one line of a log: control characters and
// the backslash as \xHH and \\.
std::string PrintableName(std::string_view name);

#endif  // VAZ_TOOLS_EXCHANGE_BUILD_H_
