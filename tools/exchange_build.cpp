#include "tools/exchange_build.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <ostream>
#include <system_error>

#include "base/file_error.h"
#include "base/file_io.h"
#include "engine/brain.h"
#include "storage/base_format.h"
#include "tools/base_check.h"

namespace fs = std::filesystem;

namespace {

constexpr std::time_t kDay = 24 * 60 * 60;
// Update bases are fetched by the FTP server's users, whoever the server
// runs them as.
constexpr mode_t kUpdateMode = 0644;

struct Export {
  fs::path path;
  std::string name;
  std::time_t time = 0;
};

bool Digits(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

int Number(std::string_view two) {
  return (two[0] - '0') * 10 + (two[1] - '0');
}

std::time_t ModificationTime(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return 0;
  return info.st_mtime;
}

// The folder's lock, held for one build, so a timer's run and a keeper's
// run never write the same files at once.
class FolderLock {
 public:
  explicit FolderLock(const fs::path& folder)
      : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~FolderLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  bool locked() const { return fd_ >= 0; }

 private:
  int fd_;
};

// Moves a bad upload out of Upload, never over an earlier one of the same
// name.
bool SetAside(const Export& upload, const fs::path& folder,
              std::string& error) {
  std::error_code code;
  fs::create_directories(folder, code);
  if (code) {
    error = code.message();
    return false;
  }
  fs::path target = folder / upload.name;
  for (int n = 1; fs::exists(target, code); ++n) {
    target = folder / (upload.name + "." + std::to_string(n));
  }
  fs::rename(upload.path, target, code);
  if (code == std::errc::cross_device_link) {
    fs::copy_file(upload.path, target, code);
    if (!code) fs::remove(upload.path, code);
  }
  if (code) {
    error = code.message();
    return false;
  }
  return true;
}

// Whether the file at path holds exactly content, read a piece at a time:
// an update base can be large, and it is compared on every run.
bool SameContent(const fs::path& path, std::string_view content) {
  std::error_code code;
  if (!fs::is_regular_file(path, code) ||
      fs::file_size(path, code) != content.size()) {
    return false;
  }
  std::ifstream file(path, std::ios::binary);
  std::string piece(1 << 20, '\0');
  for (size_t at = 0; at < content.size();) {
    const size_t n = std::min(piece.size(), content.size() - at);
    if (!file.read(piece.data(), static_cast<std::streamsize>(n)) ||
        std::string_view(piece.data(), n) != content.substr(at, n)) {
      return false;
    }
    at += n;
  }
  return true;
}

}  // namespace

std::optional<ExportName> ParseExportName(std::string_view fileName) {
  constexpr std::string_view kSuffix = ".rb";
  constexpr size_t kStamp = 12;
  if (fileName.size() < kStamp + 1 + kSuffix.size() ||
      !fileName.ends_with(kSuffix)) {
    return std::nullopt;
  }
  const size_t stampAt = fileName.size() - kSuffix.size() - kStamp;
  const std::string_view stamp = fileName.substr(stampAt, kStamp);
  if (fileName[stampAt - 1] != '_' || !Digits(stamp)) return std::nullopt;
  const std::string_view user = fileName.substr(0, stampAt - 1);
  if (std::any_of(user.begin(), user.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 || c == '/';
      })) {
    return std::nullopt;
  }

  std::tm local{};
  local.tm_mday = Number(stamp.substr(0, 2));
  local.tm_mon = Number(stamp.substr(2, 2)) - 1;
  const int year = Number(stamp.substr(4, 2));
  local.tm_year = (year >= 70 ? 1900 + year : 2000 + year) - 1900;
  local.tm_hour = Number(stamp.substr(6, 2));
  local.tm_min = Number(stamp.substr(8, 2));
  local.tm_sec = Number(stamp.substr(10, 2));
  local.tm_isdst = -1;
  const std::tm asked = local;
  const std::time_t time = std::mktime(&local);
  // mktime carries 31.02 over into March; a real stamp never needs that.
  if (time == static_cast<std::time_t>(-1) || local.tm_mday != asked.tm_mday ||
      local.tm_mon != asked.tm_mon || asked.tm_hour > 23 || asked.tm_min > 59 ||
      asked.tm_sec > 59) {
    return std::nullopt;
  }
  return ExportName{std::string(user), time};
}

size_t UpdateBase::Hash::operator()(const Span& span) const {
  return std::hash<std::string_view>()(
      std::string_view(*plain).substr(span.offset, span.length));
}

bool UpdateBase::Equal::operator()(const Span& x, const Span& y) const {
  const std::string_view bytes(*plain);
  return bytes.substr(x.offset, x.length) == bytes.substr(y.offset, y.length);
}

UpdateBase::UpdateBase() : phrases_(0, Hash{&plain_}, Equal{&plain_}) {}

void UpdateBase::Add(const std::vector<CPhraseRecord>& records) {
  for (const CPhraseRecord& record : records) {
    // The phrase opens a record's plain form, each '|' as its mark: equal
    // phrases have equal bytes there, and only they do.
    const Span phrase{plain_.size(), record.phrase.size()};
    if (CBrain::IsTaughtHere(record)) {
      CPhraseRecord received = record;
      CBrain::MarkShared(received);
      base_format::AppendPlainRecord(received, plain_);
    } else {
      base_format::AppendPlainRecord(record, plain_);
    }
    if (phrases_.insert(phrase).second) {
      ++count_;
    } else {
      plain_.resize(phrase.offset);
    }
  }
}

