// Engine surfaces, palettes, colour translations, transforms, devices of
// loaded drivers, engine memory, resources, printer data and job output.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <tuple>

#include "platform/gdi/GdiEngineImpl.h"
#include "platform/lasterror/LastError.h"
#include "platform/resmod/ResModule.h"
#include "platform/spooler/SpoolerJob.h"
#include "platform/store/Printers.h"

namespace {

// Surface identities change whenever a surface is made, as the engine's do.
ULONG NextSurfaceUniq() {
  // Bitmaps and device surfaces draw from this one counter under one lock, so two threads making
  // surfaces cannot get the same number. The increment comes first, so the first surface gets 1.
  static std::mutex lock;
  static ULONG next = 0;
  std::lock_guard<std::mutex> g(lock);
  return ++next;
}

// The XLATEOBJ must stay the first member: callers hold only its address, and XLATEOBJ_iXlate and
// GDI_DeleteXlate cast that address back to the whole record.
struct GdiXlateRec {
  XLATEOBJ pub{};
  std::vector<ULONG> table;
  FLONG masks[3] = {0, 0, 0};  // red, green, blue of a bit-field source
};

// One channel of a bit-field pixel widened to 8 bits: narrower channels
// repeat their bits (so full scale stays full scale), wider ones keep
// their top 8.
ULONG ChannelByte(ULONG pixel, FLONG mask) {
  // Without this return the search for the lowest set bit would find none and shift past the width
  // of the mask.
  if (mask == 0) return 0;
  int shift = 0;
  while (((mask >> shift) & 1u) == 0) ++shift;
  int width = 0;
  while (shift + width < 32 && ((mask >> (shift + width)) & 1u) != 0) ++width;
  // The mask has to be one unbroken run of bits, since width stops at the first gap. With red mask
  // 0xF800, shift is 11 and width 5, so v runs from 0 to 31.
  const ULONG v = (pixel & mask) >> shift;
  if (width >= 8) return (v >> (width - 8)) & 0xFFu;
  ULONG out = 0;
  int have = 0;
  // A 5-bit value of 16 (10000) is appended twice to give 1000010000; have is then 10, and
  // dropping the 2 surplus low bits leaves 10000100, or 132. A value of 31 comes out as 255.
  while (have < 8) {
    out = (out << width) | v;
    have += width;
  }
  return (out >> (have - 8)) & 0xFFu;
}

// As with the translation record, pub has to come first, because XformOf turns the public pointer
// back into the record. Only objects made by GDI_CreateXform may go through that cast.
struct GdiXformRec {
  XFORMOBJ pub{};
  XFORML m{};
};

GdiXformRec* XformOf(XFORMOBJ* x) { return reinterpret_cast<GdiXformRec*>(x); }

// Halves round away from zero: 2.5 becomes 3 and -2.5 becomes -3.
LONG RoundToLong(double v) { return static_cast<LONG>(std::lround(v)); }

}  // namespace

// Zero marks a format with no fixed pixel size here; the surface makers below refuse such a format
// on that result.
ULONG GDI_BitsPerPixel(ULONG format) {
  switch (format) {
    case BMF_1BPP: return 1;
    case BMF_4BPP: return 4;
    case BMF_8BPP: return 8;
    case BMF_16BPP: return 16;
    case BMF_24BPP: return 24;
    case BMF_32BPP: return 32;
    default: return 0;
  }
}

ULONG GDI_FormatMask(ULONG format) {
  const ULONG bits = GDI_BitsPerPixel(format);
  // Shifting a 32-bit one by 32 is undefined, so the full mask is a case of its own. Four bits
  // give 15, and an unknown format gives 0.
  return bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1u;
}

LONG GDI_RowBytes(ULONG format, LONG width) {
  const int64_t bits = int64_t{GDI_BitsPerPixel(format)} * width;
  // Rows are padded to whole 32-bit words: 5 pixels at 24 bits are 120 bits, which round up to 4
  // words, or 16 bytes.
  return static_cast<LONG>(((bits + 31) / 32) * 4);
}

