// Memory device contexts, DIB sections, blits with raster operations and
// brushes, over the object table.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>

#include "platform/gdi/Gdi.h"
#include "platform/gdi/GdiObjects.h"
#include "platform/gdifont/GdiFont.h"
#include "platform/lasterror/LastError.h"

using gdi_objects::AddImage;
using gdi_objects::BrushState;
using gdi_objects::Find;
using gdi_objects::FindContext;
using gdi_objects::Image;
using gdi_objects::Lock;
using gdi_objects::Pixels;
using gdi_objects::RowBytes;
using gdi_objects::Surface;

namespace {

// Stock objects have handles of their own range outside the table, so
// that making one never changes the live-object count.
constexpr uint32_t kStockBase = 0x62000000;
// Never in the table: a context stores it as bitmap 0, and Surface then answers with the context's
// own single pixel.
constexpr uint32_t kStockBitmap = kStockBase + 21;
constexpr int kStockBrushes = 6;
constexpr uint32_t kStockFonts[] = {kStockBase + SYSTEM_FONT, kStockBase + DEFAULT_GUI_FONT};
// Indexed by the handle minus kStockBase. The last entry belongs to the null brush, which paints
// nothing.
constexpr COLORREF kStockColours[kStockBrushes] = {0xFFFFFF, 0xC0C0C0, 0x808080, 0x404040, 0x000000, 0};
// Bounds the largest image to 16384 * 4 * 16384 bytes, which is 2^30, so a stride times a height
// still fits in 32 bits.
constexpr int kMaxSide = 0x4000;
// The stock pens follow the brushes: white, black and null.
constexpr uint32_t kFirstStockPen = kStockBase + WHITE_PEN, kStockPenEnd = kStockBase + NULL_PEN + 1;
// The system colours' brushes (GDI_SystemBrush): outside the table like
// the stock objects, one per colour index for the process.
constexpr uint32_t kSystemBrushBase = kStockBase + 0x100;
constexpr int kSystemBrushes = 64;
// Marks an index that has no brush yet. GDI_SystemBrush keeps only 24 bits of a colour, so no
// stored colour can equal it.
constexpr uint32_t kNoSystemBrush = 0xFFFFFFFFu;
// Fills each entry with the marker on construction; left at zero, an unset entry would pass for a
// black brush.
struct SystemBrushTable {
  SystemBrushTable() {
    for (auto& v : colours) v = kNoSystemBrush;
  }
  std::array<std::atomic<uint32_t>, kSystemBrushes> colours;
};
// Built on first use, which the language makes thread-safe. The entries are atomic because
// GDI_SystemBrush writes them without taking the table's lock.
std::array<std::atomic<uint32_t>, kSystemBrushes>& SystemBrushColours() {
  static SystemBrushTable table;
  return table.colours;
}

// A run of pixel rows, owned by a bitmap or by a caller's DIB.
struct Layout {
  // Borrowed, like colours below: the layout is a view that must not outlive the Pixels, the table
  // or the caller's buffer behind it.
  uint8_t* data = nullptr;
  int width = 0, height = 0;
  uint16_t bits = 0;
  // Tells Row whether the first row in memory is the top or the bottom one; the y passed to the
  // pixel functions counts from the top either way.
  bool topDown = false;
  uint32_t stride = 0;
  const RGBQUAD* colours = nullptr;
  size_t colourCount = 0;
  // Red, green, blue, in that order; used only above 8 bits, where there is no colour table.
  DWORD masks[3] = {0, 0, 0};
};

// 16 bits means five bits per channel here; a 16-bit display uses other masks, see DisplayMasks.
// Depths of 8 bits or below leave the masks as they were.
void DefaultMasks(uint16_t bits, DWORD* masks) {
  if (bits == 16) {
    masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
  } else if (bits == 24 || bits == 32) {
    masks[0] = 0xFF0000, masks[1] = 0x00FF00, masks[2] = 0x0000FF;
  }
}

// Makes a view, not a copy: writes through the layout change p, and resizing p's vectors leaves
// the layout dangling.
Layout Of(Pixels& p) {
  Layout l;
  l.data = p.bytes.data();
  l.width = p.width, l.height = p.height, l.bits = p.bits, l.topDown = p.topDown, l.stride = p.stride;
  l.colours = p.colours.data(), l.colourCount = p.colours.size();
  // A one-bit bitmap made without colours (CreateBitmap's) is black and
  // white.
  static const RGBQUAD kMono[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
  if (l.bits == 1 && l.colourCount == 0) l.colours = kMono, l.colourCount = 2;
  std::copy(p.masks, p.masks + 3, l.masks);
  // Pixels without masks of their own get the defaults, so Channel and Pack find usable ones at
  // 16, 24 and 32 bits.
  if (l.masks[0] == 0 && l.masks[1] == 0 && l.masks[2] == 0) DefaultMasks(l.bits, l.masks);
  return l;
}

// For a bottom-up image of height 10, y = 0 is the tenth row in memory. Nothing is range-checked
// here or in GetRaw and PutRaw, so callers clip first.
uint8_t* Row(const Layout& l, int y) {
  return l.data + static_cast<size_t>(l.topDown ? y : l.height - 1 - y) * l.stride;
}

// Returns the stored value, a table index or packed channels, not a colour. Below 8 bits the
// leftmost pixel sits in the highest bits: at 1 bit, x = 10 is byte 1, shifted right by 5.
uint32_t GetRaw(const Layout& l, int x, int y) {
  const uint8_t* r = Row(l, y);
  switch (l.bits) {
    case 1: return (r[x >> 3] >> (7 - (x & 7))) & 1u;
    case 4: return (r[x >> 1] >> ((x & 1) != 0 ? 0 : 4)) & 0xFu;
    case 8: return r[x];
    case 16: return uint32_t(r[2 * x]) | uint32_t(r[2 * x + 1]) << 8;
    case 24: return uint32_t(r[3 * x]) | uint32_t(r[3 * x + 1]) << 8 | uint32_t(r[3 * x + 2]) << 16;
    default: {
      // Copied bytewise, since a caller's buffer need not be aligned for a 32-bit read.
      uint32_t v;
      std::memcpy(&v, r + 4 * static_cast<size_t>(x), 4);
      return v;
    }
  }
}

// The counterpart of GetRaw. At 1 and 4 bits the byte is read, changed and written back so that
// the neighbouring pixels in it survive; bits of v above the pixel's depth are dropped.
void PutRaw(const Layout& l, int x, int y, uint32_t v) {
  uint8_t* r = Row(l, y);
  switch (l.bits) {
    case 1: {
      const auto bit = uint8_t(0x80u >> (x & 7));
      r[x >> 3] = uint8_t((v & 1u) != 0 ? r[x >> 3] | bit : r[x >> 3] & ~bit);
      break;
    }
    case 4: {
      const int shift = (x & 1) != 0 ? 0 : 4;
      r[x >> 1] = uint8_t((r[x >> 1] & ~(0xF << shift)) | (v & 0xFu) << shift);
      break;
    }
    case 8: r[x] = uint8_t(v); break;
    case 16: r[2 * x] = uint8_t(v), r[2 * x + 1] = uint8_t(v >> 8); break;
    case 24: r[3 * x] = uint8_t(v), r[3 * x + 1] = uint8_t(v >> 8), r[3 * x + 2] = uint8_t(v >> 16); break;
    default: std::memcpy(r + 4 * static_cast<size_t>(x), &v, 4); break;
  }
}

// The full depth is a case of its own because shifting a 32-bit value by 32 is undefined.
uint32_t ValueMask(uint16_t bits) { return bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1; }

// Position of the lowest set bit: 0x03E0 gives 5. An empty mask gives 32, too far to shift by, so
// Channel and Pack return before calling this for a zero mask.
int Shift(DWORD mask) {
  int s = 0;
  while (s < 32 && (mask & (1u << s)) == 0) ++s;
  return s;
}

// Stretches a channel to 0..255, rounding to nearest: in a five-bit channel, 16 becomes (16 * 255
// + 15) / 31 = 132. The arithmetic takes the mask's bits to be contiguous.
uint32_t Channel(uint32_t raw, DWORD mask) {
  if (mask == 0) return 0;
  const int s = Shift(mask);
  const uint32_t max = mask >> s;
  return static_cast<uint32_t>((uint64_t((raw & mask) >> s) * 255 + max / 2) / max);
}

// The reverse of Channel, also rounded: 132 becomes (132 * 31 + 127) / 255 = 16, shifted into
// place, so a five-bit value survives the trip through 8 bits.
uint32_t Pack(uint32_t value8, DWORD mask) {
  if (mask == 0) return 0;
  const int s = Shift(mask);
  const uint32_t max = mask >> s;
  return static_cast<uint32_t>((uint64_t(value8) * max + 127) / 255) << s;
}

COLORREF ToColour(const Layout& l, uint32_t raw) {
  if (l.bits <= 8) {
    // A pixel may hold an index beyond a short colour table; it reads as black instead of running
    // past the end.
    if (raw >= l.colourCount) return 0;
    const RGBQUAD& q = l.colours[raw];
    return RGB(q.rgbRed, q.rgbGreen, q.rgbBlue);
  }
  return RGB(BYTE(Channel(raw, l.masks[0])), BYTE(Channel(raw, l.masks[1])), BYTE(Channel(raw, l.masks[2])));
}

// Up to 8 bits this picks the table entry with the least squared distance, the lowest index
// winning a tie and an empty table giving 0. Against black and white, grey 128 is 49152 from black
// and 48387 from white, so it becomes white.
uint32_t FromColour(const Layout& l, COLORREF c) {
  const int r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
  if (l.bits <= 8) {
    uint32_t best = 0;
    long bestDistance = -1;
    for (size_t i = 0; i < l.colourCount; ++i) {
      const RGBQUAD& q = l.colours[i];
      const long d = long(q.rgbRed - r) * (q.rgbRed - r) + long(q.rgbGreen - g) * (q.rgbGreen - g) +
                     long(q.rgbBlue - b) * (q.rgbBlue - b);
      if (bestDistance < 0 || d < bestDistance) best = uint32_t(i), bestDistance = d;
    }
    return best;
  }
  return Pack(uint32_t(r), l.masks[0]) | Pack(uint32_t(g), l.masks[1]) | Pack(uint32_t(b), l.masks[2]);
}

// True when raw values mean the same colour in both layouts, so pixels can be moved without
// conversion. Deep formats compare their masks, table formats their entries; the reserved byte of
// an entry does not count.
bool SameFormat(const Layout& a, const Layout& b) {
  if (a.bits != b.bits) return false;
  if (a.bits > 8) return std::equal(a.masks, a.masks + 3, b.masks);
  return a.colourCount == b.colourCount &&
         std::equal(a.colours, a.colours + a.colourCount, b.colours, [](const RGBQUAD& x, const RGBQUAD& y) {
           return x.rgbRed == y.rgbRed && x.rgbGreen == y.rgbGreen && x.rgbBlue == y.rgbBlue;
         });
}

// The three-operand raster operation, bit by bit: bit (p s d) of the
// code is the result for those operand bits.
uint32_t Rop3(uint8_t code, uint32_t p, uint32_t s, uint32_t d) {
  // Each set bit of the code adds one combination of operands, for all bits of the pixel at once.
  // 0xCC has bits 2, 3, 6 and 7, exactly those where s is 1, so the result is s. The complements
  // also set bits above the pixel's depth, which PutBrushed masks off.
  uint32_t r = 0;
  for (int k = 0; k < 8; ++k)
    if ((code >> k) & 1) r |= ((k & 4) != 0 ? p : ~p) & ((k & 2) != 0 ? s : ~s) & ((k & 1) != 0 ? d : ~d);
  return r;
}
// Compares the code's results for s = 1 with those for s = 0, which lie two bits apart; any
// difference means the source matters. 0xF0 gives (0x3C ^ 0xF0) & 0x33 = 0, so it needs none.
bool UsesSource(uint8_t code) { return (((code >> 2) ^ code) & 0x33) != 0; }
// The same test for the pattern, whose two halves lie four bits apart: 0xCC gives (0x0C ^ 0xCC) &
// 0x0F = 0, so no brush is looked up for it.
bool UsesPattern(uint8_t code) { return (((code >> 4) ^ code) & 0x0F) != 0; }

// The brush a handle names (under the lock); false for a deleted one.
bool BrushOf(HBRUSH brush, BrushState* out) {
  if (brush >= kSystemBrushBase && brush < kSystemBrushBase + kSystemBrushes) {
    // Read once into a local, because another thread may recolour the entry between the test and
    // the use.
    const uint32_t colour = SystemBrushColours()[brush - kSystemBrushBase];
    if (colour == kNoSystemBrush) return false;
    out->style = BrushState::Solid;
    out->colour = colour;
    return true;
  }
  if (brush >= kStockBase && brush < kStockBase + kStockBrushes) {
    out->style = brush == kStockBase + NULL_BRUSH ? BrushState::Null : BrushState::Solid;
    out->colour = kStockColours[brush - kStockBase];
    return true;
  }
  const Image* b = Find(brush, Image::Brush);
  if (b == nullptr) return false;
  *out = b->brush;
  return true;
}

// The pen a handle names (under the lock): 0 is the black stock pen.
bool PenOf(HGDIOBJ pen, BrushState* out) {
  // Contexts keep 0 for the default pen, so this is the usual case and not an error.
  if (pen == 0) pen = kStockBase + BLACK_PEN;
  if (pen >= kFirstStockPen && pen < kStockPenEnd) {
    out->style = pen == kStockBase + NULL_PEN ? BrushState::Null : BrushState::Solid;
    out->colour = pen == kStockBase + WHITE_PEN ? 0xFFFFFF : 0x000000;
    // Stock pens have no table entry to take a width from.
    out->width = 1;
    return true;
  }
  const Image* p = Find(pen, Image::Pen);
  if (p == nullptr) return false;
  *out = p->brush;
  return true;
}

// One source or pattern pixel as the destination's value.
uint32_t Convert(const Layout& from, uint32_t raw, const Layout& to, bool same, const gdi_objects::DcState& dst,
                 COLORREF sourceBk, bool monoByContext) {
  // Comes first, so a one-bit copy between equal formats keeps its bits whatever the context's
  // colours are.
  if (same) return raw;
  if (!monoByContext) return FromColour(to, ToColour(from, raw));
  // Mono to colour: 0 bits take the destination context's text colour and 1 bits its background
  // colour.
  if (from.bits == 1 && to.bits != 1) return FromColour(to, raw == 0 ? dst.textColour : dst.bkColour);
  // Colour to mono: pixels that match the source's background exactly become 1 and all others 0.
  // There is no nearest match here, unlike in FromColour.
  if (to.bits == 1 && from.bits != 1) return ToColour(from, raw) == sourceBk ? 1u : 0u;
  return FromColour(to, ToColour(from, raw));
}

// One transfer, with extents that may arrive negative to ask for mirroring. DrawFrom takes it by
// value because it normalises and maps the fields in place.
struct Blit {
  int x, y, w, h;      // destination, w and h > 0 after Normalise
  int sx, sy, sw, sh;  // source
  bool flipX = false, flipY = false;
  // A one-bit source takes the context's text and background colours (not
  // an icon's mask, which is black and white).
  bool monoByContext = true;
};

// Turns a negative extent into a positive one over the same pixels: at 10 with extent -5 becomes
// at 6 with extent 5, covering 6 to 10. The flip is toggled, not set, so mirroring both source and
// destination cancels out.
void Normalise(int* at, int* extent, bool* flip) {
  if (*extent < 0) {
    *at += *extent + 1;
    *extent = -*extent;
    *flip = !*flip;
  }
}

// A brush as the destination's pixels take it: its pattern in its own
// format, or one solid value already in the destination's.
struct BrushPixels {
  Layout pattern;  // no data for a solid brush
  // Worked out once per operation, so that Convert need not compare formats for each pixel.
  bool samePattern = false;
  uint32_t solid = 0;
};

// One destination pixel under a brush and the source value s, by the
// three-operand code; the pattern is tiled from the device origin.
void PutBrushed(const Layout& dst, int x, int y, const BrushPixels& brush, const gdi_objects::DcState& state,
                uint8_t code, uint32_t s, uint32_t mask) {
  // The remainders rely on x and y not being negative, which holds because callers clip to the
  // map's bounds, and these start at 0 or later. For a one-bit destination, white pattern pixels
  // become 1.
  const uint32_t p = brush.pattern.data == nullptr
                         ? brush.solid
                         : Convert(brush.pattern, GetRaw(brush.pattern, x % brush.pattern.width, y % brush.pattern.height),
                                   dst, brush.samePattern, state, 0xFFFFFF, true);
  // The mask removes the high bits that Rop3's complements set; without it a 24-bit or table value
  // would carry stray ones.
  PutRaw(dst, x, y, Rop3(code, p, s, GetRaw(dst, x, y)) & mask);
}

// Under the lock; source is null when the operation takes none.
BOOL DrawFrom(HDC dc, Blit b, const Pixels* source, COLORREF sourceBk, DWORD rop) {
  // The three-operand code is the third byte of rop; SRCCOPY, 0x00CC0020, gives 0xCC. The other
  // bytes play no part.
  const auto code = static_cast<uint8_t>(rop >> 16);
  // Checked before anything else, since the sums below are done in int.
  if (!gdi_objects::InRange({b.x, b.y, b.w, b.h, b.sx, b.sy, b.sw, b.sh})) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE_;
  }
  Image* dstImage = nullptr;
  Pixels* dstPixels = Surface(dc, &dstImage);
  if (dstPixels == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE_;
  }
  const Layout dst = Of(*dstPixels);
  const gdi_objects::DcState& state = dstImage->dc;

  // Declared out here because src will point into it for the rest of the function.
  Pixels sourceCopy;
  Layout src;
  if (UsesSource(code)) {
    // Demanded only when the code reads a source, so operations such as PATCOPY work without one.
    // A zero source extent is refused, while a zero destination extent simply draws nothing.
    if (source == nullptr || b.sw == 0 || b.sh == 0) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE_;
    }
    // A blit within one bitmap reads the pixels as they were before it.
    if (source == dstPixels) {
      sourceCopy = *source;
      source = &sourceCopy;
    }
    // The cast only satisfies Of's signature; src is never written through.
    src = Of(*const_cast<Pixels*>(source));
  }
  BrushState brush;
  BrushPixels pixels;
  if (UsesPattern(code)) {
    // Contexts store 0 for the default white brush.
    if (!BrushOf(state.brush == 0 ? kStockBase + WHITE_BRUSH : state.brush, &brush)) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE_;
    }
    // A null brush makes an operation that needs a pattern succeed without touching a pixel.
    if (brush.style == BrushState::Null) return TRUE_;
    // The layout points into the local brush, a copy of the state, which therefore has to stay in
    // scope until the loops end.
    if (brush.style == BrushState::Pattern) pixels.pattern = Of(brush.pattern);
    else pixels.solid = FromColour(dst, brush.colour);
  }
  const bool sameSource = src.data != nullptr && SameFormat(src, dst);
  pixels.samePattern = pixels.pattern.data != nullptr && SameFormat(pixels.pattern, dst);

  // Must come before the mapping and the loops, which count on positive extents.
  Normalise(&b.x, &b.w, &b.flipX);
  Normalise(&b.y, &b.h, &b.flipY);
  Normalise(&b.sx, &b.sw, &b.flipX);
  Normalise(&b.sy, &b.sh, &b.flipY);
  // Into device pixels: a mirrored context mirrors what it copies too,
  // unless it keeps bitmaps the right way round.
  const gdi_objects::DeviceMap map = gdi_objects::MapOf(state, *dstPixels);
  const RECT at = map.Map(RECT{b.x, b.y, b.x + b.w, b.y + b.h});
  // Toggled, so a blit that was already mirrored comes out unmirrored in a mirrored context.
  if (map.mirrored && (state.layout & LAYOUT_BITMAPORIENTATIONPRESERVED) == 0) b.flipX = !b.flipX;
  b.x = at.left;
  b.y = at.top;
  const RECT& bounds = map.bounds;
  const uint32_t mask = ValueMask(dst.bits == 24 ? 24 : dst.bits);
  // Starts at the first visible row but keeps j relative to the whole rectangle, so clipping does
  // not shift or rescale what is drawn. Zero-height blits never enter, so the division by b.h
  // below cannot meet zero.
  for (int j = std::max(0, int(bounds.top) - b.y); j < b.h && b.y + j < bounds.bottom; ++j) {
    const int y = b.y + j;
    int sy = 0;
    if (src.data != nullptr) {
      // Samples at the middle of each destination row: shrinking 4 rows to 2 gives 1 * 4 / 4 = 1
      // and 3 * 4 / 4 = 3. With equal heights k is simply j. The products are 64-bit to avoid
      // overflow.
      const int64_t k = (int64_t(2) * j + 1) * b.sh / (int64_t(2) * b.h);
      sy = b.sy + int(b.flipY ? b.sh - 1 - k : k);
      // Rows outside the source leave the destination as it was instead of being filled.
      if (sy < 0 || sy >= src.height) continue;
    }
    for (int i = std::max(0, int(bounds.left) - b.x); i < b.w && b.x + i < bounds.right; ++i) {
      const int x = b.x + i;
      uint32_t s = 0;
      if (src.data != nullptr) {
        // The same midpoint rule for columns, with flipX counting from the far end of the source.
        const int64_t k = (int64_t(2) * i + 1) * b.sw / (int64_t(2) * b.w);
        const int sx = b.sx + int(b.flipX ? b.sw - 1 - k : k);
        if (sx < 0 || sx >= src.width) continue;
        s = Convert(src, GetRaw(src, sx, sy), dst, sameSource, state, sourceBk, b.monoByContext);
      }
      PutBrushed(dst, x, y, pixels, state, code, s, mask);
    }
  }
  return TRUE_;
}

