// The program on Linux: the command line's byte strings, as names are decoded.
#include <string>
#include <vector>

#include "run.h"
#include "utf8.h"

int main(int argc, char** argv) {
  // Arguments are byte strings, decoded the way folder names are, so printed
  // paths begin with exactly the bytes given.
  std::vector<std::u16string> arguments;
  for (int i = 1; i < argc; ++i) arguments.push_back(quennet::DecodeName(argv[i]));
  return quennet::Run(argc > 0 ? quennet::DecodeName(argv[0]) : u"quennet", arguments);
}
