// StretchDIBits: a packed DIB drawn straight from the caller's memory.  The
// rows are made into a bitmap by CreateDIBitmap's rules and stretched by
// StretchBlt's, so the DIB kinds, the raster operations and the clipping
// are those of the two calls and no third copy of either.  The caller
// vouches that bits holds every row the header describes (and a one-bit
// DIB's two colours).
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/gdi/GdiPrinter.h"
#include "platform/lasterror/LastError.h"

namespace {

// A DIB whose rows already are what a drawing receiver takes: 24 bits,
// top down, no colour table.  Such a picture goes to the receiver as it
// stands, so a caller that converts once and draws many times pays the
// conversion once.
bool ReceiverRows(const BITMAPINFOHEADER& h) {
  return h.biBitCount == 24 && h.biCompression == BI_RGB && h.biHeight < 0 && h.biWidth > 0;
}

// rows at 24 bits, top down, for a context's drawing receiver; -1 when the
// context has none.
int DrawRows(HDC dc, const uint8_t* rows, int w, int height, bool topDown, int x, int y, int width, int boxHeight,
             int sx, int sy, int sw, int sh, DWORD rop) {
  GDI_PRINTERDRAW d{};
  d.kind = kGdiDrawPicture;
  // The source's y counts from the top of the picture.
  const int top = topDown ? sy : height - sy - sh;
  d.pictureWidth = w, d.pictureHeight = height, d.pictureRows = rows;
  d.source = RECT{sx, top, sx + sw, top + sh};
  d.box = RECT{x, y, x + width, y + boxHeight};
  d.rop = rop;
  return GDI_PrinterDraw(dc, &d);
}

// The picture's rows made 24-bit and top down for the receiver.
int DrawForReceiver(HDC dc, HBITMAP image, int x, int y, int width, int height, int sx, int sy, int sw, int sh,
                    const BITMAPINFO* info, DWORD rop) {
  const int w = info->bmiHeader.biWidth, rows = std::abs(info->bmiHeader.biHeight);
  if (w <= 0 || rows <= 0) return -1;
  BITMAPINFO wanted{};
  wanted.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), w, -rows, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  std::vector<uint8_t> pixels(size_t((w * 3 + 3) / 4 * 4) * size_t(rows));
  if (GetDIBits(dc, image, 0, UINT(rows), pixels.data(), &wanted, DIB_RGB_COLORS) != rows) return -1;
  return DrawRows(dc, pixels.data(), w, rows, info->bmiHeader.biHeight < 0, x, y, width, height, sx, sy, sw, sh,
                  rop);
}

}  // namespace

int StretchDIBits(HDC dc, int x, int y, int width, int height, int sx, int sy, int sw, int sh, const void* bits,
                  const BITMAPINFO* info, UINT usage, DWORD rop) {
  if (dc == 0 || bits == nullptr || info == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (ReceiverRows(info->bmiHeader)) {
    const int drawn = DrawRows(dc, static_cast<const uint8_t*>(bits), info->bmiHeader.biWidth,
                               -info->bmiHeader.biHeight, true, x, y, width, height, sx, sy, sw, sh, rop);
    if (drawn >= 0) return drawn > 0 ? sh : 0;
  }
  const HBITMAP image = CreateDIBitmap(dc, &info->bmiHeader, CBM_INIT, bits, info, usage);
  if (image == 0) return 0;
  if (const int drawn = DrawForReceiver(dc, image, x, y, width, height, sx, sy, sw, sh, info, rop); drawn >= 0) {
    DeleteObject(image);
    return drawn > 0 ? sh : 0;
  }
  const HDC source = CreateCompatibleDC(dc);
  BOOL drawn = 0;
  if (source != 0) {
    const HGDIOBJ before = SelectObject(source, image);
    if (before != 0) {
      // A bottom-up DIB counts the source's y from its last row upwards.
      const int rows = std::abs(info->bmiHeader.biHeight);
      const int top = info->bmiHeader.biHeight < 0 ? sy : rows - sy - sh;
      // A one-bit bitmap is drawn in the context's text and background
      // colours; a one-bit DIB brings its own two colours instead.
      const bool mono = info->bmiHeader.biBitCount == 1;
      COLORREF text = 0, back = 0;
      if (mono) {
        const auto* table =
            reinterpret_cast<const RGBQUAD*>(reinterpret_cast<const uint8_t*>(info) + info->bmiHeader.biSize);
        text = SetTextColor(dc, RGB(table[0].rgbRed, table[0].rgbGreen, table[0].rgbBlue));
        back = SetBkColor(dc, RGB(table[1].rgbRed, table[1].rgbGreen, table[1].rgbBlue));
      }
      drawn = StretchBlt(dc, x, y, width, height, source, sx, top, sw, sh, rop);
      if (mono) {
        SetTextColor(dc, text);
        SetBkColor(dc, back);
      }
      SelectObject(source, before);
    }
    DeleteDC(source);
  }
  DeleteObject(image);
  return drawn ? sh : 0;
}
