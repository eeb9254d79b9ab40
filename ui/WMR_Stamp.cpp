// The text box of a stamp: measured as the text would be drawn, without
// clipping, from an empty box.
#include "ui/WMR_Stamp.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gfx/esc/ESC_Records.h"
#include "platform/codepage/CodePage.h"
#include "platform/gdi/GdiPrinter.h"
#include "platform/gdi/GdiRop2.h"
#include "platform/globalmem/GlobalMem.h"
#include "platform/window/ActiveWindow.h"
#include "platform/window/Window.h"
#include "settings/sys/SYS_Util.h"
#include "ui/pages/PRV_Preview.h"

int WMR_MeasureText(SIZE* size, HDC dc, const char16_t* text, int italic) {
  if (size == nullptr) return 0;
  *size = SIZE{0, 0};
  if (dc == 0 || text == nullptr) return 0;
  RECT box{0, 0, 0, 0};
  if (DrawTextW(dc, text, -1, &box, DT_CALCRECT | DT_NOCLIP) == 0 && text[0] != u'\0') return 0;
  const int32_t width = box.right - box.left, height = box.bottom - box.top;
  size->cx = width;
  size->cy = height;
  // Geometry is single precision and truncates toward zero into device units.
  if (italic != 0) size->cx = static_cast<int32_t>(static_cast<float>(width) + static_cast<float>(height) * kWmrItalicSlant);
  return 1;
}

namespace {

// More positions than this are not drawn, however small the stamp.
constexpr uint32_t kWmrMaxPositions = 134217727;
constexpr uint32_t kWmrDefaultPixelsPerMetre = 3780;
constexpr float kWmrInchesPerMillimetre = 0.03937007874015748f;

void WmrAreaSize(const ESC_SHEETPOS& position, int area, float size[2]) {
  const float* r = area == kWmrPlacedArea ? position.stampArea : position.paperArea;
  size[0] = std::fabs(r[2] - r[0]);
  size[1] = std::fabs(r[3] - r[1]);
}

// Where a placed stamp's area starts from the context's origin, the output
// paper's printable corner: the area lies inside it by the cell's margins.
// Placing within the area's size alone would put a centred stamp those
// margins up and left of the area's centre, and a stamp at the right or
// bottom twice the margins short of it.  An area that does not lie inside
// the printable area gives no offset.
void WmrAreaOrigin(const ESC_SHEETPOS& position, int area, float at[2]) {
  at[0] = at[1] = 0;
  if (area != kWmrPlacedArea) return;
  for (int k = 0; k < 2; ++k) {
    const float* s = position.stampArea;
    const float* p = position.paperArea;
    const float offset = std::fmin(s[k], s[k + 2]) - std::fmin(p[k], p[k + 2]);
    const float room = std::fabs(p[k + 2] - p[k]) - std::fabs(s[k + 2] - s[k]);
    if (offset < 0 || offset > room) return;
  }
  for (int k = 0; k < 2; ++k)
    at[k] = std::fmin(position.stampArea[k], position.stampArea[k + 2]) -
            std::fmin(position.paperArea[k], position.paperArea[k + 2]);
}

bool WmrSendOrigin(HDC dc, int32_t x, int32_t y) {
  uint8_t in[8];
  esc_Store32(in, static_cast<uint32_t>(x));
  esc_Store32(in + 4, static_cast<uint32_t>(y));
  return ExtEscape(dc, VESC_SETPAGEORIGIN, 8, reinterpret_cast<const char*>(in), 0, nullptr) > 0;
}

// The drawing state both stamps start from: device pixels from the page's
// corner, no clip region.
void WmrPlainState(HDC dc) {
  SetMapMode(dc, MM_TEXT);
  SetViewportOrgEx(dc, 0, 0, nullptr);
  SelectClipRgn(dc, 0);
}

int32_t WmrTrunc(float v) { return static_cast<int32_t>(v); }

// Columns and rows of tiles of a step over an area, each within 16 bits.
uint32_t WmrTiles(float area, float step) {
  const double n = std::ceil(static_cast<double>(area) / step);
  return n > 65535 ? 65535 : n < 0 ? 0 : static_cast<uint32_t>(n);
}

}  // namespace

