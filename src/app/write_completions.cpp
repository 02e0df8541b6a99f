// The build's step that writes the shells' completion files, made from the
// table of options, into the folder it is given.
#include <fstream>
#include <string>

#include "completion.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  struct File {
    const char* name;
    std::string text;
  } files[] = {{"quennet.bash", quennet::BashCompletion()},
               {"_quennet", quennet::ZshCompletion()},
               {"quennet.fish", quennet::FishCompletion()}};
  for (const File& file : files) {
    std::ofstream out(std::string(argv[1]) + "/" + file.name, std::ios::binary);
    out << file.text;
    out.close();
    if (!out) return 1;
  }
  return 0;
}
