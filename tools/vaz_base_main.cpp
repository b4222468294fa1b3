// vaz-base: the knowledge base from the command line.

#include <iostream>
#include <string>
#include <vector>

#include "base/parallel.h"
#include "tools/base_tool.h"

int main(int argc, char** argv) {
  PadThreadHeaps();  // before any thread starts
  if (argc == 2 && std::string(argv[1]) == "--version") {
    std::cout << "vaz-base " << VAZ_VERSION << '\n';
    return 0;
  }
  return RunBaseTool(std::vector<std::string>(argv + 1, argv + argc), std::cout,
                     std::cerr);
}