// Here width is the length of a row in bytes, not pixels; 0 asks for the padded length from
// GDI_RowBytes. Bits passed in stay the caller's and must outlive the surface, while null bits
// make the surface allocate its own.
HBITMAP_ENG EngCreateBitmap(SIZEL size, LONG width, ULONG format, FLONG flags, void* bits) {
  const ULONG bpp = GDI_BitsPerPixel(format);
  // Bitmaps beyond 2^31 bytes or with rows narrower than their pixels would
  // let a caller's size reach past the bits.
  if (bpp == 0 || size.cx <= 0 || size.cy <= 0 || size.cx > 0x10000 || size.cy > 0x10000)
    return nullptr;
  const LONG minimum = static_cast<LONG>((int64_t{bpp} * size.cx + 7) / 8);
  LONG row = width == 0 ? GDI_RowBytes(format, size.cx) : width;
  // The minimum is at least 1, so this also turns away a negative row length.
  if (row < minimum) return nullptr;
  const int64_t total = int64_t{row} * size.cy;
  if (total > INT32_MAX) return nullptr;
  auto* s = new GDI_Surface;
  if (bits == nullptr) {
    // The trailing parentheses zero the memory, so a new bitmap starts with every pixel 0. The
    // owned member frees it along with the surface.
    s->owned.reset(new uint8_t[static_cast<size_t>(total)]());
    bits = s->owned.get();
  }
  SURFOBJ& so = s->so;
  so.hsurf = s;
  so.sizlBitmap = size;
  so.cjBits = static_cast<ULONG>(total);
  so.pvBits = bits;
  if ((flags & BMF_TOPDOWN) != 0) {
    so.pvScan0 = bits;
    so.lDelta = row;
  } else {
    // A bottom-up bitmap has its top row last in memory, so pvScan0 points there and lDelta is
    // negative. With 3 rows of 8 bytes, row 0 is at offset 16 and row 2 at 16 - 2 * 8 = 0. Pixel
    // code can then use pvScan0 + lDelta * y for either order.
    so.pvScan0 = static_cast<uint8_t*>(bits) + int64_t{row} * (size.cy - 1);
    so.lDelta = -row;
    so.fjBitmap = 0;
  }
  so.fjBitmap = static_cast<uint16_t>(flags & BMF_TOPDOWN);
  so.iUniq = NextSurfaceUniq();
  so.iBitmapFormat = format;
  so.iType = STYPE_BITMAP;
  return s;
}

// The result points inside a GDI_Surface, so it is released by passing its hsurf to
// EngDeleteSurface, not by deleting the SURFOBJ.
SURFOBJ* GDI_NewBitmap(LONG width, LONG height, ULONG format) {
  HBITMAP_ENG b = EngCreateBitmap(SIZEL{width, height}, 0, format, BMF_TOPDOWN, nullptr);
  return b == nullptr ? nullptr : &b->so;
}

HSURF EngCreateDeviceSurface(DHSURF dhsurf, SIZEL size, ULONG format) {
  if (GDI_BitsPerPixel(format) == 0 || size.cx <= 0 || size.cy <= 0) return nullptr;
  auto* s = new GDI_Surface;
  s->so.dhsurf = dhsurf;
  s->so.hsurf = s;
  s->so.sizlBitmap = size;
  s->so.iBitmapFormat = format;
  // No pixel memory is attached to a device surface, and this type makes EngEraseSurface refuse
  // it.
  s->so.iType = STYPE_DEVICE;
  s->so.iUniq = NextSurfaceUniq();
  return s;
}

BOOL EngAssociateSurface(HSURF surface, HDEV device, FLONG hooks) {
  if (surface == nullptr || device == nullptr) return 0;
  surface->so.hdev = device;
  // The pdev is copied at this moment, so GDI_SetDevicePdev has to run before the association; a
  // later change does not reach the surface.
  surface->so.dhpdev = device->pdev;
  surface->hooks = hooks;
  return 1;
}

