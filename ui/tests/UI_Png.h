// A PNG's pixels as 0xRRGGBB, read with libpng: the independent reader of
// what the window library's renders wrote.
#pragma once

#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/window/Paint.h"
#include "platform/window/Window.h"

// Empty when the file cannot be read.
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

// The window drawn by the window library into a PNG named name in the test
// folder and read back: its pixels, checked to be the window's size (empty
// when it could not be drawn or read).
inline std::vector<uint32_t> UI_RenderAndRead(HWND window, const std::string& name) {
  const std::string path = ::testing::TempDir() + name;
  EXPECT_TRUE(WND_RenderPng(window, path.c_str())) << name;
  int width = 0, height = 0;
  std::vector<uint32_t> pixels = UI_ReadPng(path, &width, &height);
  std::remove(path.c_str());
  RECT r{};
  GetWindowRect(window, &r);
  EXPECT_EQ(width, r.right - r.left) << name;
  EXPECT_EQ(height, r.bottom - r.top) << name;
  return pixels;
}

// The window rendered through a temporary PNG file, with its size; empty
// on a failure.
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
