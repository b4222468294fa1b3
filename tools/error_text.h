#ifndef VAZ_TOOLS_ERROR_TEXT_H_
#define VAZ_TOOLS_ERROR_TEXT_H_

#include <string>

// The reason an errno value gives, in the programs' own Russian where there
// is a text for it (the common ones), in the system's words otherwise.
std::string ErrorText(int error);

#endif  // VAZ_TOOLS_ERROR_TEXT_H_
