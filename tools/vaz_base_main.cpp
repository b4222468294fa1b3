// SPDX-License-Identifier: GPL-3.0-or-later
// vaz-base: the knowledge base from the command line.

#include <iostream>
#include <string>
#include <vector>

#include "base/parallel.h"
#include "tools/base_tool.h"

int main(int argc, char** argv) {
  PadThreadHeaps();  // before any thread starts
  return RunBaseTool(std::vector<std::string>(argv + 1, argv + argc), std::cin,
                     std::cout, std::cerr);
}