BOOL EngDeleteSurface(HSURF surface) {
  if (surface == nullptr) return 0;
  delete surface;
  return 1;
}

// Locking takes no lock and counts nothing. The pointer is good until EngDeleteSurface, whether or
// not it has been unlocked.
SURFOBJ* EngLockSurface(HSURF surface) { return surface == nullptr ? nullptr : &surface->so; }
void EngUnlockSurface(SURFOBJ*) {}

FLONG GDI_SurfaceHooks(const SURFOBJ* surface) {
  return surface == nullptr ? 0 : GDI_SurfaceOf(surface)->hooks;
}

// The result is the raw pixel value in the surface's own format, not a colour. A point outside the
// bitmap gives 0, which cannot be told from a stored 0.
ULONG GDI_GetPixel(const SURFOBJ* so, LONG x, LONG y) {
  if (so == nullptr || so->pvScan0 == nullptr || x < 0 || y < 0 || x >= so->sizlBitmap.cx ||
      y >= so->sizlBitmap.cy)
    return 0;
  const uint8_t* row = static_cast<const uint8_t*>(so->pvScan0) + int64_t{so->lDelta} * y;
  switch (so->iBitmapFormat) {
    // The leftmost pixel is the highest bit of its byte: x = 10 reads byte 1 shifted right by 5.
    // At 4 bits, even x is likewise the high half.
    case BMF_1BPP: return (row[x >> 3] >> (7 - (x & 7))) & 1u;
    case BMF_4BPP: return (x & 1) ? row[x >> 1] & 0xFu : row[x >> 1] >> 4;
    case BMF_8BPP: return row[x];
    case BMF_16BPP: return row[2 * x] | (ULONG{row[2 * x + 1]} << 8);
    case BMF_24BPP:
      return row[3 * x] | (ULONG{row[3 * x + 1]} << 8) | (ULONG{row[3 * x + 2]} << 16);
    case BMF_32BPP: {
      ULONG v;
      std::memcpy(&v, row + 4 * x, 4);
      return v;
    }
    default: return 0;
  }
}

void GDI_SetPixel(SURFOBJ* so, LONG x, LONG y, ULONG v) {
  if (so == nullptr || so->pvScan0 == nullptr || x < 0 || y < 0 || x >= so->sizlBitmap.cx ||
      y >= so->sizlBitmap.cy)
    return;
  uint8_t* row = static_cast<uint8_t*>(so->pvScan0) + int64_t{so->lDelta} * y;
  switch (so->iBitmapFormat) {
    case BMF_1BPP: {
      const uint8_t bit = static_cast<uint8_t>(0x80u >> (x & 7));
      // Only the lowest bit of v counts here, and the other seven pixels in the byte are kept.
      row[x >> 3] = static_cast<uint8_t>((v & 1) ? row[x >> 3] | bit : row[x >> 3] & ~bit);
      break;
    }
    case BMF_4BPP:
      row[x >> 1] = static_cast<uint8_t>((x & 1) ? (row[x >> 1] & 0xF0) | (v & 0xF)
                                                 : (row[x >> 1] & 0x0F) | ((v & 0xF) << 4));
      break;
    case BMF_8BPP: row[x] = static_cast<uint8_t>(v); break;
    case BMF_16BPP:
      row[2 * x] = static_cast<uint8_t>(v);
      row[2 * x + 1] = static_cast<uint8_t>(v >> 8);
      break;
    case BMF_24BPP:
      row[3 * x] = static_cast<uint8_t>(v);
      row[3 * x + 1] = static_cast<uint8_t>(v >> 8);
      row[3 * x + 2] = static_cast<uint8_t>(v >> 16);
      break;
    case BMF_32BPP: std::memcpy(row + 4 * x, &v, 4); break;
    default: break;
  }
}