std::string UpdateBase::TakeContent() {
  phrases_.clear();
  count_ = 0;
  std::string content = std::move(plain_);
  plain_.clear();
  base_format::Scramble(content);
  return content;
}

int BuildExchange(const ExchangeBuildOptions& options, std::ostream& log) {
  std::error_code code;
  if (!fs::is_directory(options.upload, code) ||
      !fs::is_directory(options.download, code)) {
    log << "Нет папки "
        << (fs::is_directory(options.upload, code) ? options.download
                                                   : options.upload)
               .string()
        << '\n';
    return 1;
  }
  FolderLock lock(options.download);
  if (!lock.locked()) {
    log << "Не удалось занять папку " << options.download.string() << ": "
        << ErrnoText(errno) << '\n';
    return 1;
  }

  std::vector<Export> exports;
  int rejected = 0;
  int waiting = 0;
  auto reject = [&](const Export& upload, const std::string& why) {
    std::string error;
    if (SetAside(upload, options.rejected, error)) {
      log << "Отложен " << upload.name << ": " << why << '\n';
    } else {
      log << "Не удалось отложить " << upload.name << " (" << why
          << "): " << error << '\n';
    }
    ++rejected;
  };

  std::vector<fs::path> names;
  for (const fs::directory_entry& entry :
       fs::directory_iterator(options.upload, code)) {
    names.push_back(entry.path());
  }
  if (code) {
    log << "Не удалось прочитать папку " << options.upload.string() << ": "
        << code.message() << '\n';
    return 1;
  }
  std::sort(names.begin(), names.end());

  for (const fs::path& path : names) {
    Export upload{path, path.filename().string(), 0};
    // Hidden names are the FTP servers' files still being uploaded.
    if (upload.name.starts_with('.')) continue;
    std::error_code ignored;
    if (!fs::is_regular_file(fs::symlink_status(path, ignored))) continue;
    const std::time_t arrived = ModificationTime(path);
    if (options.now - arrived < options.settleSeconds) {
      ++waiting;
      continue;
    }
    const std::optional<ExportName> name = ParseExportName(upload.name);
    if (!name) {
      reject(upload, "имя не вида ИМЯ_ддммггЧЧММСС.rb");
      continue;
    }
    // The user's clock may run ahead of the server's, but the export
    // cannot be newer than its arrival.
    upload.time = std::min(name->stamp, arrived);
    exports.push_back(upload);
  }
  std::stable_sort(
      exports.begin(), exports.end(),
      [](const Export& x, const Export& y) { return x.time < y.time; });

  UpdateBase daily;
  UpdateBase weekly;
  UpdateBase cumulative;
  int merged = 0;
  for (const Export& upload : exports) {
    std::string content;
    if (!ReadRegularFile(upload.path, content)) {
      log << "Не удалось прочитать " << upload.name << ": "
          << ErrnoText(errno) << '\n';
      continue;
    }
    const std::vector<CPhraseRecord> records =
        base_format::DecodeRecords(content);
    if (const auto damage = FindDamage(content, records)) {
      reject(upload, "повреждён: байт " + std::to_string(damage->offset) +
                         ", запись " + std::to_string(damage->record) + ": " +
                         damage->what);
      continue;
    }
    // An exchange run exports only records taught on the user's machine.
    const auto foreign = std::find_if(
        records.begin(), records.end(),
        [](const CPhraseRecord& r) { return !r.author.starts_with(' '); });
    if (foreign != records.end()) {
      reject(upload, "не выгрузка центра обмена: у записи " +
                         std::to_string(foreign - records.begin()) +
                         " нет отметки своей записи");
      continue;
    }
    const std::time_t age = options.now - upload.time;
    if (age < kDay) daily.Add(records);
    if (age < 7 * kDay) weekly.Add(records);
    cumulative.Add(records);
    ++merged;
  }

  int failures = 0;
  const std::pair<const char*, UpdateBase*> updates[] = {
      {"daily.rb", &daily},
      {"weekly.rb", &weekly},
      {"cumulative.rb", &cumulative}};
  for (const auto& [fileName, update] : updates) {
    const fs::path path = options.download / fileName;
    const size_t count = update->size();
    const std::string content = update->TakeContent();
    if (SameContent(path, content)) {
      log << fileName << ": без изменений, записей: " << count << '\n';
      continue;
    }
    if (const auto failure = WriteFileAtomically(path, content, kUpdateMode)) {
      log << "Не удалось записать " << path.string() << " ("
          << failure->operation << "): " << ErrnoText(failure->error)
          << '\n';
      ++failures;
      continue;
    }
    log << fileName << ": записей: " << count << '\n';
  }
  log << "Выгрузок: " << merged << ", отложено: " << rejected;
  if (waiting > 0) log << ", ещё принимаются: " << waiting;
  log << '\n';
  return failures == 0 ? 0 : 1;
}
