// A render's pixels, or a PNG's read back with libpng (the independent
// reader of what the window library wrote), as 0x00RRGGBB.
#pragma once

#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/window/Window.h"

constexpr uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) { return r << 16 | g << 8 | b; }

struct Picture {
  std::vector<uint32_t> pixels;
  int width = 0, height = 0;
  uint32_t at(LONG x, LONG y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

inline bool ReadPng(const std::string& path, Picture* out) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return false;
  image.format = PNG_FORMAT_RGB;
  std::vector<png_byte> rgb(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) == 0) return false;
  out->width = int(image.width);
  out->height = int(image.height);
  out->pixels.resize(size_t(out->width) * size_t(out->height));
  for (size_t i = 0; i < out->pixels.size(); ++i) out->pixels[i] = Rgb(rgb[i * 3], rgb[i * 3 + 1], rgb[i * 3 + 2]);
  return true;
}
