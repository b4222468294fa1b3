#ifndef VAZ_TOOLS_EXCHANGE_BUILD_H_
#define VAZ_TOOLS_EXCHANGE_BUILD_H_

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

  void Add(const std::vector<CPhraseRecord>& records);
  size_t size() const { return count_; }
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
};

struct ExchangeBuildOptions {
  std::filesystem::path upload;    // the FTP server's Upload folder
  std::filesystem::path download;  // its Download folder
  std::filesystem::path rejected;  // where bad uploads are set aside
  std::time_t now = 0;
  // An upload written to less than this long ago may still be arriving; it
  // is left for the next run.
  int settleSeconds = 60;
};

// One build: every export in Upload is checked (a foreign or damaged file,
// or one named otherwise, is moved to the rejected folder and reported),
// and Download/daily.rb (exports of the last 24 hours), weekly.rb (7 days)
// and cumulative.rb (all) are built from the rest, oldest export first.
// A file whose content is unchanged is not rewritten; a changed one is
// replaced atomically, so a download during a build gets the old file or
// the new one. A build with nothing new changes nothing. Progress and
// rejections go to log (UTF-8). Returns 0, or 1 when a folder or an update
// file could not be read or written (with a message).
int BuildExchange(const ExchangeBuildOptions& options, std::ostream& log);

#endif  // VAZ_TOOLS_EXCHANGE_BUILD_H_
