// The picture controls: bitmap tables, the DIB check, palettes, keyed and
// opaque drawing over the three backgrounds, captured backgrounds, the
// kind-14 handler with its subclass procedures, the fixed controls and the
// state icons.
#include "ui/pages/PIC_Bitmaps.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/comctl/PropSheet.h"
#include "platform/globalmem/GlobalMem.h"
#include "platform/window/Dialog.h"
#include "platform/window/Paint.h"
#include "settings/ddd/DDD_Access.h"
#include "settings/lib/SYS_Lib.h"
#include "settings/sys/SYS_Text.h"
#include "settings/sys/SYS_Util.h"
#include "settings/value/DMA_Wrap.h"
#include "ui/CTL_Engine.h"
#include "ui/TAB_Pages.h"
#include "ui/UTL_Display.h"
#include "ui/pages/PIC_Layers.h"
#include "ui/TIP_Illustration.h"

namespace {

// The one header size PIC_CheckDib accepts, so in every checked DIB the masks or colours start at
// byte 40.
constexpr uint32_t kHeaderSize = 40;
// White, whatever the name says: the value a key pixel has in the mask once inverted magenta
// (00FF00) has been XORed with magenta (FF00FF).
constexpr DWORD kKeyGreen = 0x00FFFFFF;

// A memory context holding a bitmap, given back in order on every exit.
struct MemoryBitmap {
  HDC dc = 0;
  HBITMAP bitmap = 0;
  HGDIOBJ old = 0;
  // A null like gives a context compatible with the screen. GDI lets a bitmap be selected into one
  // context at a time, so a bitmap in use elsewhere leaves old at 0 and ok() false.
  MemoryBitmap(HDC like, HBITMAP b, bool own) : bitmap(b), own_(own) {
    dc = CreateCompatibleDC(like);
    if (dc != 0 && bitmap != 0) old = SelectObject(dc, bitmap);
  }
  // The old bitmap goes back first, because GDI does not delete a bitmap that is still selected.
  // With own false the bitmap outlives the object and stays the caller's.
  ~MemoryBitmap() {
    if (dc != 0) {
      if (old != 0) SelectObject(dc, old);
      DeleteDC(dc);
    }
    if (own_ && bitmap != 0) DeleteObject(bitmap);
  }
  bool ok() const { return dc != 0 && bitmap != 0 && old != 0; }
  // A copy would restore and delete the same context and bitmap a second time.
  MemoryBitmap(const MemoryBitmap&) = delete;
  MemoryBitmap& operator=(const MemoryBitmap&) = delete;

 private:
  bool own_;
};

// On failure the two outputs keep their values, so callers test the result before using them.
bool SizeOf(HBITMAP bitmap, int* width, int* height) {
  BITMAP b{};
  if (GetObjectW(bitmap, sizeof b, &b) != static_cast<int>(sizeof b)) return false;
  *width = b.bmWidth;
  *height = b.bmHeight;
  return true;
}

// The header, masks and colours of a checked DIB in an aligned block the
// drawing calls take as a BITMAPINFO (resource records need not be
// aligned).
std::vector<uint32_t> InfoCopy(const PICDIB& dib) {
  // Rounds up to whole words and adds one, so that even a picture without colours fills a
  // BITMAPINFO with its single colour entry: offset 40 gives 10 + 1 words, 44 bytes. A full
  // 256-colour table gives offset 1064 and 267 words.
  std::vector<uint32_t> copy((dib.pixelOffset + 3) / 4 + 1, 0);
  // PIC_CheckDib sets pixels to the start of the block plus pixelOffset, so the subtraction leads
  // back to the header.
  std::memcpy(copy.data(), dib.pixels - dib.pixelOffset, dib.pixelOffset);
  return copy;
}
// The pointer is good only while the vector lives, so callers keep the vector in a named variable
// across the drawing call.
const BITMAPINFO* AsInfo(const std::vector<uint32_t>& copy) { return reinterpret_cast<const BITMAPINFO*>(copy.data()); }

// Chooses pictures whose colours go through a logical palette: 256 stated colours, or 8 bits with
// the count left at 0. An 8-bit picture that states 16 colours takes the other route.
bool PaletteRoute(const BITMAPINFOHEADER& h) { return h.biClrUsed == 256 || (h.biClrUsed == 0 && h.biBitCount == 8); }

UISESSION* SessionOfControl(HWND control) { return CTX_SessionFromDlg(GetParent(control)); }

// Hands a message to the window procedure that PIC_SubclassCtl saved. Without a session or a saved
// procedure the default one answers, so a message arriving that late is still handled.
LRESULT Previous(HWND control, UINT message, WPARAM wParam, LPARAM lParam) {
  const UISESSION* session = SessionOfControl(control);
  const WNDPROC previous = session != nullptr ? session->pictureProcs[0] : nullptr;
  return CallWindowProcW(previous != nullptr ? previous : DefWindowProcW, control, message, wParam, lParam);
}

bool IsOneOf(int32_t id, std::initializer_list<int32_t> ids) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

}  // namespace

// Reads a setting from the devmode and printer settings of the dialog. A string or font type gives
// its address in text and 0 in number, any other type its number. text and type may be null,
// number may not; on false nothing has been written.
bool PIC_WorkingValue(HWND dialog, DDMID id, uint32_t* number, const char16_t** text, uint16_t* type) {
  DRV_DEVMODE* devmode = nullptr;
  DRV_PRINTER_SETTINGS* settings = nullptr;
  if (CTX_DevmodesFromDlg(dialog, &devmode, &settings) == 0) return false;
  // Eight aligned bytes, enough for a number or for the address that the text types deliver.
  alignas(8) uint8_t raw[8] = {};
  uint16_t t = 0;
  uint32_t size = 0;
  if (dma_GetValueEx(id, devmode, settings, &t, &size, raw) != DMA_OK) return false;
  if (type != nullptr) *type = t;
  if (t == DMA_TYPE_STRING || t == DMA_TYPE_LOGFONT) {
    const char16_t* address = nullptr;
    std::memcpy(&address, raw, sizeof address);
    if (text != nullptr) *text = address;
    *number = 0;
  } else {
    *number = ddd_VariantToUInt(t, raw);
  }
  return true;
}

// ---- bitmap table ----------------------------------------------------------------

BITMAPENTRY* PIC_NewBitmapTable(uint32_t entries) {
  // GPTR zeroes the block, and a null bitmap ends a table, so a new table is already a valid empty
  // one.
  return static_cast<BITMAPENTRY*>(GlobalAlloc(GPTR, sizeof(BITMAPENTRY) * entries));
}