BOOL EngEraseSurface(SURFOBJ* so, RECTL* rect, ULONG colour) {
  if (so == nullptr || rect == nullptr || so->iType != STYPE_BITMAP || so->pvScan0 == nullptr)
    return 0;
  // The rectangle is clipped to the bitmap, right and bottom edges excluded. One that ends up
  // empty paints nothing and still succeeds.
  const LONG l = std::max<LONG>(rect->left, 0), t = std::max<LONG>(rect->top, 0);
  const LONG r = std::min<LONG>(rect->right, so->sizlBitmap.cx);
  const LONG b = std::min<LONG>(rect->bottom, so->sizlBitmap.cy);
  for (LONG y = t; y < b; ++y)
    for (LONG x = l; x < r; ++x) GDI_SetPixel(so, x, y, colour);
  return 1;
}

// ---- palettes and translations ----------------------------------------------

HPALETTE_ENG EngCreatePalette(ULONG mode, ULONG colours, ULONG* table, FLONG red, FLONG green,
                              FLONG blue) {
  if (mode != PAL_INDEXED && mode != PAL_BITFIELDS && mode != PAL_RGB && mode != PAL_BGR)
    return nullptr;
  if (mode == PAL_INDEXED && (colours == 0 || colours > 65536 || table == nullptr)) return nullptr;
  auto* p = new GDI_Palette;
  p->mode = mode;
  // The table is copied and need not outlive the call. The other modes ignore it and describe
  // colours by the masks alone.
  if (mode == PAL_INDEXED) p->colours.assign(table, table + colours);
  p->masks[0] = red;
  p->masks[1] = green;
  p->masks[2] = blue;
  return p;
}

BOOL EngDeletePalette(HPALETTE_ENG palette) {
  if (palette == nullptr) return 0;
  delete palette;
  return 1;
}

ULONG GDI_PaletteMode(HPALETTE_ENG palette) { return palette == nullptr ? 0 : palette->mode; }

ULONG XLATEOBJ_iXlate(XLATEOBJ* xlate, ULONG colour) {
  if (xlate == nullptr || (xlate->flXlate & XO_TRIVIAL) != 0) return colour;
  if ((xlate->flXlate & XO_TABLE) != 0 && xlate->pulXlate != nullptr)
    return colour < xlate->cEntries ? xlate->pulXlate[colour] : 0;
  if (xlate->iSrcType == PAL_BITFIELDS) {
    // The masks lie outside the public part, so a PAL_BITFIELDS object must come from
    // GDI_CreateBitfieldXlate. The result has red in bits 16 to 23: with masks 0xF800, 0x07E0 and
    // 0x001F, pixel 0xF800 becomes 0xFF0000.
    const FLONG* m = reinterpret_cast<const GdiXlateRec*>(xlate)->masks;
    return ChannelByte(colour, m[0]) << 16 | ChannelByte(colour, m[1]) << 8 | ChannelByte(colour, m[2]);
  }
  return colour;
}

XLATEOBJ* GDI_CreateXlate(const ULONG* table, ULONG entries) {
  auto* x = new GdiXlateRec;
  if (table == nullptr || entries == 0) {
    x->pub.flXlate = XO_TRIVIAL;
  } else {
    x->table.assign(table, table + entries);
    x->pub.flXlate = XO_TABLE;
    x->pub.cEntries = entries;
    // The pointer goes to the record's own copy, so it is set after the assignment, and the table
    // must not be resized afterwards.
    x->pub.pulXlate = x->table.data();
  }
  x->pub.iSrcType = PAL_INDEXED;
  x->pub.iDstType = PAL_BGR;
  return &x->pub;
}

XLATEOBJ* GDI_CreateBitfieldXlate(FLONG red, FLONG green, FLONG blue) {
  auto* x = new GdiXlateRec;
  // No XO_ flag is set here; either one would make XLATEOBJ_iXlate return before it reaches the
  // masks.
  x->pub.iSrcType = PAL_BITFIELDS;
  x->pub.iDstType = PAL_BGR;
  x->masks[0] = red;
  x->masks[1] = green;
  x->masks[2] = blue;
  return &x->pub;
}

