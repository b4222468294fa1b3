// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/app_settings.h"

#include <algorithm>
#include <ctime>

#include "base/codepage.h"
#include "base/machine_memory.h"
#include "settings/ini_file.h"
#include "settings/paths.h"

namespace {

// Moves the settings between CAppSettings and an INI profile, and decides from them whether an
// exchange is due. The nine basic keys are handled by hand; most others go through two tables of
// member pointers that LoadFrom and SaveTo both walk, so one new row covers reading and writing.
// Loading brings numbers into range and fills in first-run values, while saving rereads the
// profile and edits its lines, so that keys unknown here survive.
constexpr char kMain[] = "Main";
constexpr char kLinks[] = "Links";
constexpr char kExchange[] = "Exchange";
constexpr char kMemory[] = "Memory";
constexpr char kFilter[] = "Filter";

// A key beyond "Main": read with the program's default when missing.
struct ExtraKey {
  const char* section;
  const char* key;
  std::string CAppSettings::*field;
  // Must not be null: LoadFrom builds a string from it and SaveTo compares against it.
  const char* fallback;
};

constexpr ExtraKey kExtraKeys[] = {
    {kLinks, "WebSite", &CAppSettings::WebSite, kDefaultWebSite},
    {kLinks, "AuthorMail", &CAppSettings::AuthorMail, kDefaultAuthorMail},
    {kExchange, "Host", &CAppSettings::ExchangeHost, kDefaultExchangeHost},
    {kExchange, "Account", &CAppSettings::ExchangeAccount,
     kDefaultExchangeAccount},
    {kExchange, "Password", &CAppSettings::ExchangePassword,
     kDefaultExchangePassword},
    {kExchange, "Mail", &CAppSettings::ExchangeMail, kDefaultExchangeMail},
    {kExchange, "TlsCaFile", &CAppSettings::ExchangeTlsCaFile, ""},
    {kFilter, "Authors", &CAppSettings::FilterAuthors, ""},
    {kFilter, "Words", &CAppSettings::FilterWords, ""},
};

// The same for the integer flags beyond the nine keys, whose default is 0.
struct ExtraFlag {
  const char* section;
  const char* key;
  int32_t CAppSettings::*field;
};

// "WordForms" lies in "Main" but goes through this table, because the nine basic keys are written
// on every save and a flag only once it is set or present.
constexpr ExtraFlag kExtraFlags[] = {
    {kExchange, "ActiveMode", &CAppSettings::ExchangeActiveMode},
    {kExchange, "RequireTls", &CAppSettings::ExchangeRequireTls},
    {kExchange, "ReviewUpdates", &CAppSettings::ReviewUpdates},
    {kMain, "WordForms", &CAppSettings::WordForms},
};

}  // namespace

int CAppSettings::Load() { return LoadFrom(ProfilePath()); }

// Every field is assigned even when the profile is empty, so loading again keeps nothing of the
// earlier values.
int CAppSettings::LoadFrom(const std::filesystem::path& profile) {
  IniFile ini;
  // An unreadable profile reads exactly like an empty one.
  ini.Load(profile, &ProfileTooLarge);

  BaseFile = ini.GetString(kMain, "BaseFile").value_or("");
  ChatFile = ini.GetString(kMain, "ChatFile").value_or("");
  UserName = ini.GetString(kMain, "UserName").value_or("");
  SaveBase = ini.GetInt(kMain, "SaveBase", 0);
  SaveChat = ini.GetInt(kMain, "SaveChat", 0);
  Context = ini.GetInt(kMain, "Context", 0);
  // The profile holds the opposite sense: a missing key reads as 0 and turns the dialog on. SaveTo
  // inverts it back.
  ShowStartDialog = ini.GetInt(kMain, "ViewStartDialog", 0) == 0 ? 1 : 0;
  FinalUpdate = ini.GetInt(kMain, "FinalUpdate", 0);
  AutoUpdatePeriod = ini.GetInt(kMain, "AutoUpdatePeriod", 0);
  if (Context > 10) Context = 10;
  if (Context < 0) Context = 0;

  for (const ExtraKey& extra : kExtraKeys) {
    // The fallback stands in for a missing key only; a line such as "Host=" yields an empty
    // string.
    this->*extra.field =
        ini.GetString(extra.section, extra.key).value_or(extra.fallback);
  }
  for (const ExtraFlag& flag : kExtraFlags) {
    this->*flag.field = ini.GetInt(flag.section, flag.key, 0) != 0 ? 1 : 0;
  }

  Backups =
      std::clamp(ini.GetInt(kMain, "Backups", kDefaultBackups), 0, kMaxBackups);

  const int32_t limitMb = ini.GetInt(kMemory, "LimitMB", 0);
  // Widened before the shift, since 4096 MiB is already 2^32 bytes and would not fit in 32 bits.
  MemoryLimit = limitMb > 0 ? static_cast<uint64_t>(limitMb) << 20
                            : MachineMemoryBytes();

  // A profile with other keys but no base name also counts as a first run: the values below
  // replace what was read, while the table keys, Backups and MemoryLimit stay.
  if (!BaseFile.empty()) return 1;

  static const CString kFirstRunName = Utf8ToCp1251("Незнамо кто");
  BaseFile = "zodOrad.rb";
  ChatFile = "varAzud.txt";
  UserName = kFirstRunName;
  // With period 2 below, IsUpdateDue holds for any day number above 1.
  FinalUpdate = 0;
  SaveChat = 1;
  SaveBase = 1;
  Context = 2;
  AutoUpdatePeriod = 2;
  return 0;
}

