// krsbuild SOURCE OUTPUT: builds a resource module from its readable source
// (see platform/resmod/README.md).
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "platform/resmod/ResModule.h"
#include "tools/krsbuild/KRS_Source.h"

// Parses the source and builds the whole module in memory before it opens the output, so a source
// that does not parse or build leaves an existing output file as it was. Exit status is 2 for a
// wrong argument count and 1 for a source that cannot be read, parsed or built.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: krsbuild SOURCE OUTPUT\n";
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::cerr << "krsbuild: cannot read " << argv[1] << "\n";
    return 1;
  }
  RSM_Contents contents;
  std::string error;
  if (!KRS_ParseSource(in, &contents, &error)) {
    std::cerr << argv[1] << ":" << error << "\n";
    return 1;
  }
  std::vector<uint8_t> bytes;
  if (!RSM_BuildModule(contents, &bytes)) {
    std::cerr << "krsbuild: " << argv[1] << " makes no valid module\n";
    return 1;
  }
  std::ofstream out(argv[2], std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return out ? 0 : 1;
}
