// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/base_forget.h"

#include <cstring>
#include <filesystem>
#include <ostream>
#include <set>
#include <vector>

#include "base/codepage.h"
#include "base/file_error.h"
#include "base/file_io.h"
#include "engine/brain.h"
#include "settings/app_settings.h"
#include "storage/brain_file.h"
#include "storage/merge_filter.h"
#include "storage/refused_phrases.h"
#include "tools/record_text.h"
#include "tools/teacher.h"

namespace {

constexpr char kProgram[] = "vaz-base: ";
constexpr int kDone = 0;
constexpr int kBadInput = 1;

int Bad(std::ostream& err, const std::string& what, const std::string& why) {
  err << kProgram << what << ": " << why << '\n';
  return kBadInput;
}

bool ToCp1251(std::ostream& err, const std::string& utf8, CString& text) {
  if (Utf8ToCp1251Exactly(utf8, text)) return true;
  Bad(err, utf8, "знаки, которых нет в кодировке Windows-1251");
  return false;
}

// The phrase a record taught with the typed question has: the turn's normal
// form, then the word list the lesson makes of it. A text that already is a
// word list ("|как|дела") is taken as it stands.
CString PhraseOf(const CString& typed) {
  if (!typed.empty() && typed[0] == '|') return typed;
  const CString asked = Teacher::AsTyped(typed);
  if (asked.empty()) return CString();
  CBrain scratch;
  scratch.Learn(asked, "");
  return scratch.records[0].phrase.str();
}

// The variants of answers, each without its "|".
std::vector<CString> Variants(const CString& answers) {
  std::vector<CString> variants;
  size_t start = answers.empty() || answers[0] != '|' ? 0 : 1;
  while (start <= answers.size()) {
    size_t end = answers.find('|', start);
    if (end == CString::npos) end = answers.size();
    variants.push_back(answers.substr(start, end - start));
    start = end + 1;
  }
  return variants;
}

// The base read into brain; a message and false when it cannot be.
bool LoadExisting(std::ostream& err, const std::string& base, CBrain& brain,
                  CString& fileName) {
  if (!ToCp1251(err, base, fileName)) return false;
  std::error_code ignored;
  if (!std::filesystem::is_regular_file(std::filesystem::path(base), ignored) ||
      !LoadFromFile(brain, fileName)) {
    Bad(err, base, "не удалось прочитать базу");
    return false;
  }
  return true;
}

// Refuses the phrases of gone that brain no longer holds, then saves the
// base: the list first, so that a failure leaves the base as it was. A base
// left without records could not be saved as one, so it is refused.
int SaveWithout(std::ostream& err, const std::string& base,
                const CString& fileName, CBrain& brain,
                const std::vector<CString>& gone) {
  if (brain.GetRecordCount() == 0) {
    return Bad(err, base,
               "в базе не осталось бы ни одной записи; база не изменена");
  }
  std::set<std::string> held;
  for (const CPhraseRecord& record : brain.RecordsInUse()) {
    held.insert(record.phrase.str());
  }
  RefusedPhrases refused;
  const CString listName = RefusedPhrases::FileOf(fileName);
  if (!refused.Load(listName)) {
    return Bad(err, Cp1251ToUtf8(listName),
               "не удалось прочитать список забытых фраз");
  }
  bool changed = false;
  for (const CString& phrase : gone) {
    if (held.count(phrase) == 0) changed = refused.Add(phrase) || changed;
  }
  if (changed) refused.Save(listName);
  // Kept as the program keeps a base it saves: the old file becomes
  // backup 1, so that what went can be put back with restore.
  SaveReport report;
  SaveBase(brain, fileName, CAppSettings::kDefaultBackups, report);
  if (report.backup == BackupResult::kImpossible) {
    const char* reason = RussianErrorText(report.backupError);
    err << kProgram << base << ": резервная копия не сделана: "
        << (*reason != '\0' ? reason : std::strerror(report.backupError))
        << '\n';
  }
  return kDone;
}

}  // namespace

