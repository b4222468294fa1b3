// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_TOOLS_MERGE_VETTER_H_
#define VAZ_TOOLS_MERGE_VETTER_H_

#include <iosfwd>
#include <optional>
#include <string>

#include "base/cstring.h"
#include "storage/merge_filter.h"
#include "storage/refused_phrases.h"
#include "storage/update_merge.h"

// What vaz-base merge vets with: the phrases refused beside the base, the
// filter of a profile when one is named, and the terminal's review when
// asked for. Must outlive the merges it vets.
class MergeVetter {
 public:
  // False, with a message on err, when the refused list or the profile
  // cannot be read. in and out must outlive this object.
  bool Prepare(const CString& baseFile,
               const std::optional<std::string>& profile, bool review,
               std::istream& in, std::ostream& out, std::ostream& err);
  const MergeVetting& vetting() const { return vetting_; }

 private:
  RefusedPhrases refused_;
  MergeFilter filter_;
  MergeVetting vetting_;
};

#endif  // VAZ_TOOLS_MERGE_VETTER_H_
