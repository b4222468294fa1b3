#include "base/file_error.h"

#include <cstring>

#include "base/codepage.h"

namespace {

// What the user was doing, as the message says it.
const char* RussianOperation(const std::string& operation) {
  struct Entry {
    const char* operation;
    const char* words;
  };
  static constexpr Entry kOperations[] = {
      {"open", "открыть файл"},     {"create", "создать файл"},
      {"write", "записать файл"},   {"close", "записать файл"},
      {"rename", "заменить файл"},  {"remove", "удалить файл"},
  };
  for (const Entry& entry : kOperations) {
    if (operation == entry.operation) return entry.words;
  }
  return nullptr;
}

}  // namespace

const char* RussianErrorText(int error) {
  switch (error) {
    case EPERM: return "Операция не позволена";
    case ENOENT: return "Нет такого файла или каталога";
    case EIO: return "Ошибка ввода-вывода";
    case EBADF: return "Неправильный дескриптор файла";
    case EACCES: return "Отказано в доступе";
    case EBUSY: return "Устройство или ресурс занято";
    case EEXIST: return "Файл существует";
    case EXDEV: return "Ссылка между разными устройствами";
    case ENOTDIR: return "Это не каталог";
    case EISDIR: return "Это каталог";
    case EINVAL: return "Недопустимый аргумент";
    case EMFILE: return "Слишком много открытых файлов";
    case ETXTBSY: return "Текстовый файл занят";
    case EFBIG: return "Файл слишком велик";
    case ENOSPC: return "На устройстве не осталось свободного места";
    case EROFS: return "Файловая система доступна только для чтения";
    case ENAMETOOLONG: return "Слишком длинное имя файла";
    case ENOTEMPTY: return "Каталог не пуст";
    case ELOOP: return "Слишком много уровней символьных ссылок";
    case EDQUOT: return "Превышена дисковая квота";
    default: return "";
  }
}

std::string FileError::Message(const std::string& operation,
                               const std::string& fileName,
                               const std::string& reason, int error) {
  const char* russian = RussianErrorText(error);
  const std::string why = *russian != '\0' ? russian : reason;
  const char* words = RussianOperation(operation);
  if (words == nullptr) {
    return "Ошибка файла \"" + fileName + "\" (" + operation + "): " + why;
  }
  return std::string("Не удалось ") + words + " \"" + fileName + "\": " + why;
}

FileError FileError::FromErrno(std::string operation, const CString& fileName,
                               int error) {
  return FileError(std::move(operation), Cp1251ToUtf8(fileName),
                   std::strerror(error), error);
}