// The locked entry for the blit calls: it resolves the source context to pixels and leaves the
// rest to DrawFrom. DrawIconEx calls DrawFrom directly because it already holds the lock, which is
// not recursive.
BOOL Draw(HDC dc, Blit b, HDC source, DWORD rop) {
  std::lock_guard<std::mutex> g(Lock());
  Image* srcImage = nullptr;
  // A source that has no surface becomes null here and is an error only if the raster code reads
  // it.
  const Pixels* s = source != 0 ? Surface(source, &srcImage) : nullptr;
  // A window's context is read from its area of the surface.
  if (srcImage != nullptr && srcImage->dc.window) {
    b.sx += int(srcImage->dc.area.left);
    b.sy += int(srcImage->dc.area.top);
  }
  // The source's background colour goes along because Convert needs it to reduce colour to mono;
  // without a source context white stands in.
  return DrawFrom(dc, b, s, srcImage != nullptr ? srcImage->dc.bkColour : 0xFFFFFF, rop);
}

// A caller's DIB as info describes it; false for a layout no call takes.
bool DibLayout(const BITMAPINFO* info, Layout* l, std::vector<RGBQUAD>* colours) {
  // Fills everything but data, which stays null for the caller to set. The colour table is copied
  // into colours and l points into it, so that vector has to live as long as the layout.
  if (info == nullptr) return false;
  const BITMAPINFOHEADER& h = info->bmiHeader;
  const uint16_t bits = h.biBitCount;
  // Only the height may be negative, meaning top-down. Bounding it on both sides keeps its
  // negation and the later size arithmetic within range.
  if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biWidth <= 0 || h.biWidth > kMaxSide || h.biHeight == 0 ||
      h.biHeight > kMaxSide || h.biHeight < -kMaxSide || h.biPlanes != 1)
    return false;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
  if (h.biCompression != BI_RGB && !(h.biCompression == BI_BITFIELDS && (bits == 16 || bits == 32))) return false;
  l->width = h.biWidth;
  l->height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  l->topDown = h.biHeight < 0;
  l->bits = bits;
  l->stride = RowBytes(l->width, bits, 4);
  const auto* after = reinterpret_cast<const uint8_t*>(info) + h.biSize;
  if (bits <= 8) {
    const uint32_t all = 1u << bits;
    // A count of zero, or one beyond what the depth can index, means the full table: at 8 bits 0
    // reads 256 entries and 16 reads 16.
    const uint32_t n = h.biClrUsed != 0 && h.biClrUsed < all ? h.biClrUsed : all;
    const auto* table = reinterpret_cast<const RGBQUAD*>(after);
    colours->assign(table, table + n);
    l->colours = colours->data();
    l->colourCount = colours->size();
  } else if (h.biCompression == BI_BITFIELDS) {
    std::memcpy(l->masks, after, sizeof l->masks);
    // All-zero masks are refused, since Of's fallback to the defaults applies to Pixels and not to
    // a caller's DIB.
    if (l->masks[0] == 0 && l->masks[1] == 0 && l->masks[2] == 0) return false;
  } else {
    DefaultMasks(bits, l->masks);
  }
  return true;
}

