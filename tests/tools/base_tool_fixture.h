// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_TESTS_TOOLS_BASE_TOOL_FIXTURE_H_
#define VAZ_TESTS_TOOLS_BASE_TOOL_FIXTURE_H_

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "engine/brain.h"
#include "storage/brain_file.h"
#include "tests/support/temp_dir.h"
#include "tools/base_tool.h"

// What one vaz-base command left: its status and both streams.
struct ToolResult {
  int status;
  std::string out;
  std::string err;
};

// vaz-base run in process on bases in a fresh folder; `input` is what the
// terminal would have typed.
class BaseToolFixture : public testing::Test {
 protected:
  ToolResult Run(std::vector<std::string> args, const std::string& input = "") {
    std::istringstream in(input);
    std::ostringstream out;
    std::ostringstream err;
    const int status = RunBaseTool(args, in, out, err);
    return {status, out.str(), err.str()};
  }
  std::string P(const std::string& name) const {
    return dir_.Path(name).string();
  }

  void Save(const std::string& name,
            const std::vector<CPhraseRecord>& records) {
    CBrain brain;
    for (const CPhraseRecord& record : records) brain.AppendRecord(record);
    SaveToFile(brain, P(name));
  }
  std::vector<CPhraseRecord> Records(const std::string& name) {
    CBrain brain;
    EXPECT_TRUE(LoadFromFile(brain, P(name))) << name;
    return {brain.records.begin(), brain.records.begin() + brain.recordCount};
  }

  TempDir dir_;
};

#endif  // VAZ_TESTS_TOOLS_BASE_TOOL_FIXTURE_H_