int WMR_DrawTextStamp(HDC dc, const ESC_SHEETPOS& position, uint16_t resolution, uint16_t alignment,
                      const LOGFONTW& font, const char16_t* text, COLORREF colour, uint32_t frame, int area) {
  if (dc == 0 || text == nullptr) return -1;
  if (frame > kWmrCircle) return -1;
  const int saved = SaveDC(dc);
  if (saved == 0) return -1;
  SetTextAlign(dc, sys_IsRtlLanguage() != 0 ? TA_RTLREADING : TA_LEFT);
  WmrPlainState(dc);
  SetBkMode(dc, TRANSPARENT);
  LOGFONTW lf = font;
  lf.lfHeight = -MulDiv(font.lfHeight, resolution, 72);
  lf.lfWidth = -MulDiv(font.lfWidth, resolution, 72);
  const auto angle = static_cast<int16_t>(font.lfEscapement / 10);
  const HFONT made = CreateFontIndirectW(&lf);
  const HGDIOBJ oldFont = made != 0 ? SelectObject(dc, made) : 0;
  int result = made != 0 && oldFont != 0 ? 1 : -1;
  SIZE measured{};
  if (result == 1 && WMR_MeasureText(&measured, dc, text, lf.lfItalic) == 0) result = -1;
  const float w = static_cast<float>(measured.cx), h = static_cast<float>(measured.cy);
  float areaSize[2];
  WmrAreaSize(position, area, areaSize);

  // The frame's line grows with the font: a bold font gets a heavier one.
  // A size given negative (a character height) frames as its magnitude.
  const int penWidth = static_cast<int>(static_cast<float>(std::abs(MulDiv(font.lfHeight, resolution, 72))) *
                                        (font.lfWeight == 700 ? 0.07f : 0.06f));
  HPEN pen = 0;
  HGDIOBJ oldPen = 0, oldBrush = 0;
  float block[2] = {w, h};
  float textAt[2] = {0, 0};
  if (result == 1 && frame != kWmrNoFrame) {
    const auto p = static_cast<float>(penWidth);
    if (frame == kWmrRectangle) {
      block[0] = 1.2f * w + p;
      block[1] = 1.2f * h + p;
    } else {
      block[0] = block[1] = std::sqrt(w * w + h * h) + 2 * p;
    }
    textAt[0] = block[0] / 2 - w / 2;
    textAt[1] = block[1] / 2 - h / 2;
    pen = CreatePen(PS_SOLID, penWidth, colour);
    oldPen = pen != 0 ? SelectObject(dc, pen) : 0;
    oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    if (oldPen == 0 || oldBrush == 0) result = -1;
  }
  SYS_TRANSFORM t{};
  int positions = 0;
  if (result == 1) {
    positions = sys_MakeRotation(areaSize, block, angle, static_cast<uint16_t>(frame), alignment, &t);
    if (positions < 0) result = -1;
  }
  POINT windowOrg{0, 0};
  GetWindowOrgEx(dc, &windowOrg);
  float areaAt[2];
  WmrAreaOrigin(position, area, areaAt);
  t.dx += static_cast<float>(windowOrg.x) + areaAt[0];
  t.dy += static_cast<float>(windowOrg.y) + areaAt[1];
  SetROP2(dc, R2_COPYPEN);
  SetTextColor(dc, colour);

  const bool tiling = alignment == 0;
  const auto length = static_cast<int>(CP_WideLength(text));
  float first[2] = {0, 0};
  sys_TransformPoint(&t, textAt, 0, first);
  const auto count = static_cast<uint32_t>(std::min<int64_t>(positions, kWmrMaxPositions));
  for (uint32_t i = 0; result == 1 && i < count; ++i) {
    float at[2];
    if (sys_TransformPoint(&t, textAt, i, at) != 0) {
      result = -1;
      break;
    }
    int32_t originX = 0, originY = 0;
    if (tiling) {
      originX = WmrTrunc(at[0] - first[0]);
      originY = WmrTrunc(at[1] - first[1]);
    } else if (area == kWmrShiftedArea) {
      originX = WmrTrunc(first[0]);
      originY = WmrTrunc(first[1]);
    }
    if ((tiling || area == kWmrShiftedArea) && !WmrSendOrigin(dc, originX, originY)) {
      result = -1;
      break;
    }
    const bool shifted = tiling || area == kWmrShiftedArea;
    const float textX = shifted ? at[0] - static_cast<float>(originX) : at[0];
    const float textY = shifted ? at[1] - static_cast<float>(originY) : at[1];
    if (!TextOutW(dc, WmrTrunc(textX), WmrTrunc(textY), text, length)) {
      result = -1;
      break;
    }
    // The frame moves with the tiles only; a placed frame is where it lies.
    const int32_t fx = tiling ? originX : 0, fy = tiling ? originY : 0;
    const int half = penWidth / 2;
    if (frame == kWmrRectangle) {
      const float corners[4][2] = {{float(half), float(half)},
                                   {block[0] - float(penWidth) + float(half), float(half)},
                                   {block[0] - float(penWidth) + float(half), block[1] - float(penWidth) + float(half)},
                                   {float(half), block[1] - float(penWidth) + float(half)}};
      POINT points[4];
      for (int k = 0; k < 4; ++k) {
        float mapped[2];
        sys_TransformPoint(&t, corners[k], i, mapped);
        points[k] = POINT{WmrTrunc(mapped[0]) - fx, WmrTrunc(mapped[1]) - fy};
      }
      if (!Polygon(dc, points, 4)) result = -1;
    } else if (frame == kWmrCircle) {
      const float centre[2] = {block[0] / 2, block[1] / 2};
      float c[2];
      sys_TransformPoint(&t, centre, i, c);
      const float hw = block[0] / 2, hh = block[1] / 2, inset = static_cast<float>(half);
      if (!Ellipse(dc, WmrTrunc(c[0] - hw + inset) - fx, WmrTrunc(c[1] - hh + inset) - fy,
                   WmrTrunc(c[0] + hw - inset) - fx, WmrTrunc(c[1] + hh - inset) - fy))
        result = -1;
    }
  }
  if (oldBrush != 0) SelectObject(dc, oldBrush);
  if (oldPen != 0) SelectObject(dc, oldPen);
  if (oldFont != 0) SelectObject(dc, oldFont);
  if (pen != 0) DeleteObject(pen);
  if (made != 0) DeleteObject(made);
  RestoreDC(dc, saved);
  return result;
}