bool CAppSettings::Save() const { return SaveTo(ProfilePath()); }

bool CAppSettings::SaveTo(const std::filesystem::path& profile) const {
  IniFile ini;
  if (!ini.Load(profile)) {
    // A profile that exists but cannot be read is left alone: rewriting it
    // from nothing would throw away whatever else it holds.
    std::error_code ec;
    // Looks at the link itself, so a dangling symbolic link counts as existing and is not
    // replaced.
    if (std::filesystem::symlink_status(profile, ec).type() !=
            std::filesystem::file_type::not_found ||
        (ec && ec != std::errc::no_such_file_or_directory)) {
      return false;
    }
  }

  ini.SetString(kMain, "BaseFile", BaseFile);
  ini.SetString(kMain, "ChatFile", ChatFile);
  ini.SetString(kMain, "UserName", UserName);
  ini.SetInt(kMain, "SaveBase", SaveBase);
  ini.SetInt(kMain, "SaveChat", SaveChat);
  ini.SetInt(kMain, "Context", Context);
  ini.SetInt(kMain, "ViewStartDialog", ShowStartDialog == 0 ? 1 : 0);
  ini.SetInt(kMain, "FinalUpdate", FinalUpdate);
  ini.SetInt(kMain, "AutoUpdatePeriod", AutoUpdatePeriod);

  // The second test matters when a value returns to its default: skipping a key the profile has
  // would leave its old line in force.
  if (Backups != kDefaultBackups || ini.GetString(kMain, "Backups")) {
    ini.SetInt(kMain, "Backups", Backups);
  }

  // The extra keys are written only when the profile has them or the value
  // differs from the program's default, so that a later release's defaults
  // still reach users who never set them.
  for (const ExtraKey& extra : kExtraKeys) {
    const std::string& value = this->*extra.field;
    if (value != extra.fallback || ini.GetString(extra.section, extra.key)) {
      ini.SetString(extra.section, extra.key, value);
    }
  }
  for (const ExtraFlag& flag : kExtraFlags) {
    const int32_t value = this->*flag.field;
    if (value != 0 || ini.GetString(flag.section, flag.key)) {
      ini.SetInt(flag.section, flag.key, value);
    }
  }

  return ini.Save(profile);
}

// Months count as 30 days, so differences are approximate: 15 March 2024 gives 60 + 15 + 8760 =
// 8835, and 31 January and 1 February share a number.
int DayNumber(int year, int month, int day) {
  return (month - 1) * 30 + day + (year % 100) * 365;
}

int TodayDayNumber() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return DayNumber(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

bool IsUpdateDue(const CAppSettings& settings, int today) {
  // Any two int32 values a profile holds, whose difference int cannot.
  const int64_t days = int64_t{today} - settings.FinalUpdate;
  // With period 2 and FinalUpdate 8835, day 8836 is not yet due and 8837 is. A FinalUpdate after
  // today gives a negative difference, which is never due.
  switch (settings.AutoUpdatePeriod) {
    case 1:
      return days > 0;
    case 2:
      return days > 1;
    case 3:
      return days > 7;
    default:
      return false;
  }
}
