// SPDX-License-Identifier: GPL-3.0-or-later
// The sentence a failed file operation shows the user.

#include "base/file_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string>

namespace {

TEST(FileErrorTest, SaysInRussianWhatFailedOnWhichFileAndWhy) {
  struct Case {
    const char* operation;
    int error;
    const char* message;
  } cases[] = {
      {"create", ENOENT,
       "Не удалось создать файл \"база.rb\": Нет такого файла или каталога"},
      {"write", ENOSPC,
       "Не удалось записать файл \"база.rb\": На устройстве не осталось "
       "свободного места"},
      {"rename", EACCES,
       "Не удалось заменить файл \"база.rb\": Отказано в доступе"},
      {"remove", EROFS,
       "Не удалось удалить файл \"база.rb\": Файловая система доступна только "
       "для чтения"},
      {"open", ENOTDIR, "Не удалось открыть файл \"база.rb\": Это не каталог"},
      {"open", ENXIO,
       "Не удалось открыть файл \"база.rb\": Нет такого устройства или адреса"},
      {"write", ENOMEM, "Не удалось записать файл \"база.rb\": Недостаточно памяти"},
      {"close", EPIPE, "Не удалось записать файл \"база.rb\": Канал разорван"},
  };
  const CString name = "\xE1\xE0\xE7\xE0.rb";  // "база.rb" in Windows-1251
  for (const Case& c : cases) {
    SCOPED_TRACE(c.operation);
    const FileError error = FileError::FromErrno(c.operation, name, c.error);
    EXPECT_EQ(std::string(error.what()), c.message);
    // The parts stay as the system gave them, for callers that look.
    EXPECT_EQ(error.operation(), c.operation);
    EXPECT_EQ(error.fileName(), "база.rb");
    EXPECT_EQ(error.reason(), std::strerror(c.error));
    EXPECT_EQ(error.error(), c.error);
  }
}

// The programs' own messages about a system call take the same texts.
TEST(FileErrorTest, ErrnoTextIsRussianForTheCommonValues) {
  for (const int error : {ENOENT, EACCES, ENXIO, ENOMEM, EAGAIN, EISDIR,
                          ENOSPC, EFBIG, ETIMEDOUT, EINTR}) {
    const std::string text = ErrnoText(error);
    EXPECT_EQ(text, RussianErrorText(error)) << error;
    EXPECT_NE(text, std::strerror(error)) << error;
    // Cyrillic letters are two bytes in UTF-8, their first 0xD0 or 0xD1.
    EXPECT_TRUE((static_cast<unsigned char>(text[0]) & 0xFE) == 0xD0) << text;
  }
  EXPECT_EQ(ErrnoText(ENOLINK), std::strerror(ENOLINK));
  // Memory that ran out is said in Russian too, where the library says
  // "std::bad_alloc"; other exceptions keep their own words.
  EXPECT_EQ(ExceptionText(std::bad_alloc()), "Недостаточно памяти");
  EXPECT_EQ(ExceptionText(std::bad_array_new_length()), "Недостаточно памяти");
  EXPECT_EQ(ExceptionText(FileError::FromErrno("write", "a.rb", ENOSPC)),
            "Не удалось записать файл \"a.rb\": На устройстве не осталось свободного места");
}

TEST(FileErrorTest, UncommonReasonsAndOperationsFallBackToTheSystemsWords) {
  // ENOLINK has no Russian wording, so only the reason falls back to strerror; the verb for
  // "write" is still translated.
  const FileError rare = FileError::FromErrno("write", "a.rb", ENOLINK);
  EXPECT_EQ(std::string(rare.what()),
            std::string("Не удалось записать файл \"a.rb\": ") +
                std::strerror(ENOLINK));
  // "lock" has no verb of its own, so a general sentence carries the operation in brackets. This
  // constructor takes the reason as ready text, which is shown unchanged.
  const FileError odd("lock", "a.rb", "Resource temporarily unavailable");
  EXPECT_EQ(std::string(odd.what()),
            "Ошибка файла \"a.rb\" (lock): Resource temporarily unavailable");
}

}  // namespace