int WMR_BitmapStampSize(const BITMAPINFOHEADER& header, double scale, double dotsPerInch, double size[2]) {
  size[0] = size[1] = 0;
  if (header.biWidth <= 0 || header.biHeight == 0 || header.biHeight == INT32_MIN) return 0;
  const auto perMetre = [](int32_t ppm) { return ppm > 0 ? double(ppm) : double(kWmrDefaultPixelsPerMetre); };
  const double factor = scale * dotsPerInch * kWmrInchesPerMillimetre;
  size[0] = double(header.biWidth) / perMetre(header.biXPelsPerMeter) * factor;
  size[1] = std::fabs(double(header.biHeight)) / perMetre(header.biYPelsPerMeter) * factor;
  return 1;
}

namespace {

// A stamp is at most this many device pixels a side (over 100 inches at
// 600 dpi, larger than any page): a picture file that records a tiny
// resolution would otherwise make a size no integer holds.
constexpr double kWmrMaxStampDots = 65535;
// Up to this many tiles each take the picture as it stands (converted once)
// unless a tile is smaller than the picture; otherwise they are drawn from
// one tile made at its page size, in blocks of tiles, so that a page costs
// about its own pixels however small the tiles are.
constexpr uint32_t kWmrDirectTiles = 64;
constexpr uint32_t kWmrMaxBlocksASide = 64;

// The picture's rows at 24 bits, top down, as a drawing receiver takes
// them: made once a drawing instead of once a tile.
struct WmrRows {
  BITMAPINFO info{};
  std::vector<uint8_t> bits;
  size_t stride = 0;
};

// The source part of dib drawn into width x height pixels (the whole
// picture at its own size converts it).
bool WmrRender(const void* dib, const RECT& source, int32_t width, int32_t height, WmrRows* out) {
  out->info.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), width, -height, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  out->stride = (size_t(width) * 3 + 3) / 4 * 4;
  const HDC memory = CreateCompatibleDC(0);
  if (memory == 0) return false;
  void* pixels = nullptr;
  const HBITMAP section = CreateDIBSection(memory, &out->info, DIB_RGB_COLORS, &pixels, 0, 0);
  bool ok = false;
  if (section != 0 && pixels != nullptr) {
    const HGDIOBJ before = SelectObject(memory, section);
    ok = before != 0 && PatBlt(memory, 0, 0, width, height, WHITENESS) &&
         PRV_DrawDib(memory, RECT{0, 0, width, height}, dib, source, SRCCOPY) != 0;
    if (ok) {
      const auto* rows = static_cast<const uint8_t*>(pixels);
      out->bits.assign(rows, rows + out->stride * size_t(height));
    }
    if (before != 0) SelectObject(memory, before);
  }
  if (section != 0) DeleteObject(section);
  DeleteDC(memory);
  return ok;
}

