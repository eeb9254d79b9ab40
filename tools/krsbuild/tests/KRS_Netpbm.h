// Test support: a bitmap of a resource module written as a BMP file and read
// back by netpbm's bmptopnm, the independent reader of the generated art.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/resmod/ResModule.h"
#include "tools/krsbuild/KRS_Art.h"

struct KRS_PnmImage {
  int width = 0, height = 0;
  int bitsPerPixel = 0;       // as bmptopnm reports the file
  int mapColours = 0;         // entries of the file's colour map
  std::vector<uint32_t> rgb;  // 0xRRGGBB scaled to 8 bits, top row first
};

// The file: a 14-byte file header in front of the packed DIB.
inline std::vector<uint8_t> KRS_BmpFile(const RSM_Bitmap& b) {
  const size_t bitsAt = 14 + static_cast<size_t>(b.bits - b.dib);
  const size_t total = 14 + b.dibSize;
  std::vector<uint8_t> f = {'B', 'M'};
  for (uint32_t v : {static_cast<uint32_t>(total), 0u, static_cast<uint32_t>(bitsAt)})
    for (int i = 0; i < 4; ++i) f.push_back(static_cast<uint8_t>(v >> (8 * i)));
  f.insert(f.end(), b.dib, b.dib + b.dibSize);
  return f;
}

inline bool KRS_ReadWithNetpbm(const RSM_Bitmap& b, KRS_PnmImage* out) {
  char dir[] = "/tmp/krsbmpXXXXXX";
  if (mkdtemp(dir) == nullptr) return false;
  const std::string base(dir);
  {
    const auto file = KRS_BmpFile(b);
    std::ofstream(base + "/in.bmp", std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  }
  const std::string cmd = "bmptopnm -verbose " + base + "/in.bmp >" + base + "/out.pnm 2>" + base + "/log";
  const bool ran = std::system(cmd.c_str()) == 0;
  std::ifstream pnm(base + "/out.pnm", std::ios::binary), log(base + "/log");
  const std::string data((std::istreambuf_iterator<char>(pnm)), std::istreambuf_iterator<char>());
  std::string line;
  while (std::getline(log, line)) {
    const auto number = [&line](const char* key, int* v) {
      const size_t at = line.find(key);
      if (at != std::string::npos) *v = std::atoi(line.c_str() + at + std::string(key).size());
    };
    number("Bits per pixel in raster: ", &out->bitsPerPixel);
    number("Colors in color map: ", &out->mapColours);
  }
  std::remove((base + "/in.bmp").c_str());
  std::remove((base + "/out.pnm").c_str());
  std::remove((base + "/log").c_str());
  rmdir(dir);
  if (!ran) return false;
  std::istringstream in(data);
  std::string magic;
  int maxval = 0;
  in >> magic >> out->width >> out->height >> maxval;
  in.get();
  if (magic != "P6" || maxval <= 0 || maxval > 255) return false;
  const size_t n = static_cast<size_t>(out->width) * out->height;
  std::string px(n * 3, '\0');
  if (!in.read(&px[0], static_cast<std::streamsize>(px.size()))) return false;
  out->rgb.resize(n);
  for (size_t i = 0; i < n; ++i) {
    uint32_t c = 0;
    for (int k = 0; k < 3; ++k) c = c << 8 | static_cast<uint32_t>(static_cast<uint8_t>(px[3 * i + k]) * 255 / maxval);
    out->rgb[i] = c;
  }
  return true;
}

// Pixels whose being magenta disagrees with the spec's key areas (magenta
// outside them, or another colour inside).  A clear picture is magenta
// outside its drawing's area too, and may be inside it where nothing is
// drawn.
inline size_t KRS_MisplacedKeyPixels(const KRS_PnmImage& img, const KRS_ArtSpec& spec) {
  size_t wrong = 0;
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) {
      bool key = false;
      for (const KRS_Rect& k : spec.keys) key |= x >= k.x && x < k.x + k.w && y >= k.y && y < k.y + k.h;
      const KRS_Rect& a = spec.area;
      const bool drawn = !spec.hasArea || (x >= a.x && x < a.x + a.w && y >= a.y && y < a.y + a.h);
      const bool magenta = img.rgb[static_cast<size_t>(y) * img.width + x] == kKrsKeyColour;
      if (spec.clear && !key) wrong += drawn || magenta ? 0 : 1;
      else wrong += magenta != key;
    }
  return wrong;
}
