// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/file_error.h"

#include <cerrno>
#include <cstring>
#include <new>

#include "base/codepage.h"

namespace {

// What the user was doing, as the message says it.
const char* RussianOperation(const std::string& operation) {
  struct Entry {
    const char* operation;
    const char* words;
  };
  // "close" shares the words of "write", since a failed close is shown to the user as a failed
  // write.
  static constexpr Entry kOperations[] = {
      {"open", "открыть файл"},    {"create", "создать файл"},
      {"write", "записать файл"},  {"close", "записать файл"},
      {"rename", "заменить файл"}, {"remove", "удалить файл"},
      {"save", "сохранить базу знаний в файл"},
  };
  for (const Entry& entry : kOperations) {
    if (operation == entry.operation) return entry.words;
  }
  // Tells Message to use its general sentence, which names the operation as it was given.
  return nullptr;
}

}  // namespace

// Never returns null: callers test the first character to see whether a text was found.
const char* RussianErrorText(int error) {
  struct Entry {
    int error;
    const char* text;
  };
  // On Linux EAGAIN also stands for EWOULDBLOCK and EOPNOTSUPP for ENOTSUP, so one entry serves
  // both names.
  static const Entry kTexts[] = {
      {EPERM, "Операция не позволена"},
      {ENOENT, "Нет такого файла или каталога"},
      {EINTR, "Прерванный вызов"},
      {EIO, "Ошибка ввода-вывода"},
      {ENXIO, "Нет такого устройства или адреса"},
      {E2BIG, "Слишком длинный список аргументов"},
      {EBADF, "Неправильный дескриптор файла"},
      {EAGAIN, "Ресурс временно недоступен"},
      {ENOMEM, "Недостаточно памяти"},
      {EACCES, "Отказано в доступе"},
      {EBUSY, "Устройство или ресурс занято"},
      {EEXIST, "Файл существует"},
      {EXDEV, "Ссылка между разными устройствами"},
      {ENOTDIR, "Это не каталог"},
      {EISDIR, "Это каталог"},
      {EINVAL, "Недопустимый аргумент"},
      {ENODEV, "Нет такого устройства"},
      {ENFILE, "Слишком много открытых файлов в системе"},
      {EMFILE, "Слишком много открытых файлов"},
      {ETXTBSY, "Текстовый файл занят"},
      {EFBIG, "Файл слишком велик"},
      {ENOSPC, "На устройстве не осталось свободного места"},
      {ESPIPE, "Недопустимое перемещение по файлу"},
      {EROFS, "Файловая система доступна только для чтения"},
      {EMLINK, "Слишком много ссылок"},
      {EPIPE, "Канал разорван"},
      {ENAMETOOLONG, "Слишком длинное имя файла"},
      {ENOLCK, "Нет свободных блокировок"},
      {ENOSYS, "Функция не реализована"},
      {ENOTEMPTY, "Каталог не пуст"},
      {ELOOP, "Слишком много уровней символьных ссылок"},
      {EOVERFLOW, "Значение слишком велико для этого типа данных"},
      {EOPNOTSUPP, "Операция не поддерживается"},
      {ECONNREFUSED, "В соединении отказано"},
      {ETIMEDOUT, "Время ожидания истекло"},
      {ESTALE, "Устаревший дескриптор файла"},
      {EDQUOT, "Превышена дисковая квота"},
  };
  for (const Entry& entry : kTexts) {
    if (entry.error == error) return entry.text;
  }
  return "";
}

std::string ErrnoText(int error) {
  const char* russian = RussianErrorText(error);
  // Either text is copied into the returned string, so a later strerror call that reuses its
  // buffer does not change it.
  return *russian != '\0' ? russian : std::strerror(error);
}

std::string ExceptionText(const std::exception& error) {
  // The pointer form of the cast gives null for other types instead of throwing, and also matches
  // classes derived from bad_alloc.
  if (dynamic_cast<const std::bad_alloc*>(&error) != nullptr) {
    return RussianErrorText(ENOMEM);
  }
  return error.what();
}

// Runs while the constructor initialises its base class, before any member exists, so it is static
// and works from the arguments alone, which are moved into the members only afterwards. "create",
// "a.txt" and EACCES give: Не удалось создать файл "a.txt": Отказано в доступе.
std::string FileError::Message(const std::string& operation,
                               const std::string& fileName,
                               const std::string& reason, int error) {
  const char* russian = RussianErrorText(error);
  // The caller's reason is used only when the table has no text for error, as with 0.
  const std::string why = *russian != '\0' ? russian : reason;
  const char* words = RussianOperation(operation);
  if (words == nullptr) {
    return "Ошибка файла \"" + fileName + "\" (" + operation + "): " + why;
  }
  // The first literal is made a std::string because two character pointers cannot be added.
  return std::string("Не удалось ") + words + " \"" + fileName + "\": " + why;
}

// The name is converted here because the constructor takes UTF-8. error is held by value, so a
// change of errno during the conversion does not matter. reason() keeps the system's words even
// where what() shows the Russian ones.
FileError FileError::FromErrno(std::string operation, const CString& fileName,
                               int error) {
  return FileError(std::move(operation), Cp1251ToUtf8(fileName),
                   std::strerror(error), error);
}
