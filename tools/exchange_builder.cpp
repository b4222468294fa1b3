// SPDX-License-Identifier: GPL-3.0-or-later
// BuildExchange: one build of the update bases in an account folder.

#include <dirent.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <ostream>

#include "base/file_error.h"
#include "base/file_io.h"
#include "tools/exchange_build.h"
#include "tools/export_reader.h"
#include "tools/folder_at.h"

namespace fs = std::filesystem;

namespace {

constexpr std::time_t kDay = 24 * 60 * 60;
// Update bases are fetched by the FTP server's users, whoever the server
// runs them as.
constexpr mode_t kUpdateMode = 0644;

// An accepted upload; time is the earlier of the stamp in its name and its arrival, and decides
// both its place in the order and the bases it enters.
struct Upload {
  std::string name;
  std::time_t time = 0;
};

// State of one build. Run opens the folders, lists the uploads, merges them oldest first and
// publishes the three bases. The folders stay open as descriptors and files are reached by name
// relative to them, so renaming a folder during the build does not redirect it.
class ExchangeBuilder {
 public:
  ExchangeBuilder(const ExchangeBuildOptions& options, std::ostream& out,
                  std::ostream& err)
      : options_(options), out_(out), err_(err) {}

  int Run();

 private:
  // A folder of the build's own: a link in its place is refused.
  bool OpenOwn(const fs::path& path, bool create, FileDescriptor& folder);
  bool OpenFolders();
  bool ListUploads(std::vector<Upload>& uploads);
  // Adds the upload's records to the bases or says why it cannot be.
  bool Merge(const Upload& upload, std::string& why);
  void SetAside(const std::string& name, const std::string& why);
  void Publish(const char* fileName, UpdateBase& update);
  // Reports a failure and makes the final status 1, but stops nothing: the caller decides whether
  // the build can go on.
  void Fail(const std::string& line) {
    err_ << line << '\n';
    ++failures_;
  }