// Puts a bitmap behind those in the table, making the table if there is none and enlarging it when
// full. After kPicOk the table owns the bitmap; after any other code it is still the caller's, and
// the table, if any, is still valid.
int PIC_AppendLayer(BITMAPENTRY** table, HBITMAP bitmap, int32_t x, int32_t y) {
  if (table == nullptr || bitmap == 0) return kPicNoArgument;
  if (*table == nullptr && (*table = PIC_NewBitmapTable(kPicFirstEntries)) == nullptr) return kPicNoMemory;
  // The capacity is not stored anywhere; it comes from the block size. With room for 4 entries and
  // 2 used, the new bitmap goes to index 2 and the end mark to 3; with 3 used the table grows
  // first.
  const size_t capacity = GlobalSize(*table) / sizeof(BITMAPENTRY);
  size_t used = 0;
  while (used < capacity && (*table)[used].bitmap != 0) ++used;
  // The end mark needs its own entry.
  if (used + 1 >= capacity) {
    BITMAPENTRY* grown = PIC_NewBitmapTable(static_cast<uint32_t>(capacity + kPicGrowEntries));
    if (grown == nullptr) return kPicNoMemory;
    // The handles move to the new block, so the old one is freed without deleting its bitmaps.
    std::copy(*table, *table + used, grown);
    GlobalFree(*table);
    *table = grown;
  }
  (*table)[used] = BITMAPENTRY{bitmap, x, y};
  (*table)[used + 1] = BITMAPENTRY{0, 0, 0};
  return kPicOk;
}

// Takes the bitmap over in either case: it ends up in the table, or is deleted when there is no
// memory. The caller must not delete it afterwards.
int PIC_SingleBitmapTable(HBITMAP bitmap, void** table) {
  BITMAPENTRY* made = PIC_NewBitmapTable(kPicSingleEntries);
  if (made == nullptr) {
    DeleteObject(bitmap);
    return kPicNoMemory;
  }
  made[0].bitmap = bitmap;
  *table = made;
  return kPicOk;
}

// Deletes the bitmaps up to the first null one, then the block. None of them may still be selected
// into a context. A null table is allowed and gives 1, which lets callers clean up without a test.
int PIC_FreeBitmapTable(BITMAPENTRY* table) {
  if (table == nullptr) return 1;
  for (BITMAPENTRY* e = table; e->bitmap != 0; ++e) DeleteObject(e->bitmap);
  GlobalFree(table);
  return 0;
}

// ---- the DIB check ---------------------------------------------------------------

bool PIC_CheckDib(const void* dib, size_t size, PICDIB* out) {
  // The checks go from header to colours to pixels, each relying on the one before, and out is
  // written only when all have passed. Its pixels pointer refers into the caller's block, which
  // must stay in place while out is used.
  if (dib == nullptr || out == nullptr || size < kHeaderSize) return false;
  PICDIB d{};
  std::memcpy(&d.header, dib, sizeof d.header);
  const BITMAPINFOHEADER& h = d.header;
  const uint16_t bits = h.biBitCount;
  // A negative height means rows stored from the top and is allowed. INT32_MIN is not, as its 2^31
  // rows would not fit the int that the drawing calls take.
  if (h.biSize != kHeaderSize || h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == INT32_MIN) return false;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
  const bool fields = h.biCompression == BI_BITFIELDS;
  if (h.biCompression != BI_RGB && !(fields && (bits == 16 || bits == 32))) return false;
  // A palette picture can't have more colours than its pixels can name: 2, 16 or 256 for 1, 4 and
  // 8 bits. At 16 bits and above the count is limited only by the size test further down.
  if (bits <= 8 && h.biClrUsed > (1u << bits)) return false;
  // A count of 0 means the full table at up to 8 bits (16 colours at 4 bits) and no table above
  // that.
  d.colours = h.biClrUsed != 0 ? h.biClrUsed : (bits <= 8 ? 1u << bits : 0);
  // The masks of a bit-field image lie between the header and the colours.
  const uint64_t offset = uint64_t{kHeaderSize} + (fields ? 12 : 0) + uint64_t{4} * d.colours;
  // A row wider than the stride field (a 32-bit picture 2^30 wide) would
  // wrap to a few bytes and let a block through that holds none of its rows.
  const uint64_t stride = (uint64_t(h.biWidth) * bits + 31) / 32 * 4;
  // Rows are padded to 4 bytes: 10 pixels at 24 bits are 240 bits, (240 + 31) / 32 = 8 words, so
  // 32 bytes rather than 30.
  if (stride > UINT32_MAX) return false;
  d.stride = static_cast<uint32_t>(stride);
  d.rows = static_cast<size_t>(h.biHeight < 0 ? -int64_t(h.biHeight) : h.biHeight);
  // The first test keeps size - offset from wrapping below zero. The product can't overflow 64
  // bits, since the stride is below 2^32 and the rows are below 2^31.
  if (offset > size || stride * d.rows > size - offset) return false;
  d.pixelOffset = static_cast<size_t>(offset);
  d.pixels = static_cast<const uint8_t*>(dib) + d.pixelOffset;
  // The masks are read only now, when the size test has shown that their 12 bytes lie inside the
  // block. Three zero masks would describe no colour at all.
  if (fields) {
    DWORD masks[3];
    std::memcpy(masks, static_cast<const uint8_t*>(dib) + kHeaderSize, sizeof masks);
    if (masks[0] == 0 && masks[1] == 0 && masks[2] == 0) return false;
  }
  *out = d;
  return true;
}

// Makes a logical palette, which the caller deletes. 0 is returned for a picture without colours
// or with more than 256.
HPALETTE PIC_PaletteFromDib(const PICDIB& dib) {
  if (dib.colours == 0 || dib.colours > 256) return 0;
  std::vector<uint8_t> block(sizeof(LOGPALETTE) + sizeof(PALETTEENTRY) * dib.colours, 0);
  auto* palette = reinterpret_cast<LOGPALETTE*>(block.data());
  palette->palVersion = 0x300;
  palette->palNumEntries = static_cast<uint16_t>(dib.colours);
  // The colour table ends where the pixels begin, so counting back from the pixels finds it. DIB
  // colours are stored blue, green, red and palette entries red, green, blue, hence the swapped
  // indexes below.
  const uint8_t* table = dib.pixels - 4 * size_t{dib.colours};
  for (uint32_t i = 0; i < dib.colours; ++i)
    palette->palPalEntry[i] = PALETTEENTRY{table[4 * i + 2], table[4 * i + 1], table[4 * i], 0};
  return CreatePalette(palette);
}

