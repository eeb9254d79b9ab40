// The player's script reader on the recording driver: any bytes as script
// lines end in a clean stop, never a crash.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/gfxplay/GP_Player.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> lines;
  std::string line;
  for (size_t i = 0; i < size && lines.size() < 200; ++i) {
    if (data[i] == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += static_cast<char>(data[i]);
    }
  }
  lines.push_back(line);
  GP_Options opt;
  opt.driver = FAKE_DRIVER;
  // Images only from a folder that holds none.
  opt.imageDir = "/nonexistent/";
  for (std::string& l : lines)
    if (l.find('/') != std::string::npos) l.clear();
  GP_Run(opt, lines);
  return 0;
}
