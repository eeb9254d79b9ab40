// Fuzzes the picture controls' DIB check and bitmap maker: the input is a
// picture record's packed bitmap as the data file gives it.  A picture the
// check lets through must make a bitmap or be refused cleanly, and
// everything made must come apart again.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/globalmem/GlobalMem.h"
#include "platform/window/Paint.h"
#include "ui/pages/PIC_Bitmaps.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const HWND window = WND_CreateWindow(0, 0);
  const uint32_t live = GDI_LiveObjects();
  PICDIB checked{};
  const bool good = PIC_CheckDib(data, size, &checked);
  if (good && checked.pixelOffset + size_t{checked.stride} * checked.rows > size) __builtin_trap();
  void* block = GlobalAlloc(GMEM_FIXED, size != 0 ? size : 1);
  if (block == nullptr) return 0;
  if (size != 0) std::memcpy(block, data, size);
  const HDC dc = GetDC(window);
  HPALETTE palette = 0;
  HBITMAP bitmap = 0;
  const int code = PIC_BitmapFromDib(window, dc, block, &palette, &bitmap);
  if (code == kPicOk && (!good || bitmap == 0)) __builtin_trap();
  if (bitmap != 0 && !DeleteObject(bitmap)) __builtin_trap();
  if (palette != 0 && !DeleteObject(palette)) __builtin_trap();
  ReleaseDC(window, dc);
  GlobalFree(block);
  if (GDI_LiveObjects() != live) __builtin_trap();
  return 0;
}