void GDI_DeleteXlate(XLATEOBJ* xlate) { delete reinterpret_cast<GdiXlateRec*>(xlate); }

// ---- transforms -------------------------------------------------------------

XFORMOBJ* GDI_CreateXform(const XFORML& matrix) {
  auto* x = new GdiXformRec;
  x->m = matrix;
  return &x->pub;
}

void GDI_DeleteXform(XFORMOBJ* xform) { delete XformOf(xform); }

ULONG XFORMOBJ_iGetXform(XFORMOBJ* xform, XFORML* out) {
  if (xform == nullptr) return 0xFFFFFFFFu;
  const XFORML& m = XformOf(xform)->m;
  if (out != nullptr) *out = m;
  // The tests run from the most general kind to the least, so a matrix that both scales and shifts
  // reports GX_SCALE, and GX_OFFSET means a pure shift.
  if (m.eM12 != 0.0f || m.eM21 != 0.0f) return GX_GENERAL;
  if (m.eM11 != 1.0f || m.eM22 != 1.0f) return GX_SCALE;
  if (m.eDx != 0.0f || m.eDy != 0.0f) return GX_OFFSET;
  return GX_IDENTITY;
}

BOOL XFORMOBJ_bApplyXform(XFORMOBJ* xform, ULONG mode, ULONG count, void* in, void* out) {
  if (xform == nullptr || in == nullptr || out == nullptr) return 0;
  const XFORML& m = XformOf(xform)->m;
  double a = m.eM11, b = m.eM12, c = m.eM21, d = m.eM22, tx = m.eDx, ty = m.eDy;
  const bool inverse = mode == XF_INV_LTOL || mode == XF_INV_FXTOL;
  if (inverse) {
    const double det = a * d - b * c;
    // A matrix that flattens the plane has no inverse; the call fails before any point is written.
    if (det == 0.0) return 0;
    const double ia = d / det, ib = -b / det, ic = -c / det, id = a / det;
    // The inverse offset is the old offset sent through the inverse matrix and negated. For a
    // scale of 2 and an x offset of 10, ia is 0.5 and itx is -5, so 30 maps back to 15 - 5 = 10.
    const double itx = -(tx * ia + ty * ic), ity = -(tx * ib + ty * id);
    a = ia; b = ib; c = ic; d = id; tx = itx; ty = ity;
  }
  for (ULONG i = 0; i < count; ++i) {
    double x, y;
    if (mode == XF_INV_FXTOL) {
      const POINTFIX p = static_cast<POINTFIX*>(in)[i];
      // Fixed-point coordinates carry 4 fraction bits, so 24 stands for 1.5.
      x = p.x / 16.0;
      y = p.y / 16.0;
    } else {
      const POINTL p = static_cast<POINTL*>(in)[i];
      x = p.x;
      y = p.y;
    }
    // Row vectors: (x, y) times the matrix plus the offset.
    const double u = x * a + y * c + tx, v = x * b + y * d + ty;
    switch (mode) {
      case XF_LTOL:
      case XF_INV_LTOL:
      case XF_INV_FXTOL: static_cast<POINTL*>(out)[i] = POINTL{RoundToLong(u), RoundToLong(v)}; break;
      case XF_LTOFX:
        // Scaling by 16 comes before rounding to keep the sixteenths: 1.53 gives 24.48 and is
        // stored as 24.
        static_cast<POINTFIX*>(out)[i] = POINTFIX{RoundToLong(u * 16.0), RoundToLong(v * 16.0)};
        break;
      // An unknown mode is noticed only at the first point, so with a count of 0 it still returns
      // 1.
      default: return 0;
    }
  }
  return 1;
}

// ---- devices ------------------------------------------------------------------

HDEV GDI_CreateDevice(const DRVENABLEDATA* driver) {
  if (driver == nullptr || (driver->c != 0 && driver->pdrvfn == nullptr)) return nullptr;
  auto* d = new GDI_Device;
  d->table.assign(driver->pdrvfn, driver->pdrvfn + driver->c);
  return d;
}