  // Held by reference, so the options must outlive the builder.
  const ExchangeBuildOptions& options_;
  std::ostream& out_;
  std::ostream& err_;
  FileDescriptor account_{-1};
  FileDescriptor upload_{-1};
  FileDescriptor download_{-1};
  FileDescriptor rejected_{-1};
  // Remembers that the rejected folder could not be opened, so that it is neither tried nor
  // reported again for each further bad upload.
  bool rejectedRefused_ = false;
  UpdateBase daily_;
  UpdateBase weekly_;
  UpdateBase cumulative_;
  int merged_ = 0;
  int setAside_ = 0;
  int waiting_ = 0;
  int failures_ = 0;
};

// A relative path is walked one part at a time from the account folder, so that a link anywhere
// along it is noticed: for "a/b" first a is checked and opened, then b inside it. An absolute path
// is opened in one step without that walk. On failure the reason has already been reported when
// false is returned.
bool ExchangeBuilder::OpenOwn(const fs::path& path, bool create,
                              FileDescriptor& folder) {
  int error = 0;
  if (!path.is_absolute()) {
    fs::path walked;
    // The walk replaces and closes at with every step; starting from a duplicate leaves account_
    // open for the next folder.
    FileDescriptor at(::dup(account_.get()));
    for (const fs::path& part : path) {
      walked /= part;
      if (KindAt(at.get(), part.string()) == EntryKind::kLink) {
        Fail(
            (options_.folder / walked).string() +
            ": символическая ссылка на месте папки; сборка не идёт по ссылкам");
        return false;
      }
      FileDescriptor next = OpenFolderAt(at.get(), part, create);
      // Saved at once, since closing the previous descriptor in the assignment below may change
      // errno.
      error = errno;
      at = std::move(next);
      if (!at.is_open()) break;
    }
    folder = std::move(at);
  } else {
    folder = OpenFolderAt(account_.get(), path, create);
    error = errno;
  }
  if (!folder.is_open()) {
    Fail("Нет папки " + (options_.folder / path).string() + ": " +
         ErrnoText(error));
    return false;
  }
  return true;
}

// The account folder comes first because the others are found from it. Upload and Download must
// already exist; only the rejected folder is created on demand.
bool ExchangeBuilder::OpenFolders() {
  account_ = OpenFolderAt(AT_FDCWD, fs::absolute(options_.folder), false);
  if (!account_.is_open()) {
    Fail("Нет папки " + options_.folder.string() + ": " + ErrnoText(errno));
    return false;
  }
  if (!OpenOwn(options_.upload, false, upload_) ||
      !OpenOwn(options_.download, false, download_)) {
    return false;
  }
  // One build at a time, so a timer's run and a keeper's run never write
  // the same files at once.
  if (::flock(download_.get(), LOCK_EX) != 0) {
    Fail("Не удалось занять папку " + options_.download.string() + ": " +
         ErrnoText(errno));
    return false;
  }
  return true;
}

// Moves a bad upload out and reports it on out. If it cannot be moved, that is a failure on err;
// the system's reason is added only when the rejected folder is open, since OpenOwn has otherwise
// reported its own.
void ExchangeBuilder::SetAside(const std::string& name,
                               const std::string& why) {
  ++setAside_;
  const std::string shown = PrintableName(name);
  // The folder is opened, and created if need be, with the first bad upload, so a build without
  // any leaves no empty folder behind.
  if (!rejected_.is_open() && !rejectedRefused_) {
    rejectedRefused_ = !OpenOwn(options_.rejected, true, rejected_);
  }
  std::string placed;
  if (rejected_.is_open() &&
      MoveAsideAt(upload_.get(), name, rejected_.get(), name, placed)) {
    out_ << "Отложен " << shown << ": " << why << '\n';
    return;
  }
  // Left in Upload, it would be tried and refused again on every run.
  Fail("Не удалось отложить " + shown + " (" + why + ")" +
       (rejected_.is_open() ? ": " + ErrnoText(errno) : std::string()));
}

// Names are collected before any is examined, because SetAside moves entries out of the folder and
// changing a folder during readdir gives no dependable listing. False means that the folder itself
// could not be read; a bad entry is only set aside.
bool ExchangeBuilder::ListUploads(std::vector<Upload>& uploads) {
  std::vector<std::string> names;
  // fdopendir takes over its descriptor and closedir closes it, so it gets a duplicate; upload_ is
  // still needed for opening and moving files.
  const int fd = ::dup(upload_.get());
  DIR* dir = fd < 0 ? nullptr : ::fdopendir(fd);
  if (dir == nullptr) {
    if (fd >= 0) ::close(fd);
    Fail("Не удалось прочитать папку " + options_.upload.string() + ": " +
         ErrnoText(errno));
    return false;
  }
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  // readdir's order is arbitrary. Sorting by name here, together with the stable sort by time
  // below, gives uploads of the same second the same order in every build.
  std::sort(names.begin(), names.end());

  for (const std::string& name : names) {
    struct stat info {};
    // Without following links, info describes the link itself, which is how the next test can
    // recognise one.
    if (::fstatat(upload_.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) !=
        0) {
      continue;  // gone meanwhile
    }
    if (S_ISLNK(info.st_mode) || S_ISDIR(info.st_mode) ||
        !S_ISREG(info.st_mode)) {
      // Never an export, and moving it takes the link itself, not what it
      // points to.
      SetAside(name, S_ISLNK(info.st_mode) ? "символическая ссылка, не файл"
                     : S_ISDIR(info.st_mode) ? "папка, не файл"
                                             : "не обычный файл");
      continue;
    }
    const std::time_t arrived = info.st_mtime;
    // Hidden names are the FTP servers' files still being uploaded; one
    // untouched for a day is what an upload cut off left behind.
    if (name.starts_with('.')) {
      // A hidden file exactly 86400 seconds old still waits; one second more and it is set aside.
      if (options_.now - arrived > kDay) {
        SetAside(name,
                 "скрытый файл не менялся больше суток: брошенная загрузка");
        continue;
      }
      out_ << "Ещё принимается (скрытое имя): " << PrintableName(name) << '\n';
      ++waiting_;
      continue;
    }
    // With 60 seconds to settle, a file written 59 seconds ago waits and one written 60 seconds
    // ago is taken. A modification time in the future gives a negative age and waits too. This
    // comes before the name and size checks, so a file still arriving is not moved away.
    if (options_.now - arrived < options_.settleSeconds) {
      ++waiting_;
      continue;
    }
    const std::optional<ExportName> parsed = ParseExportName(name);
    if (!parsed) {
      SetAside(name, "имя не вида ИМЯ_ддммггЧЧММСС.rb");
      continue;
    }
    if (static_cast<uint64_t>(info.st_size) > options_.maxUploadBytes) {
      SetAside(name, "больше " + std::to_string(options_.maxUploadBytes) +
                         " байт (--max-size), не прочитан");
      continue;
    }
    // The user's clock may run ahead of the server's, but the export
    // cannot be newer than its arrival.
    uploads.push_back({name, std::min(parsed->stamp, arrived)});
  }
  // Oldest first decides the content: UpdateBase::Add keeps the first record for a phrase, so the
  // earliest export wins.
  std::stable_sort(
      uploads.begin(), uploads.end(),
      [](const Upload& x, const Upload& y) { return x.time < y.time; });
  return true;
}

// Feeds one upload through the reader into the bases its age allows. Records go in as they are
// read, so on false, or on an exception, some may already be there and the caller must roll back.
bool ExchangeBuilder::Merge(const Upload& upload, std::string& why) {
  uint64_t size = 0;
  FileDescriptor file = OpenFileAt(upload_.get(), upload.name, size);
  if (!file.is_open()) {
    why = "не удалось прочитать: " + ErrnoText(errno);
    return false;
  }
  // Checked again on the opened file, which may have grown or been replaced since it was listed.
  if (size > options_.maxUploadBytes) {
    why = "больше " + std::to_string(options_.maxUploadBytes) +
          " байт (--max-size), не прочитан";
    return false;
  }
  // An export three days old enters weekly and cumulative only. The limits are exclusive: at
  // exactly 86400 seconds it is no longer daily.
  const std::time_t age = options_.now - upload.time;
  UpdateBase* const bases[] = {&daily_, &weekly_, &cumulative_};
  size_t heldBefore = 0;
  for (const UpdateBase* base : bases) heldBefore += base->memory();
  // A record is held a few times over while it is read, checked and added
  // to the three bases.
  constexpr size_t kCopiesOfARecord = 8;
  // The reader's limit for one record. With 1024 MiB allowed and 224 MiB held, 800 MiB are left
  // and a record may take 100 MiB. Bases already at the limit leave 0 instead of wrapping around.
  const size_t left =
      options_.memoryBytes > heldBefore
          ? static_cast<size_t>(options_.memoryBytes - heldBefore)
          : 0;
  bool overBudget = false;
  // Counts the records accepted so far, so the message below numbers the offending one from 0.
  int record = 0;
  // Returning false refuses the upload. A reason set in here survives the end of Merge, which
  // replaces it only for damage or lack of memory.
  ExportReader reader(
      [&](const CPhraseRecord& r) {
        // An exchange run exports only records taught on the user's machine.
        if (!r.author.starts_with(' ')) {
          why = "не выгрузка центра обмена: у записи " +
                std::to_string(record) + " нет отметки своей записи";
          return false;
        }
        ++record;
        if (age < kDay) daily_.Add(r);
        if (age < 7 * kDay) weekly_.Add(r);
        cumulative_.Add(r);
        // Measured again after each record, as one Add can enlarge up to three streams by more
        // than the record's own size.
        size_t held = 0;
        for (const UpdateBase* base : bases) held += base->memory();
        overBudget = held > options_.memoryBytes;
        return !overBudget;
      },
      left / kCopiesOfARecord);
  std::string window(kUploadWindow, '\0');
  for (;;) {
    const ssize_t n = ::read(file.get(), window.data(), window.size());
    // A read interrupted by a signal has delivered nothing and is simply repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      why = "не удалось прочитать: " + ErrnoText(errno);
      return false;
    }
    // Zero bytes mean the end of the file, and only then can Finish judge whether the content was
    // complete; anything else is the next piece for Feed.
    if (n == 0 ? !reader.Finish()
               : !reader.Feed(
                     std::string_view(window.data(), static_cast<size_t>(n)))) {
      break;
    }
    // Reached at the end of the file only when Finish accepted the content, so this is the one
    // successful way out.
    if (n == 0) return true;
  }
  if (const auto& damage = reader.damage()) {
    why = "повреждён: байт " + std::to_string(damage->offset) + ", запись " +
          std::to_string(damage->record) + ": " + damage->what;
  } else if (overBudget || reader.tooLarge()) {
    why = "не помещается в память сборки (--memory " +
          std::to_string(options_.memoryBytes) + " байт)";
  }
  return false;
}