// kx x ky copies of tile side by side.
void WmrRepeat(const WmrRows& tile, uint32_t kx, uint32_t ky, WmrRows* out) {
  const int32_t w = tile.info.bmiHeader.biWidth, h = -tile.info.bmiHeader.biHeight;
  const auto bw = static_cast<int32_t>(uint32_t(w) * kx), bh = static_cast<int32_t>(uint32_t(h) * ky);
  out->info.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), bw, -bh, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  out->stride = (size_t(bw) * 3 + 3) / 4 * 4;
  out->bits.assign(out->stride * size_t(bh), 0);
  const size_t rowBytes = size_t(w) * 3;
  for (int32_t y = 0; y < bh; ++y) {
    const uint8_t* from = tile.bits.data() + tile.stride * size_t(y % h);
    uint8_t* to = out->bits.data() + out->stride * size_t(y);
    for (uint32_t x = 0; x < kx; ++x) std::memcpy(to + rowBytes * x, from, rowBytes);
  }
}

bool WmrDrawRows(HDC dc, const WmrRows& r, const RECT& to, DWORD rop) {
  const int32_t w = r.info.bmiHeader.biWidth, h = -r.info.bmiHeader.biHeight;
  return StretchDIBits(dc, to.left, to.top, to.right - to.left, to.bottom - to.top, 0, 0, w, h, r.bits.data(),
                       &r.info, DIB_RGB_COLORS, rop) != 0;
}

// Tiles of width x height from the origin over columns x rows positions,
// each moved there by the page origin.
int WmrDrawTiles(HDC dc, const void* dib, const RECT& source, int32_t width, int32_t height, uint32_t columns,
                 uint32_t rows, DWORD rop) {
  WmrRows picture;
  uint32_t kx = 1, ky = 1;
  // A tile smaller than the picture is cheaper made once at its own size.
  const bool smaller = int64_t{width} * height < int64_t{source.right} * source.bottom;
  if (uint64_t{columns} * rows <= kWmrDirectTiles && !smaller) {
    if (!WmrRender(dib, source, source.right, source.bottom, &picture)) return 1;
  } else {
    WmrRows tile;
    if (!WmrRender(dib, source, width, height, &tile)) return 1;
    kx = (columns + kWmrMaxBlocksASide - 1) / kWmrMaxBlocksASide;
    ky = (rows + kWmrMaxBlocksASide - 1) / kWmrMaxBlocksASide;
    WmrRepeat(tile, kx, ky, &picture);
  }
  const auto bw = static_cast<int32_t>(uint32_t(width) * kx), bh = static_cast<int32_t>(uint32_t(height) * ky);
  for (uint32_t x = 0; x < columns; x += kx)
    for (uint32_t y = 0; y < rows; y += ky) {
      if (!WmrSendOrigin(dc, static_cast<int32_t>(x) * width, static_cast<int32_t>(y) * height)) return -1;
      WmrDrawRows(dc, picture, RECT{0, 0, bw, bh}, rop);
    }
  return 1;
}

}  // namespace

