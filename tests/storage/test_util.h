#ifndef VAZ_TESTS_STORAGE_TEST_UTIL_H_
#define VAZ_TESTS_STORAGE_TEST_UTIL_H_

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <system_error>

#include <ostream>

#include "engine/codepage.h"
#include "engine/cstring.h"
#include "engine/phrase_record.h"

// A fresh folder under the system's temporary folder, removed with all it
// holds when the object goes.
class TempDir {
 public:
  TempDir() {
    std::string templ =
        (std::filesystem::temp_directory_path() / "vaz-storage-XXXXXX")
            .string();
    if (mkdtemp(templ.data()) == nullptr) {
      throw std::runtime_error("mkdtemp failed");
    }
    path_ = templ;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path Path(const std::string& name) const {
    return path_ / name;
  }
  // The name of a file inside as a settings string. The temporary folder's
  // own path is ASCII, so it is the same in Windows-1251.
  CString Name(const std::string& name) const { return Path(name).string(); }

 private:
  std::filesystem::path path_;
};

inline std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteBytes(const std::filesystem::path& path,
                       const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Readable failure messages: the six fields in UTF-8, control bytes shown
// as \xNN.
inline void PrintTo(const CPhraseRecord& r, std::ostream* os) {
  auto field = [os](const CString& text) {
    for (char c : Cp1251ToUtf8(text)) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte < 0x20) {
        static const char kHex[] = "0123456789abcdef";
        *os << "\\x" << kHex[byte >> 4] << kHex[byte & 15];
      } else {
        *os << c;
      }
    }
  };
  *os << "{";
  field(r.phrase);
  *os << " / ";
  field(r.exclude);
  *os << " / ";
  field(r.context);
  *os << " / pic:" << r.picture.size() << " / ";
  field(r.author);
  *os << " / ";
  field(r.answers);
  *os << "}";
}

#endif  // VAZ_TESTS_STORAGE_TEST_UTIL_H_