// ---- making bitmaps --------------------------------------------------------------

HBITMAP PIC_DibToDeviceBitmap(HWND window, HPALETTE palette, const PICDIB& dib) {
  // Converts the pixels into a bitmap of the screen's format, with the palette selected while GDI
  // matches the colours. The palette stays the caller's, as does the returned bitmap.
  const HDC screen = GetDC(window);
  if (screen == 0) return 0;
  const HDC dc = CreateCompatibleDC(screen);
  HBITMAP bitmap = 0;
  if (dc != 0) {
    if (palette != 0) {
      SelectPalette(dc, palette, 0);
      RealizePalette(dc);
    }
    // Made for the screen and not for dc: a new memory context holds a one-pixel monochrome
    // bitmap, and a bitmap compatible with it would be monochrome too. It is not selected into dc,
    // because SetDIBits requires it to be free.
    bitmap = CreateCompatibleBitmap(screen, dib.header.biWidth, static_cast<int>(dib.rows));
    const std::vector<uint32_t> info = InfoCopy(dib);
    if (bitmap != 0 &&
        SetDIBits(dc, bitmap, 0, static_cast<UINT>(dib.rows), dib.pixels, AsInfo(info), DIB_RGB_COLORS) == 0) {
      DeleteObject(bitmap);
      bitmap = 0;
    }
    DeleteDC(dc);
  }
  ReleaseDC(window, screen);
  return bitmap;
}

// Loads a bitmap resource by one of two routes. A palette picture is converted through a logical
// palette; another is left to LoadBitmapW. A palette passed in is used as it is, a null one is
// made when needed, and the caller deletes it even when the call fails after making it.
int PIC_LoadResBitmap(const RSM_Module* instance, HWND window, int32_t bitmapId, HPALETTE* palette, HBITMAP* out) {
  if (out == nullptr || palette == nullptr) return kPicNoArgument;
  *out = 0;
  const HRSRC found = FindResourceW(instance, RSM_IntResource(static_cast<uintptr_t>(bitmapId)), RT_BITMAP());
  if (found == nullptr) return kPicMissing;
  const HGLOBAL loaded = LoadResource(instance, found);
  const void* bytes = LockResource(loaded);
  PICDIB dib{};
  // Stands when the resource does not pass PIC_CheckDib.
  int code = kPicFailed;
  if (PIC_CheckDib(bytes, SizeofResource(instance, found), &dib)) {
    if (PaletteRoute(dib.header)) {
      if (*palette == 0) *palette = PIC_PaletteFromDib(dib);
      code = *palette == 0 ? kPicNoMemory : kPicOk;
      if (code == kPicOk) *out = PIC_DibToDeviceBitmap(window, *palette, dib);
    } else {
      code = kPicOk;
      *out = LoadBitmapW(instance, RSM_IntResource(static_cast<uintptr_t>(bitmapId)));
    }
    // Either route can come back without a bitmap, so kPicOk always means that out holds one.
    if (code == kPicOk && *out == 0) code = kPicFailed;
  }
  FreeResource(loaded);
  return code;
}

int PIC_BitmapFromDib(HWND window, HDC dc, const void* dib, HPALETTE* palette, HBITMAP* out) {
  if (window == 0 || dc == 0 || dib == nullptr || palette == nullptr || out == nullptr) return kPicFailed;
  *out = 0;
  PICDIB checked{};
  // The size is asked from the memory block itself, so dib must be the start of a global block and
  // not a pointer into one.
  if (!PIC_CheckDib(dib, GlobalSize(dib), &checked)) return kPicFailed;
  if (PaletteRoute(checked.header)) {
    if (*palette == 0 && (*palette = PIC_PaletteFromDib(checked)) == 0) return kPicNoMemory;
    *out = PIC_DibToDeviceBitmap(window, *palette, checked);
  } else {
    const std::vector<uint32_t> info = InfoCopy(checked);
    const HDC screen = GetDC(0);
    *out = CreateDIBitmap(screen, &AsInfo(info)->bmiHeader, CBM_INIT, checked.pixels, AsInfo(info), DIB_RGB_COLORS);
    ReleaseDC(0, screen);
  }
  return *out != 0 ? kPicOk : kPicFailed;
}

// Returns a new bitmap with left and right exchanged, or 0. The source is left unchanged, the
// caller owns both, and the source must not be selected into a context during the call.
HBITMAP PIC_MirrorBitmap(HBITMAP bitmap) {
  int width = 0, height = 0;
  if (!SizeOf(bitmap, &width, &height)) return 0;
  const HDC screen = GetDC(0);
  const HBITMAP mirrored = CreateCompatibleBitmap(screen, width, height);
  ReleaseDC(0, screen);
  if (mirrored == 0) return 0;
  {
    // The inner block ends both contexts before the DeleteObject below it; mirrored could not be
    // deleted while selected. On success too it leaves here deselected and ready for use.
    MemoryBitmap from(0, bitmap, false);
    MemoryBitmap to(0, mirrored, false);
    // A right-to-left context draws the copy from its right edge.
    if (from.ok() && to.ok() && SetLayout(to.dc, LAYOUT_RTL) != GDI_ERROR &&
        BitBlt(to.dc, 0, 0, width, height, from.dc, 0, 0, SRCCOPY))
      return mirrored;
  }
  DeleteObject(mirrored);
  return 0;
}

// Makes a one-picture table from a resource. The table is set only on success, but the palette may
// have been made before a failure, so callers release the palette whatever the code.
int PIC_LoadCtlBitmap(const RSM_Module* instance, HWND dialog, int32_t controlId, int32_t bitmapId, void** table,
                      HPALETTE* palette) {
  if (table == nullptr || palette == nullptr) return kPicNoArgument;
  *table = nullptr;
  const HWND control = GetDlgItem(dialog, controlId);
  if (control == 0 || bitmapId == 0) return kPicFailed;
  BITMAPENTRY* made = PIC_NewBitmapTable(kPicSingleEntries);
  if (made == nullptr) return kPicNoMemory;
  const int code = PIC_LoadResBitmap(instance, control, bitmapId, palette, &made[0].bitmap);
  if (code != kPicOk) {
    // After a failed load the first entry is still null, so this frees just the block.
    PIC_FreeBitmapTable(made);
    return code;
  }
  *table = made;
  return kPicOk;
}

// ---- drawing ---------------------------------------------------------------------

