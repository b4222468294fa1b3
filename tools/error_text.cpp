/*
 * Turns errno values into messages, falling back when RussianErrorText returns an empty string.
 */
#include "tools/error_text.h"

#include <cstring>

#include "base/file_error.h"

std::string ErrorText(int error) {
  const char* russian = RussianErrorText(error);
  return *russian != '\0' ? russian : std::strerror(error);
}
