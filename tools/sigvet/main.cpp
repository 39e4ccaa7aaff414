#include <iostream>
#include <string>
#include <vector>

#include "tools/sigvet/sigvet.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv, argv + argc);
  const int status = veltra::sigvet::Run(args, std::cout, std::cerr);
  std::cout.flush();
  return status;
}