int PIC_FillBackground(const RSM_Module* instance, HWND control, HDC dc, const RECT& rect, uint32_t background) {
  // Each background ends in a fill of some kind: the pattern, the captured pixels, or the button
  // face, which also serves for other values and for a control that has no capture yet.
  if (background == kPicPattern) {
    const HBITMAP pattern = LoadBitmapW(instance, RSM_IntResource(kPicPatternBitmap));
    const HBRUSH brush = pattern != 0 ? CreatePatternBrush(pattern) : 0;
    const int ok = brush != 0 ? FillRect(dc, &rect, brush) : 0;
    if (brush != 0) DeleteObject(brush);
    if (pattern != 0) DeleteObject(pattern);
    return ok != 0 ? kPicOk : kPicFailed;
  }
  if (background == kPicCaptured) {
    // The copy covers the whole client area from its origin and does not use rect, because the
    // capture has the size of the client area.
    const BITMAPNODE* node = CTX_FindBitmapNode(control);
    RECT client{};
    if (node != nullptr && node->dc != 0 && GetClientRect(control, &client))
      return BitBlt(dc, 0, 0, client.right, client.bottom, node->dc, 0, 0, SRCCOPY) ? kPicOk : kPicFailed;
  }
  // This brush belongs to the system and is not deleted.
  return FillRect(dc, &rect, GetSysColorBrush(COLOR_BTNFACE)) != 0 ? kPicOk : kPicFailed;
}

namespace {

// Makes the mask two-valued: white where the key was, black elsewhere.
// The pixels are read at 32 bits, where white is exact at every depth.
bool ThresholdMask(HBITMAP mask, int width, int height) {
  // The negative height asks for rows from the top. The three words after the header make the
  // block 52 bytes, more than the 44 of the BITMAPINFO it is passed as.
  struct {
    BITMAPINFOHEADER header;
    DWORD unused[3];
  } info{{kHeaderSize, width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0}, {}};
  // At 32 bits a row needs no padding, so the rows follow each other at exactly width words.
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
  auto* bi = reinterpret_cast<BITMAPINFO*>(&info);
  if (GetDIBits(0, mask, 0, UINT(height), pixels.data(), bi, DIB_RGB_COLORS) != height) return false;
  // The top byte carries no colour and is left out of the comparison. A black picture pixel, green
  // (00FF00) in the mask, becomes 0 here, and only the key's FFFFFF stays white.
  for (uint32_t& p : pixels) p = (p & 0xFFFFFF) == kKeyGreen ? 0xFFFFFF : 0;
  return SetDIBits(0, mask, 0, UINT(height), pixels.data(), bi, DIB_RGB_COLORS) == height;
}

}  // namespace

// Draws one bitmap with its magenta pixels transparent, using a mask and a scratch copy. The
// entry's bitmap itself is only read, and it must not be selected into another context.
int PIC_DrawEntry(HDC target, const BITMAPENTRY& entry) {
  int width = 0, height = 0;
  if (target == 0 || !SizeOf(entry.bitmap, &width, &height)) return kPicFailed;
  MemoryBitmap image(target, entry.bitmap, false);
  MemoryBitmap mask(target, CreateCompatibleBitmap(target, width, height), true);
  MemoryBitmap copy(target, CreateCompatibleBitmap(target, width, height), true);
  if (!image.ok() || !mask.ok() || !copy.ok()) return kPicFailed;
  // Magenta, inverted to green, XORed with the image: key pixels turn white.
  const RECT all{0, 0, width, height};
  const HBRUSH magenta = CreateSolidBrush(kPicKey);
  bool ok = magenta != 0 && FillRect(mask.dc, &all, magenta) != 0;
  if (magenta != 0) DeleteObject(magenta);
  ok = ok && PatBlt(mask.dc, 0, 0, width, height, DSTINVERT) && BitBlt(mask.dc, 0, 0, width, height, image.dc, 0, 0, SRCINVERT);
  // The XOR leaves the other pixels in any colour; every depth above a
  // palette's is made two-valued, or the AND below would mix them in.
  int bits = 0;
  // The depth is taken from the mask just made, which has the format of the target, not from the
  // picture.
  BITMAP b{};
  if (GetObjectW(mask.bitmap, sizeof b, &b) == static_cast<int>(sizeof b)) bits = b.bmBitsPixel;
  if (ok && bits > 8) {
    // GetDIBits and SetDIBits need a bitmap that is in no context, so the mask is taken out and
    // then selected again. Storing old anew keeps the destructor able to restore the context.
    SelectObject(mask.dc, mask.old);
    ok = ThresholdMask(mask.bitmap, width, height);
    mask.old = SelectObject(mask.dc, mask.bitmap);
    ok = ok && mask.old != 0;
  }
  // The first AND keeps the target under key pixels and blackens it elsewhere. With the mask
  // inverted, the second AND blackens the key pixels in the copy and keeps the others. At each
  // pixel one side is now black, so the final OR joins them: a red pixel over grey gives red, a
  // key pixel over grey gives grey.
  ok = ok && BitBlt(target, entry.x, entry.y, width, height, mask.dc, 0, 0, SRCAND) &&
       PatBlt(mask.dc, 0, 0, width, height, DSTINVERT) &&
       BitBlt(copy.dc, 0, 0, width, height, image.dc, 0, 0, SRCCOPY) &&
       BitBlt(copy.dc, 0, 0, width, height, mask.dc, 0, 0, SRCAND) &&
       BitBlt(target, entry.x, entry.y, width, height, copy.dc, 0, 0, SRCPAINT);
  return ok ? kPicOk : kPicFailed;
}

