// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_TOOLS_BASE_RESTORE_H_
#define VAZ_TOOLS_BASE_RESTORE_H_

#include <iosfwd>
#include <string>
#include <vector>

// "vaz-base restore BASE [N]": backup N of BASE (1, the newest, when not
// given) is put back in its place and the file there until now becomes
// backup 1. args are vaz-base's arguments, the command "restore" among
// them. Prints what was restored to out; returns 0 done, 1 when there is no
// such backup or the files cannot be renamed, 2 for bad usage.
int RunBaseRestore(const std::vector<std::string>& args, std::ostream& out,
                   std::ostream& err);

#endif  // VAZ_TOOLS_BASE_RESTORE_H_
