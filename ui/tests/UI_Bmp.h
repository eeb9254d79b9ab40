// 24-bit BMP files for the stamp and preview tests and benchmarks: rows
// bottom-up, a chosen resolution, written to a file of the caller's
// folder made exclusively.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

// width x height pixels recording ppm pixels a metre both ways; colour
// gives each pixel's 0xRRGGBB (row y counted from the top).
inline std::vector<uint8_t> UI_Bmp24(int32_t width, int32_t height, int32_t ppm,
                                     const std::function<uint32_t(int32_t x, int32_t y)>& colour) {
  const size_t stride = (size_t(width) * 3 + 3) / 4 * 4;
  std::vector<uint8_t> b(54 + stride * size_t(height), 0);
  const auto put32 = [&b](size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); };
  b[0] = 'B', b[1] = 'M';
  put32(2, uint32_t(b.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, uint32_t(width));
  put32(22, uint32_t(height));
  b[26] = 1, b[28] = 24;
  put32(38, uint32_t(ppm));
  put32(42, uint32_t(ppm));
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      const uint32_t rgb = colour(x, height - 1 - y);
      uint8_t* p = &b[54 + stride * size_t(y) + size_t(x) * 3];
      p[0] = uint8_t(rgb), p[1] = uint8_t(rgb >> 8), p[2] = uint8_t(rgb >> 16);
    }
  return b;
}

// The bytes in a new file of folder; its path, or empty on failure.
inline std::string UI_WriteBmpFile(const std::string& folder, const std::vector<uint8_t>& bytes) {
  std::string path = folder + "/picture-XXXXXX";
  std::vector<char> name(path.begin(), path.end());
  name.push_back('\0');
  const int fd = ::mkstemp(name.data());
  if (fd < 0) return std::string();
  const bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  ::close(fd);
  if (!ok) {
    ::unlink(name.data());
    return std::string();
  }
  return name.data();
}