// Draws a table's bitmaps in order, later ones over earlier ones, and stops at the first that
// fails. Keyed pictures are put together off screen, the others go straight to the target. A null
// table draws the background alone.
int PIC_DrawTable(const RSM_Module* instance, HWND control, HDC target, const RECT& rect, const BITMAPENTRY* table,
                  HPALETTE palette, int keyed, int fill, uint32_t background) {
  if (target == 0) return kPicFailed;
  HPALETTE old = 0;
  if (palette != 0) {
    old = SelectPalette(target, palette, 1);
    if (RealizePalette(target) == GDI_ERROR) return kPicFailed;
  }
  int code = kPicOk;
  // The off-screen bitmap runs from 0 to the right and bottom edges of rect, so entry positions
  // mean the same there as in the target. An empty rect still gets one pixel, since a bitmap of
  // size 0 would be of no use for drawing.
  if (keyed != 0) {
    // Off screen first, so the control never shows a half-drawn picture.
    MemoryBitmap off(target, CreateCompatibleBitmap(target, std::max<LONG>(rect.right, 1), std::max<LONG>(rect.bottom, 1)), true);
    if (!off.ok()) {
      code = kPicFailed;
    } else {
      if (fill != 0 && PIC_FillBackground(instance, control, off.dc, rect, background) != kPicOk) code = kPicFailed;
      for (const BITMAPENTRY* e = table; code == kPicOk && e != nullptr && e->bitmap != 0; ++e)
        code = PIC_DrawEntry(off.dc, *e);
      // The copy is made even after a failure: the background stands.
      if (!BitBlt(target, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, off.dc, 0, 0, SRCCOPY))
        code = kPicFailed;
    }
  } else {
    if (fill != 0) code = PIC_FillBackground(instance, control, target, rect, background);
    for (const BITMAPENTRY* e = table; code == kPicOk && e != nullptr && e->bitmap != 0; ++e) {
      int width = 0, height = 0;
      MemoryBitmap image(target, e->bitmap, false);
      if (!image.ok() || !SizeOf(e->bitmap, &width, &height) ||
          !BitBlt(target, e->x, e->y, width, height, image.dc, 0, 0, SRCCOPY))
        code = kPicFailed;
    }
  }
  // The caller may delete the palette right after this call, so it must not stay selected.
  if (old != 0) SelectPalette(target, old, 1);
  return code;
}

int PIC_DrawTableInWindow(const RSM_Module* instance, HWND control, const BITMAPENTRY* table, HPALETTE palette,
                          int keyed, int fill, uint32_t background) {
  RECT client{};
  if (!GetClientRect(control, &client)) return kPicFailed;
  const HDC dc = GetDC(control);
  if (dc == 0) return kPicFailed;
  const int code = PIC_DrawTable(instance, control, dc, client, table, palette, keyed, fill, background);
  ReleaseDC(control, dc);
  return code == kPicOk ? kPicOk : kPicFailed;
}

// ---- captured backgrounds ----------------------------------------------------------

int PIC_CaptureBackground(HWND control, uint32_t pending, uint32_t erased) {
  // Copies the pixels now on screen in the control's area into a node that PIC_FillBackground
  // draws from later. A control has at most one capture: with a node present this returns 0, and
  // PIC_RecaptureBackground removes the old one first.
  if (!sys_IsVistaOrLater() || CTX_FindBitmapNode(control) != nullptr) return 0;
  RECT client{};
  if (!GetClientRect(control, &client) || client.right <= 0 || client.bottom <= 0) return 0;
  const HDC dc = GetDC(control);
  if (dc == 0) return 0;
  const HDC memory = CreateCompatibleDC(dc);
  const HBITMAP bitmap = memory != 0 ? CreateCompatibleBitmap(dc, client.right, client.bottom) : 0;
  int done = 0;
  if (bitmap != 0 && SelectObject(memory, bitmap) != 0 &&
      BitBlt(memory, 0, 0, client.right, client.bottom, dc, 0, 0, SRCCOPY))
    done = CTX_AddBitmapNode(control, memory, bitmap, pending, erased);
  ReleaseDC(control, dc);
  if (done == 0) {
    // The node owns both once added; otherwise they go here.
    if (memory != 0) DeleteDC(memory);
    if (bitmap != 0) DeleteObject(bitmap);
  }
  return done;
}

// Replaces the capture. The new node is marked pending only if the test is asked for and an
// earlier node existed that PIC_RedrawCtl had not marked. So a first capture and the repaint that
// PIC_RedrawCtl itself causes both give 0, while another erase after that gives 1.
int PIC_RecaptureBackground(HWND control, int erasedTest) {
  const BITMAPNODE* old = CTX_FindBitmapNode(control);
  const bool existed = old != nullptr;
  // Read before the removal, after which old no longer points to a usable node.
  const bool wasErased = existed && old->value2 != 0;
  if (existed) CTX_RemoveBitmapNode(SessionOfControl(control), GetDlgCtrlID(control));
  PIC_CaptureBackground(control, erasedTest != 0 && existed && !wasErased ? 1 : 0, 0);
  return 1;
}

int PIC_RedrawCtl(HWND dialog, int32_t controlId) {
  const HWND control = dialog != 0 ? GetDlgItem(dialog, controlId) : 0;
  if (control == 0) return kPicFailed;
  // With a captured background, redrawing the control alone would reuse the old pixels, so a
  // pending node makes the dialog repaint that area instead. If nothing is pending, the call
  // succeeds without invalidating anything.
  BITMAPNODE* node = sys_IsVistaOrLater() ? CTX_FindBitmapNode(control) : nullptr;
  if (node != nullptr) {
    const uint32_t pending = node->value1;
    // The pending mark moves to value2, where the next PIC_RecaptureBackground finds it and does
    // not set pending again. Without this each redraw would prepare another one.
    node->value2 |= pending;
    node->value1 = 0;
    if (pending != 0) {
      // The dialog repaints what lies under the control, which the
      // control then captures again.
      RECT r{};
      GetWindowRect(control, &r);
      // A RECT is passed as two points, turning screen coordinates into those of the dialog.
      MapWindowPoints(0, dialog, reinterpret_cast<POINT*>(&r), 2);
      InvalidateRect(dialog, &r, 1);
    }
    return kPicOk;
  }
  // The last argument leaves the background unerased, so the picture is painted over the old one
  // without a flash.
  InvalidateRect(control, nullptr, 0);
  return kPicOk;
}

// ---- descriptors and subclass procedures ------------------------------------------------

int PIC_SubclassCtl(HWND control) {
  UISESSION* session = SessionOfControl(control);
  if (control == 0 || session == nullptr) return 0;
  // Every picture is a STATIC: the first one's class procedure is theirs.
  if (session->pictureProcs[0] == nullptr) {
    // Saved only once, before any picture is replaced. Reading it again from a control already
    // subclassed would store PIC_FixedCtlProc as its own predecessor, and Previous would call
    // itself without end.
    session->pictureProcs[0] = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(control, GWLP_WNDPROC));
    session->pictureProcs[1] = PIC_FixedCtlProc;
  }
  SetWindowLongPtrW(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(session->pictureProcs[1]));
  return 1;
}

