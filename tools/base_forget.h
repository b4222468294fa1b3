// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_TOOLS_BASE_FORGET_H_
#define VAZ_TOOLS_BASE_FORGET_H_

#include <iosfwd>
#include <optional>
#include <string>

// vaz-base's commands that take records out of a base, each with the file
// names and values as given (UTF-8). They return the tool's exit status
// (0 done, 1 bad input) and write their messages, "vaz-base: " first, to
// err. A base they change is saved as the program saves it.

// refused BASE [--clear PHRASE]: lists the phrases refused beside BASE, or
// takes one off (as the list holds it, or as the user would type it).
int RefusedCommand(const std::string& base,
                   const std::optional<std::string>& clear, std::ostream& out,
                   std::ostream& err);

// forget BASE --phrase P [--answer A]: every record with the phrase P is
// taught goes, or, with A, loses that answer (and goes when it was its
// only one); the phrases that leave the base are refused.
int ForgetCommand(const std::string& base, const std::string& phrase,
                  const std::optional<std::string>& answer, std::ostream& out,
                  std::ostream& err);

// remove BASE --author NAME: every record taught by NAME goes (compared as
// the merge filter compares authors); its phrases are refused.
int RemoveCommand(const std::string& base, const std::string& author,
                  std::ostream& out, std::ostream& err);

#endif  // VAZ_TOOLS_BASE_FORGET_H_
