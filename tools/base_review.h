#ifndef VAZ_TOOLS_BASE_REVIEW_H_
#define VAZ_TOOLS_BASE_REVIEW_H_

#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/cstring.h"
#include "storage/merge_filter.h"
#include "storage/refused_phrases.h"
#include "storage/update_merge.h"

struct CPhraseRecord;

// The new records of an update grouped by author, as the review lists them:
// authors in the order their first record comes, each with its records.
struct AuthorGroup {
  CString author;            // as the records carry it
  std::vector<size_t> records;  // indices into the reviewed records
};
std::vector<AuthorGroup> GroupByAuthor(std::span<const CPhraseRecord> fresh);

// The review in a terminal: each author numbered with its count and its
// first phrases with their first answer, on out; then one line from in:
// empty for all, author numbers separated by blanks for theirs, 0 for none.
// A line that is none of these is asked again; the end of input accepts
// nothing.
std::vector<bool> ReviewInTerminal(const CString& fileName,
                                   std::span<const CPhraseRecord> fresh,
                                   std::istream& in, std::ostream& out);

// What vaz-base merge vets with: the phrases refused beside the base, the
// filter of a profile when one is named, and the terminal's review when
// asked for. Must outlive the merges it vets.
class MergeVetter {
 public:
  // False, with a message on err, when the refused list or the profile
  // cannot be read. in and out must outlive this object.
  bool Prepare(const CString& baseFile, const std::optional<std::string>& profile,
               bool review, std::istream& in, std::ostream& out, std::ostream& err);
  const MergeVetting& vetting() const { return vetting_; }

 private:
  RefusedPhrases refused_;
  MergeFilter filter_;
  MergeVetting vetting_;
};

#endif  // VAZ_TOOLS_BASE_REVIEW_H_