namespace {

// A fixed control's picture: its source, keyed flag, fill and background.
struct FIXEDPICTURE {
  CTLBITMAPPROC source;
  int keyed;
  int fill;
  uint32_t background;
};
// Maps a control id to the way it is painted. For other ids it returns false and out is untouched,
// and the control is left to its former window procedure.
bool FixedPicture(int32_t id, FIXEDPICTURE* out) {
  if (IsOneOf(id, {1105, 1761, 1762, 3841, 4026, 4027, 4028})) *out = {PIC_LinkedBitmapSource, 1, 1, kPicCaptured};
  else if (IsOneOf(id, {1187, 1310})) *out = {PIC_LayerSource, 1, 1, kPicCaptured};
  else if (id == 1217) *out = {PIC_ModelPictureSource, 1, 1, kPicButtonFace};
  else if (id == 1282) *out = {PIC_ColourSampleSource, 0, 0, kPicNoFill};
  else if (id == 1285) *out = {PIC_ColourModeSource, 0, 0, kPicNoFill};
  else if (IsOneOf(id, {4308, 4309})) *out = {PIC_LinkedBitmapSource, 1, 1, kPicButtonFace};
  else return false;
  return true;
}

// Builds a picture with its source and draws it into the control; the
// table and the palette live for this paint only.
void PaintWith(HWND control, CTLBITMAPPROC source, uint32_t bitmapId, int keyed, int fill, uint32_t background) {
  // A source function takes precedence over a bitmap id. With neither, the code stays kPicFailed,
  // nothing is drawn, and the clean-up below runs on null values.
  const RSM_Module* instance = sys_GetResourceInstance();
  const HWND dialog = GetParent(control);
  void* table = nullptr;
  HPALETTE palette = 0;
  int code = kPicFailed;
  if (source != nullptr) code = source(instance, dialog, GetDlgCtrlID(control), &table, &palette);
  else if (bitmapId != 0) code = PIC_LoadCtlBitmap(instance, dialog, GetDlgCtrlID(control), bitmapId, &table, &palette);
  if (code == kPicOk)
    PIC_DrawTableInWindow(instance, control, static_cast<BITMAPENTRY*>(table), palette, keyed, fill, background);
  PIC_FreeBitmapTable(static_cast<BITMAPENTRY*>(table));
  // Done outside the success branch, because a source may have made the palette before it failed.
  if (palette != 0) DeleteObject(palette);
}

}  // namespace

// Serves both kinds of picture. A control with the table property is passed to its descriptor's
// procedure; one without it is recognised by its id. Messages handled here still reach the former
// procedure, except for the erase, which is answered with 1.
LRESULT PIC_FixedCtlProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam) {
  // Looked up for each message, because PIC_BitmapStaticProc removes the property on WM_DESTROY;
  // what arrives after that takes the route by id.
  if (const auto* entry = reinterpret_cast<const CTLENTRY*>(GetPropW(control, kPicTableProperty))) {
    const auto* desc = static_cast<const BITMAPDESC*>(entry->data);
    const PICPROC proc = desc != nullptr && desc->proc != nullptr ? desc->proc : PIC_BitmapStaticProc;
    return proc(control, message, wParam, lParam, entry);
  }
  const int32_t id = GetDlgCtrlID(control);
  FIXEDPICTURE picture{};
  if (message == WM_PAINT) {
    if (FixedPicture(id, &picture)) {
      PAINTSTRUCT ps{};
      // BeginPaint marks the area as painted, so the former procedure, which gets WM_PAINT
      // afterwards, has no area left to paint over the picture.
      BeginPaint(control, &ps);
      PaintWith(control, picture.source, 0, picture.keyed, picture.fill, picture.background);
      EndPaint(control, &ps);
    }
  } else if (message == WM_ERASEBKGND) {
    // At erase time the control's area still shows what the dialog painted beneath it, which is
    // what the capture needs. The ids must be the ones FixedPicture gives a captured background;
    // the 1 for the layered pictures lets the new capture become pending.
    if (IsOneOf(id, {1105, 1761, 1762, 3841, 4026, 4027, 4028})) PIC_RecaptureBackground(control, 0);
    else if (IsOneOf(id, {1187, 1310})) PIC_RecaptureBackground(control, 1);
    return 1;
  }
  return Previous(control, message, wParam, lParam);
}

// Without a descriptor this returns before BeginPaint, so the area stays unpainted and the former
// procedure can still handle it.
int PIC_PaintDescriptor(HWND control, const CTLENTRY* entry) {
  const auto* desc = entry != nullptr ? static_cast<const BITMAPDESC*>(entry->data) : nullptr;
  if (desc == nullptr) return kPicFailed;
  PAINTSTRUCT ps{};
  BeginPaint(control, &ps);
  const uint32_t b = desc->background;
  PaintWith(control, desc->source, desc->bitmapId, desc->keyed != 0 ? 1 : 0,
            b == kPicCaptured || b == kPicButtonFace || b == kPicPattern ? 1 : 0, b);
  EndPaint(control, &ps);
  return kPicOk;
}

// The standard procedure of table-driven pictures: it paints, captures, and makes the picture a
// button when the descriptor has a click command. Without a session on the dialog it does nothing
// and returns 0.
LRESULT PIC_BitmapStaticProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam, const CTLENTRY* entry) {
  const HWND dialog = GetParent(control);
  if (dialog == 0 || CTX_SessionFromDlg(dialog) == nullptr) return 0;
  const auto* desc = entry != nullptr ? static_cast<const BITMAPDESC*>(entry->data) : nullptr;
  switch (message) {
    case WM_DESTROY:
      RemovePropW(control, kPicTableProperty);
      break;
    case WM_PAINT:
      PIC_PaintDescriptor(control, entry);
      break;
    case WM_ERASEBKGND:
      if (desc != nullptr && desc->background == kPicCaptured) PIC_RecaptureBackground(control, desc->recapture != 0);
      return 1;
    case WM_SETCURSOR:
      if (desc != nullptr && desc->clickCommand != 0) {
        // Returning 1 ends the cursor handling; passing the message on would put the normal arrow
        // back.
        SetCursor(LoadCursorW(0, IDC_HAND()));
        return 1;
      }
      break;
    case WM_LBUTTONDOWN:
      // Posted and not sent, so the dialog acts on the click only after this procedure has
      // finished with the message.
      if (desc != nullptr && desc->clickCommand != 0) PostMessageW(dialog, kPicClick, desc->clickCommand, 0);
      break;
    default:
      break;
  }
  return Previous(control, message, wParam, lParam);
}