// Rows between a bitmap and a caller's DIB; start counts from the bottom
// of a bottom-up DIB and from the top of a top-down one.
int CopyRows(const Layout& from, const Layout& to, UINT start, UINT lines, bool intoBitmap) {
  // The direction decides which side is the caller's; start and the row order follow the DIB,
  // whichever way the pixels travel.
  const Layout& bitmap = intoBitmap ? to : from;
  const Layout& dib = intoBitmap ? from : to;
  if (dib.width != bitmap.width) return 0;
  const auto height = static_cast<UINT>(bitmap.height);
  if (start >= height) return 0;
  // Subtracting first avoids the overflow that start + lines could have.
  lines = std::min(lines, height - start);
  const bool same = SameFormat(from, to);
  for (UINT r = 0; r < lines; ++r) {
    // With a bottom-up DIB, height 10 and start 2, the first row copied is bitmap row 7. It pairs
    // with dibY = dib.height - 1, the first row in the caller's memory.
    const int y = dib.topDown ? int(start + r) : int(height - 1 - (start + r));  // bitmap row from the top
    const int dibY = dib.topDown ? int(r) : int(dib.height - 1 - r);
    // Keeps the copy within the rows that the DIB's layout covers, even when more lines were asked
    // for.
    if (dibY < 0 || dibY >= dib.height) break;
    const int fromY = intoBitmap ? dibY : y, toY = intoBitmap ? y : dibY;
    for (int x = 0; x < bitmap.width; ++x) {
      const uint32_t raw = GetRaw(from, x, fromY);
      PutRaw(to, x, toY, same ? raw : FromColour(to, ToColour(from, raw)));
    }
  }
  return int(lines);
}