void GDI_SetDevicePdev(HDEV device, DHPDEV pdev) {
  if (device != nullptr) device->pdev = pdev;
}

// Associated surfaces keep this pointer in so.hdev, so nothing may reach the device through them
// afterwards.
void GDI_DeleteDevice(HDEV device) { delete device; }

void (*GDI_DriverFunction(HDEV device, ULONG index))() {
  if (device == nullptr) return nullptr;
  // The first entry with the index wins. Callers must check for null and cast the result to the
  // function's real signature before calling it.
  for (const DRVFN& f : device->table)
    if (f.iFunc == index) return f.pfn;
  return nullptr;
}

// ---- memory, resources, printer data, output ----------------------------------

void* EngAllocMem(ULONG flags, ULONG bytes, ULONG) {
  // The size goes in front so that EngFreeMem needs nothing else; 16 bytes
  // keep the block aligned for any record.
  auto* block = static_cast<uint8_t*>(std::malloc(size_t{bytes} + 16));
  if (block == nullptr) return nullptr;
  std::memcpy(block, &bytes, sizeof bytes);
  if ((flags & FL_ZERO_MEMORY) != 0) std::memset(block + 16, 0, bytes);
  // The caller gets an address 16 bytes into the allocation, so only EngFreeMem, which steps back
  // by the same 16, may release it.
  return block + 16;
}

void EngFreeMem(void* block) {
  if (block != nullptr) std::free(static_cast<uint8_t*>(block) - 16);
}

namespace {
struct GdiResourceTable {
  std::mutex lock;
  std::map<std::tuple<const void*, int, int>, std::vector<uint8_t>> items;
};
GdiResourceTable& Resources() {
  // The table is built on first use, so resources can be registered even while other static
  // objects are still being constructed.
  static GdiResourceTable t;
  return t;
}
}  // namespace

bool GDI_RegisterResource(const void* module, int name, int type, const void* data, ULONG size) {
  if (data == nullptr && size != 0) return false;
  GdiResourceTable& t = Resources();
  std::lock_guard<std::mutex> g(t.lock);
  const auto* bytes = static_cast<const uint8_t*>(data);
  // Registering the same key again replaces the bytes, so pointers EngFindResource gave out for
  // that key must no longer be used.
  t.items[std::make_tuple(module, name, type)] = std::vector<uint8_t>(bytes, bytes + size);
  return true;
}

void GDI_ForgetResource(const void* module, int name, int type) {
  GdiResourceTable& t = Resources();
  std::lock_guard<std::mutex> g(t.lock);
  t.items.erase(std::make_tuple(module, name, type));
}

void* EngFindResource(const void* module, int name, int type, ULONG* size) {
  GdiResourceTable& t = Resources();
  std::lock_guard<std::mutex> g(t.lock);
  auto it = t.items.find(std::make_tuple(module, name, type));
  // Registered resources are looked up first and hide those of the module under the same name and
  // type, even when registered with size 0.
  if (it == t.items.end()) {
    // The driver's resources are the typed data of its resource module.
    if (name < 0 || type < 0) {
      if (size != nullptr) *size = 0;
      return nullptr;
    }
    return const_cast<void*>(RSM_FindData(static_cast<const RSM_Module*>(module), static_cast<UINT>(type),
                                          static_cast<UINT>(name), size));
  }
  if (size != nullptr) *size = static_cast<ULONG>(it->second.size());
  // The caller gets the table's own bytes, not a copy. They stay put while other keys come and go,
  // until this key is registered again or forgotten.
  return it->second.data();
}

DWORD EngGetPrinterData(HANDLE printer, const char16_t* name, DWORD* type, BYTE* data, DWORD size,
                        DWORD* needed) {
  return GetPrinterDataW(printer, name, type, data, size, needed);
}

BOOL EngWritePrinter(HANDLE printer, const void* data, DWORD bytes, DWORD* written) {
  return SPL_WriteJob(printer, data, bytes, written);
}