// Paints a picture stretched to the whole client area, mirrored for right-to-left languages. All
// messages other than WM_PAINT, and a control without a descriptor, go to PIC_BitmapStaticProc.
LRESULT PIC_SwatchProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam, const CTLENTRY* entry) {
  const auto* desc = entry != nullptr ? static_cast<const BITMAPDESC*>(entry->data) : nullptr;
  if (message != WM_PAINT || desc == nullptr) return PIC_BitmapStaticProc(control, message, wParam, lParam, entry);
  PAINTSTRUCT ps{};
  const HDC dc = BeginPaint(control, &ps);
  void* table = nullptr;
  HPALETTE palette = 0;
  const HWND dialog = GetParent(control);
  if (PIC_LoadCtlBitmap(sys_GetResourceInstance(), dialog, GetDlgCtrlID(control), desc->bitmapId, &table,
                        &palette) == kPicOk) {
    auto* entries = static_cast<BITMAPENTRY*>(table);
    if (sys_IsRtlLanguage() != 0) {
      const HBITMAP mirrored = PIC_MirrorBitmap(entries[0].bitmap);
      if (mirrored != 0) {
        DeleteObject(entries[0].bitmap);
        // The mirrored bitmap takes the place of the original in the table, so freeing the table
        // deletes it. If mirroring fails, the unmirrored picture is drawn.
        entries[0].bitmap = mirrored;
      }
    }
    RECT client{};
    int width = 0, height = 0;
    if (GetClientRect(control, &client) && SizeOf(entries[0].bitmap, &width, &height)) {
      // Its destructor runs at the end of this block and deselects the bitmap before
      // PIC_FreeBitmapTable deletes it.
      MemoryBitmap image(dc, entries[0].bitmap, false);
      const HPALETTE old = palette != 0 ? SelectPalette(dc, palette, 0) : 0;
      if (image.ok()) StretchBlt(dc, 0, 0, client.right, client.bottom, image.dc, 0, 0, width, height, SRCCOPY);
      if (old != 0) SelectPalette(dc, old, 0);
    }
  }
  PIC_FreeBitmapTable(static_cast<BITMAPENTRY*>(table));
  if (palette != 0) DeleteObject(palette);
  EndPaint(control, &ps);
  return Previous(control, message, wParam, lParam);
}

int PIC_BitmapCtlProc(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  const CTLENTRY* entry = CTX_GetCtlEntry(context);
  const HWND control = CTL_Window(context, entry);
  if (control == 0) return 0;
  if (event == WM_INITDIALOG) {
    // The property is set before the subclassing, so the first message to the new procedure
    // already finds its entry. Only the pointer is kept, so the entry must outlive the window.
    SetPropW(control, kPicTableProperty, reinterpret_cast<uintptr_t>(entry));
    PIC_SubclassCtl(control);
  } else if (CTL_IsRefresh(event, lParam)) {
    PIC_RedrawCtl(context->dialog, entry->controlId);
    // The option that means "no picture" hides the control.
    constexpr DDMID kNoPicture = 36921;
    // Runs after the redraw at each refresh, so a control hidden for this option gets its normal
    // state back once another option is chosen.
    if (CTX_CurItemValue(context->dialog, entry) == kNoPicture) CTL_ShowByState(control, 6);
    else CTL_ApplyState(context->dialog, entry, nullptr);
  } else if (event == WM_QUERYNEWPALETTE || (event == WM_PALETTECHANGED && wParam != control)) {
    // A palette change caused by this control itself is left out by the test above; redrawing for
    // it would realise the palette again and could go round without end.
    PIC_RedrawCtl(context->dialog, entry->controlId);
  }
  return 0;
}

// ---- sources ---------------------------------------------------------------------

int PIC_LinkedBitmapSource(const RSM_Module* instance, HWND dialog, int32_t controlId, void** table,
                           HPALETTE* palette) {
  // The same control id can occur in several groups, so the dialog is asked for its current group
  // first. If it does not answer, the value stays kUiNoGroup and no picture is made.
  int32_t group = kUiNoGroup;
  SendMessageW(dialog, kCtlQueryGroup, 0, reinterpret_cast<LPARAM>(&group));
  if (group == kUiNoGroup) return kPicFailed;
  const CTLENTRY* entry = CTX_FindCtl(dialog, group, controlId);
  const void* linked = entry != nullptr ? CTX_LinkedCtl(entry) : nullptr;
  if (linked == nullptr) return kPicFailed;
  int32_t bitmapId = 0;
  // The linked record begins with the bitmap id; the copy avoids assuming anything about its
  // alignment.
  std::memcpy(&bitmapId, linked, sizeof bitmapId);
  return PIC_LoadCtlBitmap(instance, dialog, controlId, bitmapId, table, palette);
}

// Makes a one-picture table from a bitmap section of the model's data files. A section that is not
// there gives kPicMissing, which callers can tell from a failed conversion.
int PIC_SectionPicture(HWND dialog, int32_t controlId, uint32_t section, void** table, HPALETTE* palette) {
  if (table == nullptr || palette == nullptr) return kPicNoArgument;
  *table = nullptr;
  DDD_MODEL* model = CTX_ModelFromDlg(dialog);
  const HWND control = GetDlgItem(dialog, controlId);
  if (model == nullptr || control == 0) return kPicFailed;
  uint16_t x = 0, y = 0;
  uint8_t* dib = ddd_GetSectionBitmap(model->mainDataFile, model->linkedDataFile, section, &x, &y);
  if (dib == nullptr) return kPicMissing;
  const HDC dc = GetDC(control);
  HBITMAP bitmap = 0;
  int code = PIC_BitmapFromDib(control, dc, dib, palette, &bitmap);
  ReleaseDC(control, dc);
  // The bitmap holds its own pixels by now, so the section's block can go whether or not the
  // conversion worked.
  GlobalFree(dib);
  // PIC_SingleBitmapTable takes the bitmap over, also when it fails, so nothing is left to delete
  // here.
  return code == kPicOk ? PIC_SingleBitmapTable(bitmap, table) : code;
}

int PIC_ModelPictureSource(const RSM_Module*, HWND dialog, int32_t controlId, void** table, HPALETTE* palette) {
  return PIC_SectionPicture(dialog, controlId, 1, table, palette);
}

// Reduces every failure, a missing section included, to kPicFailed.
int PIC_Record40Source(const RSM_Module*, HWND dialog, int32_t controlId, void** table, HPALETTE* palette) {
  return PIC_SectionPicture(dialog, controlId, 40, table, palette) == kPicOk ? kPicOk : kPicFailed;
}

// ---- group callbacks -----------------------------------------------------------------

