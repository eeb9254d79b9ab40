// A window drawn to a PNG file and read back with libpng: what the tests
// see is what the file holds, not the drawing's own buffer.
#pragma once

#include <png.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/window/Paint.h"

// A PNG's pixels as 0xRRGGBB, empty when it cannot be read.
inline std::vector<uint32_t> UI_ReadPng(const std::string& path, int* width, int* height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return {};
  image.format = PNG_FORMAT_RGB;
  std::vector<png_byte> bytes(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr) == 0) return {};
  *width = static_cast<int>(image.width);
  *height = static_cast<int>(image.height);
  std::vector<uint32_t> pixels(bytes.size() / 3);
  for (size_t n = 0; n < pixels.size(); ++n)
    pixels[n] = static_cast<uint32_t>(bytes[3 * n]) << 16 | static_cast<uint32_t>(bytes[3 * n + 1]) << 8 | bytes[3 * n + 2];
  return pixels;
}

// The window rendered through a temporary PNG file; empty on a failure.
inline std::vector<uint32_t> UI_RenderWindowPixels(HWND window, int* width, int* height) {
  char path[] = "/tmp/vorui_render_XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return {};
  close(fd);
  std::vector<uint32_t> pixels;
  if (WND_RenderPng(window, path)) pixels = UI_ReadPng(path, width, height);
  std::remove(path);
  return pixels;
}
