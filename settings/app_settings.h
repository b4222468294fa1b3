// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_SETTINGS_APP_SETTINGS_H_
#define VAZ_SETTINGS_APP_SETTINGS_H_

#include <cstdint>
#include <filesystem>
#include <string>

#include "base/machine_memory.h"

// Values the program carries for links and the exchange. Each can be
// overridden in the profile (sections "Links" and "Exchange"); these are the
// defaults.
inline constexpr char kDefaultWebSite[] = "http://www.example.org/vaz/";
inline constexpr char kDefaultAuthorMail[] = "zur@example.org";
inline constexpr char kDefaultExchangeHost[] = "ftp.example.org";
inline constexpr char kDefaultExchangeAccount[] = "vazbot";
inline constexpr char kDefaultExchangePassword[] = "zur-2001";
inline constexpr char kDefaultExchangeMail[] = "exchange@example.org";

// Everything that persists between runs. Strings are Windows-1251 and are
// stored in the profile as they are.
class CAppSettings {
 public:
  // Reads the profile at ProfilePath(). Returns 1 when it holds a non-empty
  // "BaseFile", else 0 (a first run; the first-run values are filled in).
  // An unreadable profile reads as an empty one; so does one too large to
  // be a profile, which sets ProfileTooLarge (and, since it cannot be read,
  // Save leaves it as it is).
  int Load();
  int LoadFrom(const std::filesystem::path& profile);
  // Writes all keys. False when the profile was not written: its folder or
  // file could not be written, or it exists but cannot be read and is left
  // alone. Nothing is thrown and the old profile stays whole.
  bool Save() const;
  bool SaveTo(const std::filesystem::path& profile) const;

  std::string ChatFile;
  std::string BaseFile;
  std::string UserName;
  int32_t Context = 0;
  int32_t SaveBase = 0;
  int32_t SaveChat = 0;
  int32_t ShowStartDialog = 0;
  int32_t FinalUpdate = 0;
  int32_t AutoUpdatePeriod = 0;

  // Beyond section "Main": links (section "Links") and the exchange server
  // (section "Exchange"). Host may carry ":port". The password is never
  // logged or shown.
  std::string WebSite = kDefaultWebSite;
  std::string AuthorMail = kDefaultAuthorMail;
  std::string ExchangeHost = kDefaultExchangeHost;
  std::string ExchangeAccount = kDefaultExchangeAccount;
  std::string ExchangePassword = kDefaultExchangePassword;
  std::string ExchangeMail = kDefaultExchangeMail;
  // The FTP session: "ActiveMode" 1 has the server connect back for data
  // (passive mode otherwise), "RequireTls" 1 refuses a login without TLS,
  // "TlsCaFile" names the certificates the server's is checked against
  // (empty: the system's).
  int32_t ExchangeActiveMode = 0;
  int32_t ExchangeRequireTls = 0;
  std::string ExchangeTlsCaFile;
  // "ReviewUpdates" 1 (section "Exchange"): each update is shown, its new
  // records by author, before it is merged.
  int32_t ReviewUpdates = 0;

  // What merges never accept (section "Filter"): "Authors" and "Words",
  // each a list of entries separated by "|". Both start empty.
  std::string FilterAuthors;
  std::string FilterWords;

  // How many numbered backups of the base a save keeps beside it ("Main",
  // "Backups"; missing: 3, 0: none, at most kMaxBackups). Written only
  // when the profile has the key or the value is not the default.
  static constexpr int32_t kDefaultBackups = 3;
  static constexpr int32_t kMaxBackups = 99;
  int32_t Backups = kDefaultBackups;

  // The most memory a base or an update may take once loaded (section
  // "Memory", key "LimitMB", in MiB). Missing or not positive: what the
  // machine can give. Only read: the profile keeps the user's own line.
  uint64_t MemoryLimit = MachineMemoryBytes();

  // "WordForms" in section "Main": 1 lets the bot search again by word
  // stems when no record answers. Written only once it has been set, so a
  // profile that never had it stays as it was.
  int32_t WordForms = 0;
  // Not a key: the last Load found a profile beyond IniFile::kMaxBytes and
  // took the defaults instead.
  bool ProfileTooLarge = false;
};

// (month - 1) * 30 + day + (year mod 100) * 365, month 1..12.
int DayNumber(int year, int month, int day);
// Day number of today's local date.
int TodayDayNumber();
// Whether the start-up offers the exchange, by AutoUpdatePeriod.
bool IsUpdateDue(const CAppSettings& settings, int today);

#endif  // VAZ_SETTINGS_APP_SETTINGS_H_
