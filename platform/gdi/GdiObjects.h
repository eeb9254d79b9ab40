// The object table behind Gdi.h's handles, shared by the object calls and
// the drawing calls of the graphics library; nothing outside it includes
// this header.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <mutex>
#include <vector>

#include "platform/gdi/Gdi.h"

namespace gdifont {
struct GDI_Context;
struct GDI_Object;
}

namespace gdi_objects {

// The screen every context answers for.
constexpr int kScreenDpi = 96;
// The display's depth and, at 16 bits and above, where its colours lie.
int DisplayBits();
void DisplayMasks(DWORD masks[3]);
// Coordinates and extents keep to 27 bits, as the system's do, so that no
// sum of them overflows; a call given one beyond is refused.
constexpr int kMaxCoordinate = 1 << 27;
inline bool InRange(std::initializer_list<int> values) {
  for (int v : values)
    if (v > kMaxCoordinate || v < -kMaxCoordinate) return false;
  return true;
}

// One bitmap's pixels: rows of stride bytes, top row first when topDown.
// For 16 and 32 bits the masks say where red, green and blue lie.  A DIB
// section's bytes are the ones its caller writes through: they are never
// reallocated while the bitmap lives.
struct Pixels {
  int width = 0, height = 0;
  uint16_t bits = 0;
  bool topDown = false;
  uint32_t stride = 0;
  std::vector<uint8_t> bytes;
  std::vector<RGBQUAD> colours;
  DWORD masks[3] = {0, 0, 0};
};

// A memory or display device context's drawing state.
struct DcState {
  bool memory = false;
  HBITMAP bitmap = 0;  // 0: the context's own 1 x 1 one-bit stock bitmap
  HBRUSH brush = 0;    // 0: the white stock brush
  HFONT font = 0;      // 0: the stock font
  COLORREF textColour = 0x000000;
  COLORREF bkColour = 0xFFFFFF;
  int bkMode = OPAQUE;
  // A window's context (GDI_CreateWindowDC): it draws into target, a
  // bitmap it never selects, with logical (0, 0) at area's top left and
  // nothing outside clip (both in target's pixels).  Without a target it
  // draws nowhere.
  bool window = false;
  HBITMAP target = 0;
  RECT area{0, 0, 0, 0};
  RECT clip{0, 0, 0, 0};
  // LAYOUT_RTL: x runs from the right edge of the area (of the whole
  // bitmap for a memory context).
  DWORD layout = 0;
  HGDIOBJ pen = 0;  // 0: the black stock pen
  int rop2 = int(R2_COPYPEN);
  UINT textAlign = TA_LEFT;
  POINT viewportOrg{0, 0}, windowOrg{0, 0};
  // SaveDC's states, the last saved last (their own stacks empty).
  std::vector<DcState> saved;
};

// Where a context's logical coordinates land on its surface: device x of a
// logical x edge is originX + x, or mirrorX - x when mirrored; y is
// originY + y.  bounds is what the context may touch.
struct DeviceMap {
  LONG originX = 0, originY = 0, mirrorX = 0;
  bool mirrored = false;
  RECT bounds{0, 0, 0, 0};
  // A logical rectangle (left < right) in device pixels.
  RECT Map(const RECT& r) const {
    return mirrored ? RECT{mirrorX - r.right, originY + r.top, mirrorX - r.left, originY + r.bottom}
                    : RECT{originX + r.left, originY + r.top, originX + r.right, originY + r.bottom};
  }
};
DeviceMap MapOf(const DcState& state, const Pixels& surface);

// A brush: a colour, a pattern (its own copy of the bitmap) or nothing.
// A pen is a solid or null brush of a width.
struct BrushState {
  enum Style { Solid, Pattern, Null } style = Solid;
  COLORREF colour = 0;
  int width = 1;
  Pixels pattern;
};

struct Image {
  enum Kind { Bitmap, Icon, Dc, Brush, Font, Pen } kind;
  Pixels pixels;  // the bitmap, or an icon's image
  Pixels mask;    // an icon's mask
  bool hasImage = false;
  HPALETTE selected = 0;
  HDC selectedInto = 0;  // a bitmap: the context it is selected into
  DcState dc;
  BrushState brush;
  // A font: a context of the font layer holding it, for its metrics and
  // glyphs.
  gdifont::GDI_Context* font = nullptr;
  gdifont::GDI_Object* fontObject = nullptr;
  LOGFONTW logFont{};  // a font: as it was made
};
// The state a drawing receiver draws with: pen, brush, text colour and
// font of the context, and its origins' shift; false for no context.
struct PrinterState {
  bool penNull, brushNull;
  int penWidth;
  COLORREF penColour, brushColour, textColour;
  LOGFONTW font;
  LONG shiftX, shiftY;
};
bool StateOfContext(HDC dc, PrinterState* out);

std::mutex& Lock();
// Under Lock().
std::map<uint32_t, Image>& Images();
// Takes the lock; 0 without memory.
uint32_t AddImage(Image&& image);
uint32_t RowBytes(int width, uint32_t bits, uint32_t align);
// Under Lock(): the image of that kind, null for any other handle.
Image* Find(uint32_t handle, Image::Kind kind);
// Under Lock(): the device context of that handle; null with the last
// error ERROR_INVALID_HANDLE for any other handle.
Image* FindContext(HDC dc);
// A memory context's drawing surface (under the lock): the selected bitmap,
// or the context's own one-bit stock bitmap; null for anything that is no
// memory context.
Pixels* Surface(HDC dc, Image** context);
void SetPixelColour(Pixels* pixels, int x, int y, COLORREF colour);
// One row of pixels of a shape, in a context's logical coordinates: x to
// x + count - 1 on row y.
struct Span {
  int x, y, count;
};
// Paints the interior spans with the context's brush and then the outline
// spans with its pen, each through its binary raster operation and clipped
// to what the context may touch; the logical rectangle the context may
// touch comes first, so that a shape's coverage is only built there.
// Takes the lock.  FALSE for a handle that is no drawing context.
bool LogicalBounds(HDC dc, RECT* bounds, int* penWidth, bool* penNull, bool* brushNull);
BOOL PaintSpans(HDC dc, const std::vector<Span>& interior, const std::vector<Span>& outline);
// Gives a font's context and the font back to the font layer.
void FreeFont(gdifont::GDI_Context* font, gdifont::GDI_Object* fontObject);

}  // namespace gdi_objects
