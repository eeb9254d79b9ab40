// A memory context over a top-down 32-bit DIB section, filled white: what
// the drawing tests paint into and read back pixel by pixel.
#pragma once

#include <cstdint>

#include "platform/gdi/Gdi.h"

struct GDI_TestCanvas {
  GDI_TestCanvas(int w, int h) : GDI_TestCanvas(w, h, CreateCompatibleDC(0), true) {}
  // Over a context made elsewhere (a printer's), which stays its maker's.
  GDI_TestCanvas(int w, int h, HDC into, bool own = false) : dc(into), width(w), height(h), owned(own) {
    BITMAPINFO info{};
    info.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    bitmap = CreateDIBSection(0, &info, DIB_RGB_COLORS, &bits, 0, 0);
    pixels = static_cast<uint32_t*>(bits);
    before = SelectObject(dc, bitmap);
    for (int i = 0; i < w * h; ++i) pixels[i] = 0xFFFFFF;
  }
  ~GDI_TestCanvas() {
    SelectObject(dc, before);
    if (owned) DeleteDC(dc);
    DeleteObject(bitmap);
  }
  GDI_TestCanvas(const GDI_TestCanvas&) = delete;
  GDI_TestCanvas& operator=(const GDI_TestCanvas&) = delete;
  uint32_t At(int x, int y) const { return pixels[y * width + x] & 0xFFFFFF; }

  HDC dc = 0;
  HBITMAP bitmap = 0;
  HGDIOBJ before = 0;
  uint32_t* pixels = nullptr;
  int width, height;
  bool owned;
};
