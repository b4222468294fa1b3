// vaz-base: the knowledge base from the command line.

#include <iostream>
#include <string>
#include <vector>

#include "tools/base_tool.h"

int main(int argc, char** argv) {
  return RunBaseTool(std::vector<std::string>(argv + 1, argv + argc), std::cin,
                     std::cout, std::cerr);
}