// All pixels start at zero. One-bit images get a black and white table; at 4 and 8 bits the table
// stays empty and the caller supplies it. The allocation can throw, which the exported callers
// catch.
Pixels BlankPixels(int width, int height, uint16_t bits, bool topDown) {
  Pixels p;
  p.width = width, p.height = height, p.bits = bits, p.topDown = topDown;
  p.stride = RowBytes(width, bits, 4);
  p.bytes.assign(static_cast<size_t>(p.stride) * height, 0);
  if (bits == 1) p.colours = {RGBQUAD{0, 0, 0, 0}, RGBQUAD{255, 255, 255, 0}};
  DefaultMasks(bits, p.masks);
  return p;
}

// Takes over the pixels by move, so a large bitmap is not copied. Its callers have released the
// lock by the time they get here.
uint32_t NewImage(Image::Kind kind, Pixels&& pixels) {
  Image image{kind, {}, {}, false, 0, 0, {}, {}, nullptr, nullptr};
  image.pixels = std::move(pixels);
  return AddImage(std::move(image));
}

// Looked up in the list, not by range, because the stock font indices are not consecutive.
bool StockFont(uint32_t object) {
  return std::find(std::begin(kStockFonts), std::end(kStockFonts), object) != std::end(kStockFonts);
}

}  // namespace

namespace gdi_objects {

namespace {
// Atomic because the depth is set and read without the table's lock.
std::atomic<int> gDisplayBits{32};
}  // namespace

int DisplayBits() { return gDisplayBits.load(); }

// A 16-bit display has six green bits, 0x07E0, whereas a 16-bit DIB without masks has five.
// CreateCompatibleBitmap uses these masks so that its bitmaps match the display.
void DisplayMasks(DWORD masks[3]) {
  if (DisplayBits() == 16) masks[0] = 0xF800, masks[1] = 0x07E0, masks[2] = 0x001F;
  else DefaultMasks(uint16_t(DisplayBits()), masks);
}

// Finds the pixels a context draws on. Call it under the lock and use both pointers only while it
// is held, since they point to objects of the table. The context is set before the bitmap is
// looked up, so it can be filled in although the result is null.
Pixels* Surface(HDC dc, Image** context) {
  Image* c = Find(dc, Image::Dc);
  if (c == nullptr || (!c->dc.memory && !c->dc.window)) return nullptr;
  if (context != nullptr) *context = c;
  if (c->dc.window) {
    // A target deleted under the context leaves it its own pixel, which
    // nobody sees.
    Image* t = Find(c->dc.target, Image::Bitmap);
    return t != nullptr ? &t->pixels : &c->pixels;
  }
  // Bitmap 0 means the stock bitmap is selected: the context's own one-by-one monochrome pixels.
  if (c->dc.bitmap == 0) return &c->pixels;
  Image* b = Find(c->dc.bitmap, Image::Bitmap);
  return b == nullptr ? nullptr : &b->pixels;
}

// Derives a context's mapping from logical to surface coordinates, and the rectangle it may write.
// It is computed for each operation, so changes to origins, layout or clip take effect at the next
// one.
DeviceMap MapOf(const DcState& state, const Pixels& surface) {
  DeviceMap m;
  const RECT whole{0, 0, surface.width, surface.height};
  if (state.window) {
    m.originX = state.area.left;
    m.originY = state.area.top;
    m.mirrorX = state.area.right;
    // The clip is in surface coordinates, not relative to the area. If it misses the surface the
    // bounds are empty and drawing loops do nothing.
    m.bounds = RECT{std::max(state.clip.left, whole.left), std::max(state.clip.top, whole.top),
                    std::min(state.clip.right, whole.right), std::min(state.clip.bottom, whole.bottom)};
  } else {
    m.mirrorX = surface.width;
    m.bounds = whole;
  }
  // The origins shift logical coordinates; a mirrored context counts its
  // viewport origin from the right edge.
  const LONG shiftX = state.viewportOrg.x - state.windowOrg.x, shiftY = state.viewportOrg.y - state.windowOrg.y;
  m.originX += shiftX;
  m.originY += shiftY;
  // Subtracted, because mirrored x runs leftwards: on a surface 100 wide with a viewport origin of
  // 10, mirrorX is 90 and logical 0 lands on column 89.
  m.mirrorX -= shiftX;
  m.mirrored = (state.layout & LAYOUT_RTL) != 0;
  return m;
}

// Neither locks nor checks the position, so x and y must lie inside the pixels. In a table format
// the nearest entry is stored.
void SetPixelColour(Pixels* pixels, int x, int y, COLORREF colour) {
  const Layout l = Of(*pixels);
  PutRaw(l, x, y, FromColour(l, colour));
}

// Either pointer may be null, for an object that holds no font.
void FreeFont(gdifont::GDI_Context* font, gdifont::GDI_Object* fontObject) {
  // The context goes first: the font layer keeps a selected font.
  if (font != nullptr) gdifont::DeleteDC(font);
  if (fontObject != nullptr) gdifont::DeleteObject(fontObject);
}

}  // namespace gdi_objects

