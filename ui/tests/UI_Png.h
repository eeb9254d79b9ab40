// A PNG's pixels as 0xRRGGBB, read with libpng: the independent reader of
// what the window library's renders wrote.
#pragma once

#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

inline std::vector<uint32_t> UI_ReadPng(const std::string& path, int* width, int* height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return {};
  image.format = PNG_FORMAT_RGB;
  std::vector<png_byte> bytes(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr) == 0) return {};
  *width = static_cast<int>(image.width);
  *height = static_cast<int>(image.height);
  std::vector<uint32_t> pixels(size_t(image.width) * image.height);
  for (size_t n = 0; n < pixels.size(); ++n)
    pixels[n] = uint32_t(bytes[3 * n]) << 16 | uint32_t(bytes[3 * n + 1]) << 8 | bytes[3 * n + 2];
  return pixels;
}
