/*
 * Hands the arguments after the program name to savetool::Run.
 */
#include <iostream>

#include "tools/savetool/savetool.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return kelvo::savetool::Run(args, std::cout, std::cerr);
}