// Affects bitmaps made later; existing ones carry their own depth and masks.
bool GDI_SetDisplayDepth(int bits) {
  if (bits != 16 && bits != 24 && bits != 32) return false;
  gdi_objects::gDisplayBits = bits;
  return true;
}

int GDI_DisplayDepth() { return gdi_objects::DisplayBits(); }

// Decided from the handle's value alone, without the table or the lock. A system brush index
// therefore counts even before it has been given a colour.
bool GDI_IsStockObject(uint32_t object) {
  return (object >= kStockBase && object < kStockBase + kStockBrushes) ||
         (object >= kFirstStockPen && object < kStockPenEnd) || object == kStockBitmap ||
         StockFont(object) || (object >= kSystemBrushBase && object < kSystemBrushBase + kSystemBrushes);
}

// The handle depends on the index only, so setting a new colour also changes what contexts already
// holding the brush paint next: BrushOf reads the colour at the time of use.
HBRUSH GDI_SystemBrush(int index, COLORREF colour) {
  if (index < 0 || index >= kSystemBrushes) return 0;
  SystemBrushColours()[size_t(index)] = colour & 0xFFFFFF;
  return kSystemBrushBase + uint32_t(index);
}

// The target is kept as a handle and looked up at each drawing call, so it may be deleted first.
// Without a target the clip is empty and drawing has no effect.
HDC GDI_CreateWindowDC(HBITMAP target, const RECT& area, const RECT& clip, DWORD layout) {
  try {
    Image image{Image::Dc, {}, {}, false, 0, 0, {}, {}, nullptr, nullptr};
    // The pixel Surface falls back on when the target is gone.
    image.pixels = BlankPixels(1, 1, 1, true);
    image.dc.window = true;
    image.dc.target = target;
    image.dc.area = area;
    image.dc.clip = target != 0 ? clip : RECT{0, 0, 0, 0};
    image.dc.layout = layout & (LAYOUT_RTL | LAYOUT_BITMAPORIENTATIONPRESERVED);
    return AddImage(std::move(image));
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
}

DWORD SetLayout(HDC dc, DWORD layout) {
  std::lock_guard<std::mutex> g(Lock());
  Image* c = FindContext(dc);
  if (c == nullptr) return GDI_ERROR;
  const DWORD before = c->dc.layout;
  // Other layout bits are dropped silently, so GetLayout may return less than was passed in.
  c->dc.layout = layout & (LAYOUT_RTL | LAYOUT_BITMAPORIENTATIONPRESERVED);
  return before;
}

DWORD GetLayout(HDC dc) {
  std::lock_guard<std::mutex> g(Lock());
  const Image* c = FindContext(dc);
  if (c == nullptr) return GDI_ERROR;
  return c->dc.layout;
}

// A stock handle is the base plus the index. An unknown index gives 0, and so does the stock
// bitmap's, which callers only ever receive from SelectObject as the previous bitmap.
HGDIOBJ GetStockObject(int index) {
  if (index >= 0 && index < kStockBrushes) return kStockBase + uint32_t(index);
  if (index >= WHITE_PEN && index <= NULL_PEN) return kStockBase + uint32_t(index);
  return StockFont(kStockBase + uint32_t(index)) ? kStockBase + uint32_t(index) : 0;
}

HDC CreateCompatibleDC(HDC dc) {
  try {
    Image image{Image::Dc, {}, {}, false, 0, 0, {}, {}, nullptr, nullptr};
    {
      std::lock_guard<std::mutex> g(Lock());
      // The handle given is only checked, and nothing is copied from it; 0 is accepted. The inner
      // block ends so that the lock is released before AddImage.
      if (dc != 0 && Find(dc, Image::Dc) == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
      }
    }
    image.dc.memory = true;
    image.pixels = BlankPixels(1, 1, 1, true);
    return AddImage(std::move(image));
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
}

// Takes its format from the bitmap selected into a memory context, or from the display for a
// window's. A fresh memory context holds a one-bit pixel, so a bitmap made from it is monochrome
// until something else is selected.
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height) {
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  Pixels p;
  try {
    std::lock_guard<std::mutex> g(Lock());
    Image* c = FindContext(dc);
    if (c == nullptr) return 0;
    const Pixels* selected = c->dc.memory ? Surface(dc, nullptr) : nullptr;
    p = BlankPixels(width, height, selected == nullptr ? uint16_t(gdi_objects::DisplayBits()) : selected->bits, true);
    // One-bit bitmaps are left out because BlankPixels has already given them black and white.
    if (selected != nullptr && selected->bits > 1 && selected->bits <= 8) p.colours = selected->colours;
    if (selected != nullptr && selected->bits > 8) std::copy(selected->masks, selected->masks + 3, p.masks);
    // Replaces the default masks, which at 16 bits differ from the display's.
    if (selected == nullptr) gdi_objects::DisplayMasks(p.masks);
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  return NewImage(Image::Bitmap, std::move(p));
}

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD) {
  Layout l;
  std::vector<RGBQUAD> colours;
  // Only colour tables holding RGB values and memory owned by the bitmap are supported; a file
  // mapping is refused.
  if (usage != DIB_RGB_COLORS || section != 0 || !DibLayout(info, &l, &colours)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  Pixels p;
  try {
    p = BlankPixels(l.width, l.height, l.bits, l.topDown);
    p.colours = colours;
    std::copy(l.masks, l.masks + 3, p.masks);
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  // The vector's buffer moves with it into the table and stays put there.
  uint8_t* data = p.bytes.data();
  const HBITMAP h = NewImage(Image::Bitmap, std::move(p));
  // On failure the caller's pointer is cleared, so it never sees the address of pixels already
  // freed.
  if (bits != nullptr) *bits = h != 0 ? data : nullptr;
  return h;
}

// Works in two ways: with no buffer it describes the bitmap in the header and returns its height,
// otherwise it copies rows into the layout the header asks for.
int GetDIBits(HDC, HBITMAP bitmap, UINT start, UINT lines, void* bits, BITMAPINFO* info, UINT usage) {
  if (info == nullptr || usage != DIB_RGB_COLORS) return 0;
  std::lock_guard<std::mutex> g(Lock());
  Image* b = Find(bitmap, Image::Bitmap);
  if (b == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  Pixels& p = b->pixels;
  if (bits == nullptr) {
    BITMAPINFOHEADER& h = info->bmiHeader;
    h.biSize = sizeof(BITMAPINFOHEADER);
    h.biWidth = p.width;
    // Positive, so a caller that passes the header back gets its rows bottom-up even if the bitmap
    // is stored top-down.
    h.biHeight = p.height;
    h.biPlanes = 1;
    h.biBitCount = p.bits;
    h.biCompression = BI_RGB;
    h.biSizeImage = RowBytes(p.width, p.bits, 4) * static_cast<uint32_t>(p.height);
    h.biClrUsed = static_cast<DWORD>(p.colours.size());
    return p.height;
  }
  Layout to;
  std::vector<RGBQUAD> unused;
  if (!DibLayout(info, &to, &unused)) return 0;
  const Layout from = Of(p);
  // Another depth at 8 bits or below would need a palette the caller has
  // not given: only the bitmap's own is answered there.
  if (to.bits <= 8 && to.bits != from.bits) return 0;
  if (to.bits <= 8) {
    // Whatever table the caller's header held is set aside for the bitmap's own, so the formats
    // compare equal and indices are copied unchanged. The table is written back after the rows.
    to.colours = from.colours;
    to.colourCount = from.colourCount;
  }
  to.height = std::min(to.height, from.height);
  to.data = static_cast<uint8_t*>(bits);
  const int n = CopyRows(from, to, start, lines, false);
  if (to.bits <= 8)
    for (size_t i = 0; i < p.colours.size(); ++i) info->bmiColors[i] = p.colours[i];
  return n;
}

int SetDIBits(HDC, HBITMAP bitmap, UINT start, UINT lines, const void* bits, const BITMAPINFO* info, UINT usage) {
  Layout from;
  std::vector<RGBQUAD> colours;
  if (bits == nullptr || usage != DIB_RGB_COLORS || !DibLayout(info, &from, &colours)) return 0;
  from.data = const_cast<uint8_t*>(static_cast<const uint8_t*>(bits));
  // The buffer holds no more than the given lines, so the layout is cut to that height and
  // CopyRows reads nothing beyond them.
  from.height = std::min<int>(from.height, static_cast<int>(lines));
  std::lock_guard<std::mutex> g(Lock());
  Image* b = Find(bitmap, Image::Bitmap);
  if (b == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return CopyRows(from, Of(b->pixels), start, lines, true);
}

// Tries the kinds in turn: font, pen, brush, then bitmap. For each, 0 in the context stands for
// the stock default and is turned back into a stock handle in the return value, so the caller can
// later select it again.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  std::lock_guard<std::mutex> g(Lock());
  Image* c = FindContext(dc);
  if (c == nullptr) return 0;
  if (StockFont(object) || Find(object, Image::Font) != nullptr) {
    const HFONT before = c->dc.font == 0 ? kStockBase + SYSTEM_FONT : c->dc.font;
    // Both stock fonts are stored as 0; only fonts from the table keep their handle.
    c->dc.font = StockFont(object) ? 0 : object;
    return before;
  }
  BrushState unused;
  if ((object >= kFirstStockPen && object < kStockPenEnd) || Find(object, Image::Pen) != nullptr) {
    const HGDIOBJ before = c->dc.pen == 0 ? kStockBase + BLACK_PEN : c->dc.pen;
    c->dc.pen = object == kStockBase + BLACK_PEN ? 0 : object;
    return before;
  }
  if (object != kStockBitmap && BrushOf(object, &unused)) {
    const HBRUSH before = c->dc.brush == 0 ? kStockBase + WHITE_BRUSH : c->dc.brush;
    c->dc.brush = object == kStockBase + WHITE_BRUSH ? 0 : object;
    return before;
  }
  Image* b = object == kStockBitmap ? nullptr : Find(object, Image::Bitmap);
  // Bitmaps go into memory contexts only, and into one at a time; selecting one again into the
  // context that holds it is allowed.
  if (!c->dc.memory || (object != kStockBitmap && (b == nullptr || (b->selectedInto != 0 && b->selectedInto != dc)))) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  const HBITMAP before = c->dc.bitmap == 0 ? kStockBitmap : c->dc.bitmap;
  // The old bitmap is released before the new one is marked. The other way round, reselecting the
  // same bitmap would leave it marked as free.
  if (Image* old = Find(c->dc.bitmap, Image::Bitmap)) old->selectedInto = 0;
  c->dc.bitmap = b == nullptr ? 0 : object;
  if (b != nullptr) b->selectedInto = dc;
  return before;
}

HBRUSH CreateSolidBrush(COLORREF colour) {
  Image image{Image::Brush, {}, {}, false, 0, 0, {}, {}, nullptr, nullptr};
  image.brush.colour = colour & 0xFFFFFF;
  return AddImage(std::move(image));
}

HBRUSH CreatePatternBrush(HBITMAP bitmap) {
  Image image{Image::Brush, {}, {}, false, 0, 0, {}, {}, nullptr, nullptr};
  image.brush.style = BrushState::Pattern;
  try {
    std::lock_guard<std::mutex> g(Lock());
    const Image* b = Find(bitmap, Image::Bitmap);
    if (b == nullptr) {
      SetLastError(ERROR_INVALID_HANDLE);
      return 0;
    }
    // A full copy, so the bitmap may be redrawn or deleted afterwards without changing the brush.
    image.brush.pattern = b->pixels;
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  return AddImage(std::move(image));
}

namespace {

// Sets one field of a context's state; the invalid answer for a handle that
// is no context.
template <typename T>
T Exchange(HDC dc, T gdi_objects::DcState::*field, T value, T invalid) {
  std::lock_guard<std::mutex> g(Lock());
  Image* c = FindContext(dc);
  if (c == nullptr) return invalid;
  // Read and replaced under one lock, so the value returned is exactly the one this call
  // displaced.
  const T before = c->dc.*field;
  c->dc.*field = value;
  return before;
}

// One field of a context's state; the invalid answer for a handle that is
// no context.
template <typename T>
T Field(HDC dc, T gdi_objects::DcState::*field, T invalid) {
  std::lock_guard<std::mutex> g(Lock());
  const Image* c = FindContext(dc);
  if (c == nullptr) return invalid;
  return c->dc.*field;
}

}  // namespace

// Stored colours have 24 bits, so the error value cannot be mistaken for a former colour.
COLORREF SetTextColor(HDC dc, COLORREF colour) {
  return Exchange(dc, &gdi_objects::DcState::textColour, colour & 0xFFFFFF, COLORREF{GDI_ERROR});
}
COLORREF SetBkColor(HDC dc, COLORREF colour) {
  return Exchange(dc, &gdi_objects::DcState::bkColour, colour & 0xFFFFFF, COLORREF{GDI_ERROR});
}
int SetBkMode(HDC dc, int mode) {
  // Both modes are nonzero, which leaves 0 free to report a bad mode or handle.
  if (mode != TRANSPARENT && mode != OPAQUE) return 0;
  return Exchange(dc, &gdi_objects::DcState::bkMode, mode, 0);
}

// Source and destination share their extents, so a negative width flips both and the image comes
// out unmirrored and unscaled.
BOOL BitBlt(HDC dc, int x, int y, int width, int height, HDC source, int sx, int sy, DWORD rop) {
  return Draw(dc, Blit{x, y, width, height, sx, sy, width, height}, source, rop);
}

// Mirrors when the signs of the two extents differ, as Normalise toggles the flip for each
// negative one.
BOOL StretchBlt(HDC dc, int x, int y, int width, int height, HDC source, int sx, int sy, int sw, int sh, DWORD rop) {
  return Draw(dc, Blit{x, y, width, height, sx, sy, sw, sh}, source, rop);
}

BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop) {
  if (UsesSource(static_cast<uint8_t>(rop >> 16))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE_;
  }
  // The source rectangle is a filler of one by one: the check above ensures that the code never
  // reads it.
  return Draw(dc, Blit{x, y, width, height, 0, 0, 1, 1}, 0, rop);
}

// Paints by selecting the brush into the context for the length of one PATCOPY and then putting
// the old one back.
int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
  if (rect == nullptr) return 0;
  HBRUSH before;
  {
    std::lock_guard<std::mutex> g(Lock());
    BrushState unused;
    Image* c = Find(dc, Image::Dc);
    if (c == nullptr || !BrushOf(brush, &unused)) {
      SetLastError(ERROR_INVALID_HANDLE);
      return 0;
    }
    // The raw stored value, where 0 is the default brush, so restoring it brings back the exact
    // state.
    before = c->dc.brush;
    c->dc.brush = brush;
  }
  // The lock has been released by now because Draw takes it itself and would deadlock otherwise.
  // An empty or inverted rectangle succeeds without drawing, instead of being mirrored as a
  // negative extent.
  const BOOL ok = rect->right <= rect->left || rect->bottom <= rect->top
                      ? TRUE_
                      : Draw(dc, Blit{rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, 0,
                                      0, 1, 1},
                             0, PATCOPY);
  std::lock_guard<std::mutex> g(Lock());
  // Looked up afresh, since the context may have been deleted while the lock was free.
  if (Image* c = Find(dc, Image::Dc)) c->dc.brush = before;
  return ok;
}

// Draws in two passes under one lock: the mask is ANDed in, keeping the destination where it is
// white and blacking it out elsewhere, then the image is XORed over it. With flags for only one
// pass, the other is skipped.
BOOL DrawIconEx(HDC dc, int x, int y, HICON icon, int width, int height, UINT, HBRUSH, UINT flags) {
  std::lock_guard<std::mutex> g(Lock());
  const Image* i = Find(icon, Image::Icon);
  if (i == nullptr || Surface(dc, nullptr) == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE_;
  }
  // Without an image the mask holds the AND half above the XOR half.
  const int side = i->hasImage ? i->mask.height : i->mask.height / 2;
  if (width == 0) width = i->mask.width;
  if (height == 0) height = side;
  if ((flags & DI_MASK) != 0 && !DrawFrom(dc, Blit{x, y, width, height, 0, 0, i->mask.width, side, false, false, false},
                                          &i->mask, 0xFFFFFF, SRCAND))
    return FALSE_;
  if ((flags & DI_IMAGE) == 0) return TRUE_;
  if (i->hasImage)
    return DrawFrom(dc, Blit{x, y, width, height, 0, 0, i->pixels.width, side, false, false, false}, &i->pixels,
                    0xFFFFFF, SRCINVERT);
  // The source starts at row side, the lower half of the mask, which holds the XOR bits.
  return DrawFrom(dc, Blit{x, y, width, height, 0, side, i->mask.width, side, false, false, false}, &i->mask, 0xFFFFFF,
                  SRCINVERT);
}

HPEN CreatePen(int style, int width, COLORREF colour) {
  if ((style != PS_SOLID && style != PS_NULL) || width < 0 || width > kMaxSide) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  Image image{Image::Pen, {}, {}, false, 0, 0, {}, {}, nullptr, nullptr};
  image.brush.style = style == PS_NULL ? BrushState::Null : BrushState::Solid;
  image.brush.colour = colour & 0xFFFFFF;
  // Width 0 asks for the thinnest line, kept as 1 pixel.
  image.brush.width = std::max(width, 1);
  return AddImage(std::move(image));
}

int SetROP2(HDC dc, int rop2) {
  // Keeps the mode within the 16 codes, which PaintSpans relies on when it subtracts 1 and uses
  // the rest as a four-bit table.
  if (rop2 < int(R2_BLACK) || rop2 > int(R2_WHITE)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return Exchange(dc, &gdi_objects::DcState::rop2, rop2, 0);
}

int GetROP2(HDC dc) { return Field(dc, &gdi_objects::DcState::rop2, 0); }

UINT SetTextAlign(HDC dc, UINT align) {
  // Left alignment is the only one accepted, with or without right-to-left reading.
  if ((align & ~TA_RTLREADING) != TA_LEFT) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return GDI_ERROR;
  }
  return Exchange(dc, &gdi_objects::DcState::textAlign, align, UINT{GDI_ERROR});
}

UINT GetTextAlign(HDC dc) { return Field(dc, &gdi_objects::DcState::textAlign, UINT{GDI_ERROR}); }

namespace {

// The lock is released on return, so this only answers for the moment of the call; callers must
// not keep a pointer on the strength of it.
bool IsContext(HDC dc) {
  std::lock_guard<std::mutex> g(Lock());
  if (Find(dc, Image::Dc) != nullptr) return true;
  SetLastError(ERROR_INVALID_HANDLE);
  return false;
}

BOOL SetOrigin(HDC dc, POINT gdi_objects::DcState::*field, int x, int y, POINT* old) {
  // The pair of INT32_MIN is the answer for a handle that is no context; old is then left
  // untouched.
  const POINT before = Exchange(dc, field, POINT{x, y}, POINT{INT32_MIN, INT32_MIN});
  if (before.x == INT32_MIN && before.y == INT32_MIN) return FALSE_;
  if (old != nullptr) *old = before;
  return TRUE_;
}

BOOL GetOrigin(HDC dc, POINT gdi_objects::DcState::*field, POINT* origin) {
  const POINT at = Field(dc, field, POINT{INT32_MIN, INT32_MIN});
  if (at.x == INT32_MIN && at.y == INT32_MIN) return FALSE_;
  if (origin != nullptr) *origin = at;
  return TRUE_;
}

}  // namespace

// MM_TEXT is the one mode there is, so nothing is stored and the former mode is always MM_TEXT as
// well.
int SetMapMode(HDC dc, int mode) { return IsContext(dc) && mode == MM_TEXT ? MM_TEXT : 0; }

BOOL SetViewportOrgEx(HDC dc, int x, int y, POINT* old) {
  return SetOrigin(dc, &gdi_objects::DcState::viewportOrg, x, y, old);
}
BOOL GetViewportOrgEx(HDC dc, POINT* origin) { return GetOrigin(dc, &gdi_objects::DcState::viewportOrg, origin); }
BOOL SetWindowOrgEx(HDC dc, int x, int y, POINT* old) {
  return SetOrigin(dc, &gdi_objects::DcState::windowOrg, x, y, old);
}
BOOL GetWindowOrgEx(HDC dc, POINT* origin) { return GetOrigin(dc, &gdi_objects::DcState::windowOrg, origin); }

int SelectClipRgn(HDC dc, HRGN region) {
  if (!IsContext(dc)) return RGN_ERROR;
  // Removing the clip region succeeds and changes nothing, as the context keeps none; an actual
  // region is refused.
  if (region != 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return RGN_ERROR;
  }
  return SIMPLEREGION;
}

int SaveDC(HDC dc) {
  try {
    std::lock_guard<std::mutex> g(Lock());
    Image* c = FindContext(dc);
    if (c == nullptr) return 0;
    gdi_objects::DcState copy = c->dc;
    // Saved states carry no stack of their own; otherwise every save would nest copies of all
    // earlier ones.
    copy.saved.clear();
    c->dc.saved.push_back(std::move(copy));
    // The new depth, counted from 1, is the number RestoreDC accepts to come back to this state.
    return int(c->dc.saved.size());
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
}

BOOL RestoreDC(HDC dc, int saved) {
  std::lock_guard<std::mutex> g(Lock());
  Image* c = FindContext(dc);
  if (c == nullptr) return FALSE_;
  const auto depth = static_cast<long>(c->dc.saved.size());
  // Negative numbers count back from the latest save: at depth 3, -1 means 3 and -3 means 1.
  // Positive numbers name the level directly.
  const long target = saved < 0 ? depth + saved + 1 : saved;
  if (saved == 0 || target < 1 || target > depth) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE_;
  }
  // Moved out first, because overwriting c->dc further down would destroy the stack along with the
  // state being restored.
  std::vector<gdi_objects::DcState> stack = std::move(c->dc.saved);
  gdi_objects::DcState state = std::move(stack[size_t(target - 1)]);
  // Drops the restored level and all above it: restoring 2 of 3 leaves only 1.
  stack.resize(size_t(target - 1));
  // The bitmap is the one part of the state that is owned: it is handed
  // back and taken again as SelectObject would.
  if (state.bitmap != c->dc.bitmap) {
    if (Image* old = Find(c->dc.bitmap, Image::Bitmap)) old->selectedInto = 0;
    Image* b = Find(state.bitmap, Image::Bitmap);
    // If the saved bitmap has been deleted or now belongs to another context, the context falls
    // back to the stock bitmap, so a bitmap never ends up in two contexts.
    if (b != nullptr && (b->selectedInto == 0 || b->selectedInto == dc)) b->selectedInto = dc;
    else state.bitmap = 0;
  }
  state.saved = std::move(stack);
  c->dc = std::move(state);
  return TRUE_;
}

namespace gdi_objects {

// Copies out the drawing state under the lock, so the caller can work from out without holding it.
// Defaults stored as 0 are resolved to the stock pen and brush on the way.
bool StateOfContext(HDC dc, PrinterState* out) {
  std::lock_guard<std::mutex> g(Lock());
  const Image* c = Find(dc, Image::Dc);
  BrushState pen, brush;
  if (c == nullptr || !PenOf(c->dc.pen, &pen) ||
      !BrushOf(c->dc.brush == 0 ? kStockBase + WHITE_BRUSH : c->dc.brush, &brush)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  out->penNull = pen.style == BrushState::Null;
  out->penWidth = pen.width;
  out->penColour = pen.colour;
  out->brushNull = brush.style == BrushState::Null;
  out->brushColour = brush.colour;
  out->textColour = c->dc.textColour;
  const Image* f = Find(c->dc.font, Image::Font);
  // The stock font, or one deleted since, is reported as a zeroed description.
  out->font = f != nullptr ? f->logFont : LOGFONTW{};
  out->shiftX = c->dc.viewportOrg.x - c->dc.windowOrg.x;
  out->shiftY = c->dc.viewportOrg.y - c->dc.windowOrg.y;
  return true;
}

// Gives the drawable area in the caller's coordinates, the inverse of the mapping in PaintSpans,
// so that shapes can be cut to it before spans are built.
bool LogicalBounds(HDC dc, RECT* bounds, int* penWidth, bool* penNull, bool* brushNull) {
  std::lock_guard<std::mutex> g(Lock());
  Image* context = nullptr;
  const Pixels* surface = Surface(dc, &context);
  BrushState pen, brush;
  if (surface == nullptr || !PenOf(context->dc.pen, &pen) ||
      !BrushOf(context->dc.brush == 0 ? kStockBase + WHITE_BRUSH : context->dc.brush, &brush)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  const DeviceMap map = MapOf(context->dc, *surface);
  // Mirroring swaps the sides: with mirrorX 100, device columns 20 to 100 become logical 0 to 80.
  const RECT& d = map.bounds;
  *bounds = map.mirrored ? RECT{map.mirrorX - d.right, d.top - map.originY, map.mirrorX - d.left, d.bottom - map.originY}
                         : RECT{d.left - map.originX, d.top - map.originY, d.right - map.originX, d.bottom - map.originY};
  *penWidth = pen.width;
  *penNull = pen.style == BrushState::Null;
  *brushNull = brush.style == BrushState::Null;
  return true;
}

// Paints ready-made runs of pixels given in logical coordinates, the interior with the brush and
// then the outline with the pen, so the outline wins where they overlap.
BOOL PaintSpans(HDC dc, const std::vector<Span>& interior, const std::vector<Span>& outline) {
  std::lock_guard<std::mutex> g(Lock());
  Image* context = nullptr;
  Pixels* surface = Surface(dc, &context);
  BrushState pen, brush;
  if (surface == nullptr || !PenOf(context->dc.pen, &pen) ||
      !BrushOf(context->dc.brush == 0 ? kStockBase + WHITE_BRUSH : context->dc.brush, &brush)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE_;
  }
  const DcState& state = context->dc;
  const Layout dst = Of(*surface);
  const DeviceMap map = MapOf(state, *surface);
  // R2 code c has, at bit (p d), the result for those operand bits: as a
  // three-operand code that ignores the source.
  uint8_t code = 0;
  // In k, p is bit 2 and d is bit 0; the shift moves p to bit 1 to index the four-bit code.
  // R2_COPYPEN is 13, so 12 has its bits set where p is 1, and k = 4 to 7 yield 0xF0, the code of
  // PATCOPY.
  for (int k = 0; k < 8; ++k)
    if ((((state.rop2 - 1) >> (((k >> 1) & 2) | (k & 1))) & 1) != 0) code = uint8_t(code | 1 << k);
  const uint32_t mask = ValueMask(dst.bits == 24 ? 24 : dst.bits);
  const auto paint = [&](const std::vector<Span>& spans, const BrushState& with) {
    if (with.style == BrushState::Null) return;
    BrushPixels pixels;
    // Points into the pen or brush copied above, which outlives the lambda's calls; the pattern is
    // only read.
    if (with.style == BrushState::Pattern) pixels.pattern = Of(const_cast<Pixels&>(with.pattern));
    pixels.samePattern = pixels.pattern.data != nullptr && SameFormat(pixels.pattern, dst);
    pixels.solid = FromColour(dst, with.colour);
    for (const Span& s : spans) {
      const LONG y = map.originY + s.y;
      if (y < map.bounds.top || y >= map.bounds.bottom) continue;
      for (int i = 0; i < s.count; ++i) {
        // Logical x covers the pixel to the left of its mirrored edge, hence the -1: with mirrorX
        // 100, x = 0 is column 99.
        const LONG x = map.mirrored ? map.mirrorX - (s.x + i) - 1 : map.originX + s.x + i;
        if (x < map.bounds.left || x >= map.bounds.right) continue;
        // The source value is 0 because the code built above gives the same result for either
        // source bit.
        PutBrushed(dst, int(x), int(y), pixels, state, code, 0, mask);
      }
    }
  };
  paint(interior, brush);
  paint(outline, pen);
  return TRUE_;
}

}  // namespace gdi_objects