int WMR_DrawBitmapStamp(HDC dc, const ESC_SHEETPOS& position, uint16_t resolution, uint16_t alignment,
                        const char16_t* path, bool combine, uint16_t scale, int area) {
  if (dc == 0) return -1;
  const int saved = SaveDC(dc);
  if (saved == 0) return -1;
  WmrPlainState(dc);
  float areaSize[2];
  WmrAreaSize(position, area, areaSize);
  void* dib = path != nullptr ? PRV_ReadBmpFile(path, GetActiveWindow()) : nullptr;
  BITMAPINFOHEADER header{};
  int result = 1;
  double exact[2] = {};
  if (dib != nullptr && PRV_DibHeader(dib, &header) != 0 &&
      WMR_BitmapStampSize(header, scale, resolution, exact) != 0) {
    const auto perMetre = [](int32_t ppm) {
      return static_cast<float>(ppm > 0 ? static_cast<uint32_t>(ppm) : kWmrDefaultPixelsPerMetre);
    };
    const auto pixelsHigh = static_cast<int32_t>(std::abs(static_cast<int64_t>(header.biHeight)));
    const float factor = static_cast<float>(scale) * static_cast<float>(resolution) * kWmrInchesPerMillimetre;
    int32_t width = 0, height = 0;
    if (exact[0] > kWmrMaxStampDots || exact[1] > kWmrMaxStampDots) {
      // Bounded with its proportions kept: the stamp stays on the page.
      const double shrink = kWmrMaxStampDots / std::max(exact[0], exact[1]);
      width = static_cast<int32_t>(exact[0] * shrink);
      height = static_cast<int32_t>(exact[1] * shrink);
    } else {
      width = WmrTrunc(1 / perMetre(header.biXPelsPerMeter) * static_cast<float>(header.biWidth) * factor);
      height = WmrTrunc(1 / perMetre(header.biYPelsPerMeter) * static_cast<float>(pixelsHigh) * factor);
    }
    const DWORD rop = combine ? SRCAND : SRCCOPY;
    const RECT source{0, 0, header.biWidth, pixelsHigh};
    if (width > 0 && height > 0) {
      if (alignment == 0) {
        result = WmrDrawTiles(dc, dib, source, width, height, WmrTiles(areaSize[0], static_cast<float>(width)),
                              WmrTiles(areaSize[1], static_cast<float>(height)), rop);
      } else {
        const auto offset = [](int code, float room, int32_t size) {
          const float spare = room - static_cast<float>(size);
          return code == 2 ? WmrTrunc(spare * 0.5f) : code == 3 ? WmrTrunc(spare) : 0;
        };
        float areaAt[2];
        WmrAreaOrigin(position, area, areaAt);
        const int32_t x = WmrTrunc(areaAt[0]) + offset((alignment >> 8) & 0xF, areaSize[0], width);
        const int32_t y = WmrTrunc(areaAt[1]) + offset(alignment & 0xF, areaSize[1], height);
        PRV_DrawDib(dc, RECT{x, y, x + width, y + height}, dib, source, rop);
      }
    }
  }
  if (dib != nullptr) GlobalFree(dib);
  RestoreDC(dc, saved);
  return result;
}