int RefusedCommand(const std::string& base,
                   const std::optional<std::string>& clear, std::ostream& out,
                   std::ostream& err) {
  CString fileName;
  if (!ToCp1251(err, base, fileName)) return kBadInput;
  const CString listName = RefusedPhrases::FileOf(fileName);
  RefusedPhrases refused;
  if (!refused.Load(listName)) {
    return Bad(err, Cp1251ToUtf8(listName),
               "не удалось прочитать список забытых фраз");
  }
  if (!clear) {
    for (const CString& phrase : refused.phrases()) {
      out << Cp1251ToUtf8(phrase) << '\n';
    }
    out.flush();
    return kDone;
  }
  CString typed;
  if (!ToCp1251(err, *clear, typed)) return kBadInput;
  if (!refused.Remove(typed) && !refused.Remove(PhraseOf(typed))) {
    return Bad(err, *clear, "такой фразы нет в списке забытых");
  }
  refused.Save(listName);
  out << "Фраза снова принимается при слиянии: " << *clear << '\n';
  return kDone;
}

int ForgetCommand(const std::string& base, const std::string& phrase,
                  const std::optional<std::string>& answer, std::ostream& out,
                  std::ostream& err) {
  CString typed;
  CString typedAnswer;
  if (!ToCp1251(err, phrase, typed)) return kBadInput;
  if (answer && !ToCp1251(err, *answer, typedAnswer)) return kBadInput;
  const CString wanted = PhraseOf(typed);
  if (wanted.empty()) return Bad(err, phrase, "во фразе нет слов");
  // A taught answer is kept in the turn's normal form.
  const CString normalAnswer =
      answer ? Teacher::AsTyped(typedAnswer) : CString();

  CBrain brain;
  CString fileName;
  if (!LoadExisting(err, base, brain, fileName)) return kBadInput;
  int variantsGone = 0;
  int matched = 0;
  std::vector<bool> goes;
  for (CPhraseRecord& record : brain.RecordsInUse()) {
    goes.push_back(record.phrase == wanted && !answer);
    if (record.phrase != wanted) continue;
    ++matched;
    if (!answer) continue;
    CString kept;
    int gone = 0;
    for (const CString& variant : Variants(record.answers.str())) {
      if (variant == typedAnswer ||
          (!normalAnswer.empty() && variant == normalAnswer)) {
        ++gone;
      } else {
        kept += "|" + variant;
      }
    }
    // A record without the answer stays exactly as it is.
    if (gone == 0) continue;
    variantsGone += gone;
    record.answers = kept;
    goes.back() = kept.empty();
  }
  if (matched == 0) return Bad(err, phrase, "в базе нет записи с такой фразой");
  if (answer && variantsGone == 0) {
    return Bad(err, *answer, "у этой фразы нет такого ответа");
  }
  size_t at = 0;
  const int recordsGone =
      brain.RemoveRecordsIf([&](const CPhraseRecord&) { return goes[at++]; });
  if (const int status = SaveWithout(err, base, fileName, brain, {wanted});
      status != kDone) {
    return status;
  }
  out << "Забыто записей: " << recordsGone << ", ответов: " << variantsGone
      << '\n';
  return kDone;
}

int RemoveCommand(const std::string& base, const std::string& author,
                  std::ostream& out, std::ostream& err) {
  CString name;
  if (!ToCp1251(err, author, name)) return kBadInput;
  const MergeFilter byAuthor(name, CString());
  if (byAuthor.empty()) return Bad(err, author, "пустое имя автора");
  CBrain brain;
  CString fileName;
  if (!LoadExisting(err, base, brain, fileName)) return kBadInput;
  std::vector<CString> gone;
  const int removed = brain.RemoveRecordsIf([&](const CPhraseRecord& record) {
    if (!byAuthor.RefusesAuthor(record.author)) return false;
    gone.push_back(record.phrase.str());
    return true;
  });
  if (removed == 0) return Bad(err, author, "в базе нет записей этого автора");
  if (const int status = SaveWithout(err, base, fileName, brain, gone);
      status != kDone) {
    return status;
  }
  out << "Удалено записей: " << removed << '\n';
  return kDone;
}
