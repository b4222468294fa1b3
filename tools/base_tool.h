// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_TOOLS_BASE_TOOL_H_
#define VAZ_TOOLS_BASE_TOOL_H_

#include <iosfwd>
#include <string>
#include <vector>

// vaz-base: the knowledge base from the command line. args are the
// arguments after the program's name (UTF-8); "-" for a file reads in (or,
// as the output base, writes to out), results go to out, status lines and
// messages to err. Returns the exit status: 0 done, 1 bad input (one
// message naming the file and what is wrong), 2 bad usage.
int RunBaseTool(const std::vector<std::string>& args, std::istream& in,
                std::ostream& out, std::ostream& err);
// The same with standard input as in.
int RunBaseTool(const std::vector<std::string>& args, std::ostream& out,
                std::ostream& err);
// The same, reading what merge --review asks from in instead of standard
// input.
int RunBaseTool(const std::vector<std::string>& args, std::istream& in,
                std::ostream& out, std::ostream& err);

// The --help text (Russian, UTF-8).
extern const char kBaseToolUsage[];

#endif  // VAZ_TOOLS_BASE_TOOL_H_
