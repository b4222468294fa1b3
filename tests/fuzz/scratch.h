// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_TESTS_FUZZ_SCRATCH_H_
#define VAZ_TESTS_FUZZ_SCRATCH_H_

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

// A path of this process's own under the temporary folder, for a target
// that must go through real files. It is removed, with whatever it then
// holds, when the process exits: libFuzzer ends a timed run with exit(), so
// repeated runs leave nothing behind (a crash keeps it for a look).
inline std::filesystem::path ScratchPath(const std::string& stem,
                                         const std::string& suffix) {
  static std::filesystem::path owned;
  owned = std::filesystem::temp_directory_path() /
          (stem + "-" + std::to_string(::getpid()) + suffix);
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(owned, ignored);
  });
  return owned;
}

#endif  // VAZ_TESTS_FUZZ_SCRATCH_H_