// Writes one base, or leaves the old file where there is nothing to change. Failures are reported
// and counted, not returned, so the remaining bases are still published.
void ExchangeBuilder::Publish(const char* fileName, UpdateBase& update) {
  // Only a missing name or a regular file may be written over; a link, folder or anything else is
  // left untouched and reported.
  const EntryKind kind = KindAt(download_.get(), fileName);
  if (kind != EntryKind::kMissing && kind != EntryKind::kFile) {
    Fail(options_.download.string() + "/" + fileName +
         (kind == EntryKind::kLink ? ": символическая ссылка" : ": не файл") +
         " на месте обновления; не записан");
    return;
  }
  // Taken now because TakeContent empties the base and the messages below still need the number.
  const size_t count = update.size();
  if (count == 0) {
    // Every client would merge an empty file as one empty record. The file
    // of an earlier build holds real records, all still in cumulative.rb.
    uint64_t size = 0;
    FileDescriptor old = OpenFileAt(download_.get(), fileName, size);
    if (old.is_open() && size == 0) {
      ::unlinkat(download_.get(), fileName, 0);
      out_ << fileName << ": нет записей, пустой файл убран\n";
    } else if (old.is_open()) {
      out_ << fileName << ": за срок нет выгрузок, оставлен прежний\n";
    } else {
      out_ << fileName << ": нет записей, файл не создан\n";
    }
    return;
  }
  const std::string content = update.TakeContent();
  // Compared in scrambled form, which is how the file lies on disk. Skipping the write also keeps
  // the file's modification time.
  if (SameContentAt(download_.get(), fileName, content)) {
    out_ << fileName << ": без изменений, записей: " << count << '\n';
    return;
  }
  if (!ReplaceFileAt(download_.get(), fileName, content, kUpdateMode)) {
    Fail("Не удалось записать " + options_.download.string() + "/" + fileName +
         ": " + ErrnoText(errno));
    return;
  }
  out_ << fileName << ": записей: " << count << '\n';
}

