// Fuzzes the stamp file reader: the input is a BMP file as a user or a
// settings file may name it.  Whatever the reader gives back must pass the
// picture check against its own block, be made into a bitmap and drawn as
// the preview draws it, and come apart again without a leaked object.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/globalmem/GlobalMem.h"
#include "platform/msgbox/MessageBox.h"
#include "platform/window/Paint.h"
#include "ui/pages/PIC_Bitmaps.h"
#include "ui/pages/PRV_Preview.h"

namespace {
// One file rewritten for every input; its path in UTF-16.
const std::u16string& FilePath(int* fd) {
  static int file = -1;
  static std::u16string wide;
  if (file < 0) {
    char pattern[] = "/tmp/fuzz_prv_bmp_XXXXXX";
    file = mkstemp(pattern);
    if (file < 0) __builtin_trap();
    // Removed when the run ends, else every run leaves one in /tmp.
    static const std::string narrow = pattern;
    std::atexit([] { unlink(narrow.c_str()); });
    wide.assign(narrow.begin(), narrow.end());
  }
  *fd = file;
  return wide;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const HWND window = WND_CreateWindow(0, 0);
  int fd = -1;
  const std::u16string& path = FilePath(&fd);
  if (ftruncate(fd, 0) != 0 || (size != 0 && pwrite(fd, data, size, 0) != ssize_t(size))) __builtin_trap();
  // The first input's grey bit chooses the grey preview too.
  PRV_SetGreyPreview(size > 0 && (data[size - 1] & 1) != 0);
  const uint32_t live = GDI_LiveObjects();
  void* dib = PRV_ReadBmpFile(path.c_str(), window);
  MSGB_Clear();
  if (dib == nullptr) return 0;
  PICDIB checked{};
  if (!PIC_CheckDib(dib, GlobalSize(dib), &checked)) __builtin_trap();
  const HDC dc = GetDC(window);
  HPALETTE palette = 0;
  HBITMAP bitmap = 0;
  if (PIC_BitmapFromDib(window, dc, dib, &palette, &bitmap) == kPicOk && bitmap == 0) __builtin_trap();
  // Drawn as the preview draws it, shrunk or grown onto a small canvas.
  const HDC canvas = CreateCompatibleDC(dc);
  const HBITMAP target = CreateCompatibleBitmap(dc, 48, 48);
  const HGDIOBJ before = SelectObject(canvas, target);
  const RECT whole{0, 0, checked.header.biWidth, static_cast<int32_t>(checked.rows)};
  if (PRV_DrawDib(canvas, RECT{3, 2, 43, 40}, dib, whole, SRCCOPY) != 1) __builtin_trap();
  SelectObject(canvas, before);
  DeleteObject(target);
  DeleteDC(canvas);
  if (bitmap != 0 && !DeleteObject(bitmap)) __builtin_trap();
  if (palette != 0 && !DeleteObject(palette)) __builtin_trap();
  ReleaseDC(window, dc);
  GlobalFree(dib);
  if (GDI_LiveObjects() != live) __builtin_trap();
  return 0;
}
