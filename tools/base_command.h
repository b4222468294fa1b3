// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_TOOLS_BASE_COMMAND_H_
#define VAZ_TOOLS_BASE_COMMAND_H_

#include <iosfwd>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/cstring.h"
#include "engine/phrase_record.h"
#include "tools/record_text.h"

class CBrain;

// One call of vaz-base as its commands see it: what was asked, where the
// results and messages go, and the helpers every command shares. A command
// is a function of its own file (tools/base_<command>.cpp) and one entry of
// the table in tools/base_tool.cpp.
class BaseCall {
 public:
  static constexpr int kDone = 0;
  static constexpr int kBadInput = 1;
  static constexpr int kBadUsage = 2;

  BaseCall(std::istream& inStream, std::ostream& outStream,
           std::ostream& errStream)
      : in(inStream), out(outStream), err(errStream) {}
  BaseCall(const BaseCall&) = delete;
  BaseCall& operator=(const BaseCall&) = delete;

  // What the command line gave, options by their long names.
  std::string command;
  std::vector<std::string> operands;  // after the command's name
  std::set<std::string> given;        // every option used
  std::optional<std::string> format;
  std::optional<std::string> output;
  std::optional<std::string> user;
  std::optional<std::string> depth;
  std::vector<std::string> contexts;
  std::optional<std::string> phrase;
  std::optional<std::string> answer;
  std::optional<std::string> author;
  std::optional<std::string> clear;
  std::optional<std::string> profile;
  bool pictures = false;
  bool conversation = false;
  bool force = false;
  bool review = false;
  bool forms = false;

  std::istream& in;
  std::ostream& out;
  std::ostream& err;

  // The usage error: a line on err, then the pointer to --help; kBadUsage.
  int Usage(const std::string& what);
  // A bad input: "vaz-base: <where>: <what>" on err; kBadInput.
  int Bad(const std::string& where, const std::string& what);
  // A warning that does not stop the command.
  void Warn(const std::string& where, const std::string& what);

  // --format, tsv by default; false after a usage message.
  bool Format(RecordFormat& into);
  // The bytes of a file named on the command line, "-" being standard
  // input; false after a message saying why not.
  bool ReadInput(const std::string& name, std::string& bytes);
  // A base's bytes and the records they read as, "-" being standard input.
  bool ReadBase(const std::string& name, std::string& content,
                std::vector<CPhraseRecord>& records);
  // Loads a base as the program does; "-" reads it from standard input.
  bool LoadBase(const std::string& name, CBrain& brain);
  // A file name in the code page the libraries take.
  bool BaseName(const std::string& name, CString& fileName);
  // Writes brain as the base output names: "-" is standard output, any
  // other name is saved as the program saves (its folder made private
  // first when it is not there yet, as the program makes its data folder).
  // Throws FileError when the file cannot be written.
  bool WriteBase(CBrain& brain, const std::string& output);

 private:
  bool MakeFolderOf(const std::string& name);
};

// The commands, one file each.
int RunDump(BaseCall& call);
int RunBuild(BaseCall& call);
int RunImport(BaseCall& call);
int RunMerge(BaseCall& call);
int RunStats(BaseCall& call);
int RunWhy(BaseCall& call);
int RunCheck(BaseCall& call);

#endif  // VAZ_TOOLS_BASE_COMMAND_H_