int ExchangeBuilder::Run() {
  if (!OpenFolders()) return 1;
  std::vector<Upload> uploads;
  if (!ListUploads(uploads)) return 1;
  UpdateBase* const bases[] = {&daily_, &weekly_, &cumulative_};
  for (const Upload& upload : uploads) {
    // One upload can enter all three bases, so they are marked together and, if it is refused,
    // rolled back together.
    for (UpdateBase* base : bases) base->Mark();
    std::string why;
    bool merged = false;
    // Running out of memory costs only this upload. By the time the handler runs, Merge's window
    // and reader are gone, and Rollback itself needs no memory.
    try {
      merged = Merge(upload, why);
    } catch (const std::bad_alloc&) {
      why = "не хватило памяти";
    }
    if (merged) {
      ++merged_;
      continue;
    }
    // The refused upload's records leave the bases before the next Mark, which would otherwise
    // make them permanent.
    for (UpdateBase* base : bases) base->Rollback();
    SetAside(upload.name, why);
  }
  Publish("daily.rb", daily_);
  Publish("weekly.rb", weekly_);
  Publish("cumulative.rb", cumulative_);
  out_ << "Выгрузок: " << merged_ << ", отложено: " << setAside_;
  if (waiting_ > 0) out_ << ", ещё принимаются: " << waiting_;
  out_ << '\n';
  // Setting uploads aside is normal work and keeps the status 0; only what went through Fail makes
  // it 1.
  return failures_ == 0 ? 0 : 1;
}

}  // namespace

int BuildExchange(const ExchangeBuildOptions& options, std::ostream& out,
                  std::ostream& err) {
  // The builder lives for this one statement, so its references to the options and streams stay
  // valid throughout.
  return ExchangeBuilder(options, out, err).Run();
}
