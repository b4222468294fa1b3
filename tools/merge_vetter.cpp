// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/merge_vetter.h"

#include <filesystem>
#include <ostream>

#include "base/codepage.h"
#include "settings/app_settings.h"
#include "tools/base_review.h"

// Gathers in vetting_ what a merge checks new phrases against: the refused list, which is always
// loaded, then a profile's filter and a terminal review if asked for. vetting_ points at this
// object's own members, so it is usable only while the object lives and stays in place.
bool MergeVetter::Prepare(const CString& baseFile,
                          const std::optional<std::string>& profile,
                          bool review, std::istream& in, std::ostream& out,
                          std::ostream& err) {
  const CString listName = RefusedPhrases::FileOf(baseFile);
  if (!refused_.Load(listName)) {
    err << "vaz-base: " << Cp1251ToUtf8(listName)
        << ": не удалось прочитать список забытых фраз\n";
    return false;
  }
  vetting_.refused = &refused_;
  if (profile) {
    std::error_code ignored;
    // LoadFrom's outcome is not looked at below, so a missing profile has to be caught here.
    if (!std::filesystem::is_regular_file(std::filesystem::path(*profile),
                                          ignored)) {
      err << "vaz-base: " << *profile << ": нет такого файла профиля\n";
      return false;
    }
    CAppSettings settings;
    settings.LoadFrom(std::filesystem::path(*profile));
    filter_ = MergeFilter(settings.FilterAuthors, settings.FilterWords);
    vetting_.filter = &filter_;
  }
  if (review) {
    vetting_.review = [&in, &out](const CString& fileName,
                                  std::span<const CPhraseRecord> fresh) {
      return ReviewInTerminal(fileName, fresh, in, out);
    };
  }
  return true;
}