namespace {

struct STATEICONROW {
  uint16_t key;
  UINT first1199, second1199, first1205, second1205;
};
// Searched by key, so the order of rows does not matter. Key 0 has one icon for both controls and
// both sides. A key without a row gives no icon.
constexpr STATEICONROW kStateIcons[] = {
    {0, 363, 363, 363, 363}, {1, 359, 999, 364, 369}, {2, 360, 997, 365, 370},
    {3, 359, 999, 364, 369}, {7, 360, 997, 365, 370}, {4, 361, 996, 366, 372},
    {5, 362, 998, 367, 371}, {6, 362, 998, 367, 371}, {8, 361, 996, 366, 372},
};

}  // namespace

// A return of 0 has two meanings, told apart by code: kPicNoSetting when a setting could not be
// read, kPicOk when the control or the key has no icon.
UINT PIC_StateIconId(HWND dialog, int32_t controlId, int* code) {
  *code = kPicOk;
  if (controlId == 1199 || controlId == 1205) {
    uint32_t key = 0, side = 0;
    if (!PIC_WorkingValue(dialog, 267, &key) || !PIC_WorkingValue(dialog, 437, &side)) {
      *code = kPicNoSetting;
      return 0;
    }
    // Setting 437 works like two bits: 2 switches control 1199 to its second icon, 1 does so for
    // 1205, and 3 for both. With key 1 and side 2, control 1199 shows 999 while 1205 stays at 364.
    const bool second = controlId == 1199 ? side == 2 || side == 3 : side == 1 || side == 3;
    for (const STATEICONROW& row : kStateIcons)
      if (row.key == key)
        return controlId == 1199 ? (second ? row.second1199 : row.first1199)
                                 : (second ? row.second1205 : row.first1205);
    return 0;
  }
  if (controlId == 1508 || controlId == 1531) {
    uint32_t a = 0, b = 0;
    if (!PIC_WorkingValue(dialog, 1291, &a) || !PIC_WorkingValue(dialog, 322, &b)) {
      *code = kPicNoSetting;
      return 0;
    }
    const bool first = controlId == 1508;
    // Only zero or not zero counts. For controls 1508 and 1531 the icons are 803 and 802 with both
    // set, 804 and 808 with just setting 1291, 806 and 807 with neither, 805 and 801 with just
    // setting 322.
    if (a != 0 && b != 0) return first ? 803 : 802;
    if (a != 0) return first ? 804 : 808;
    if (b == 0) return first ? 806 : 807;
    return first ? 805 : 801;
  }
  return 0;
}

int PIC_SetStateIcon(HWND dialog, int32_t controlId) {
  int code = kPicOk;
  const UINT id = PIC_StateIconId(dialog, controlId, &code);
  if (code != kPicOk) return code;
  if (id == 0) return kPicNoArgument;
  const HICON icon = LoadIconW(sys_GetResourceInstance(), RSM_IntResource(id));
  if (icon == 0) return kPicMissing;
  SendDlgItemMessageW(dialog, controlId, STM_SETICON, icon, 0);
  DestroyIcon(icon);
  return kPicOk;
}

// Shared by the fixed pictures and state icons of the group, which are told apart by control id.
// Subclassing happens once at start; later events only load, free or redraw, and the painting
// itself is done in PIC_FixedCtlProc.
int PIC_G3Group1282(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  const CTLENTRY* entry = CTX_GetCtlEntry(context);
  const HWND control = CTL_Window(context, entry);
  if (control == 0) return 0;
  const int32_t id = entry->controlId;
  const HWND dialog = context->dialog;
  const int code = CTL_NotifyCode(event, lParam);
  UISESSION* session = CTX_SessionFromDlg(dialog);
  const bool icon = IsOneOf(id, {1199, 1205, 1508, 1531});
  if (event == WM_INITDIALOG) {
    if (IsOneOf(id, {1105, 1187, 1217, 1282, 1285, 1310, 1761, 1762, 1766, 3841, 4026, 4027, 4028, 4308, 4309}))
      PIC_SubclassCtl(control);
  } else if (code == static_cast<int>(PSN_KILLACTIVE) || code == static_cast<int>(PSN_APPLY) ||
             code == static_cast<int>(PSN_RESET)) {
    // The colour sample is held in the session only while the page is active. It is freed whenever
    // the page is left, applied or reset, and loaded again on activation if the session has none.
    if (id == 1282) PIC_FreeColourSample(session);
  } else if (code == static_cast<int>(PSN_SETACTIVE)) {
    if (id == 1282 && session != nullptr && session->pictures == nullptr) PIC_LoadColourSample(session);
    if (icon) PIC_SetStateIcon(dialog, id);
    if (id == 1187 || id == 1310)
      if (BITMAPNODE* node = CTX_FindBitmapNode(control)) node->value1 = 1;
  } else if (event == WM_QUERYNEWPALETTE || (event == WM_PALETTECHANGED && wParam != control)) {
    PIC_RedrawCtl(dialog, id);
  } else if (event == kCtlRefresh) {
    if (IsOneOf(id, {1187, 1282, 1285, 1310, 1340, 1766})) PIC_RedrawCtl(dialog, id);
    if (icon) PIC_SetStateIcon(dialog, id);
  }
  return 0;
}

int PIC_G2Bitmap1186(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  // Only the entry is tested, not the window: at WM_INITDIALOG the control does not exist until
  // the code below creates it.
  const CTLENTRY* entry = CTX_GetCtlEntry(context);
  if (entry == nullptr) return 0;
  constexpr int kPlaceHolder = 3620;
  constexpr DWORD kClientEdge = 512;
  const bool drawn = ddd_IsDeviceClass3or4(CTX_GetModel(context)) != 0;
  const bool activation = CTL_IsRefresh(event, lParam);
  if (event == WM_INITDIALOG) {
    // Created with no size; its place is set on a later refresh. A drawn illustration gets no
    // sunken edge, the other form does.
    UTL_CreateStatic(context->dialog, entry->controlId, kPlaceHolder, POINT{0, 0}, SIZE{0, 0}, drawn ? 0 : kClientEdge);
    // The cells name what the illustration shows, so they come with it.
    if (drawn) TIP_AddIllustrationTools(context);
    else TAB_PlaceChildGroups(context);
  } else if (activation) {
    if (drawn) TIP_PlaceIllustrationTools(context, entry->controlId);
    else TAB_PlaceChildAt(context, entry->controlId);
  }
  // Comes last, because PIC_BitmapCtlProc returns at once when the control has no window. Only
  // after the creation above can it set the property and subclass the control, and on a refresh it
  // redraws at the new place.
  return PIC_BitmapCtlProc(context, event, wParam, lParam);
}
