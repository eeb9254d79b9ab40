// A small stand-in for the graphics objects the settings model makes:
// palettes (and the icon handles that option lists carry).  Objects live
// in a per-process table and are named by 32-bit handles, never 0.
#pragma once

#include <cstdint>

#include "platform/wintypes/WinTypes.h"

using HPALETTE = uint32_t;
using HICON = uint32_t;

struct PALETTEENTRY {
  BYTE peRed;
  BYTE peGreen;
  BYTE peBlue;
  BYTE peFlags;
};

// palNumEntries entries follow the two counts.
struct LOGPALETTE {
  uint16_t palVersion;
  uint16_t palNumEntries;
  PALETTEENTRY palPalEntry[1];
};

struct RGBQUAD {
  BYTE rgbBlue;
  BYTE rgbGreen;
  BYTE rgbRed;
  BYTE rgbReserved;
};

struct BITMAPCOREHEADER {
  DWORD bcSize;  // 12
  uint16_t bcWidth;
  uint16_t bcHeight;
  uint16_t bcPlanes;
  uint16_t bcBitCount;
};

struct BITMAPINFOHEADER {
  DWORD biSize;  // 40
  int32_t biWidth;
  int32_t biHeight;
  uint16_t biPlanes;
  uint16_t biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  int32_t biXPelsPerMeter;
  int32_t biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40, "bitmap information header");
static_assert(sizeof(BITMAPCOREHEADER) == 12, "bitmap core header");

struct LOGFONTW {
  int32_t lfHeight, lfWidth, lfEscapement, lfOrientation, lfWeight;
  uint8_t lfItalic, lfUnderline, lfStrikeOut, lfCharSet, lfOutPrecision, lfClipPrecision, lfQuality,
      lfPitchAndFamily;
  char16_t lfFaceName[32];
};
static_assert(sizeof(LOGFONTW) == 92, "LOGFONTW");

// What the font enumeration hands its callback (through the LOGFONTW
// pointer, which points at the whole record).
struct ENUMLOGFONTW {
  LOGFONTW elfLogFont;
  char16_t elfFullName[64];
  char16_t elfStyle[32];
};

// The character sets of fonts and their code pages.
constexpr BYTE ANSI_CHARSET = 0, DEFAULT_CHARSET = 1, SYMBOL_CHARSET = 2, SHIFTJIS_CHARSET = 128,
               HANGEUL_CHARSET = 129, GB2312_CHARSET = 134, CHINESEBIG5_CHARSET = 136;
struct FONTSIGNATURE {
  DWORD fsUsb[4];
  DWORD fsCsb[2];
};
struct CHARSETINFO {
  UINT ciCharset;
  UINT ciACP;
  FONTSIGNATURE fs;
};
constexpr DWORD TCI_SRCCHARSET = 1, TCI_SRCCODEPAGE = 2;
// TCI_SRCCHARSET: src is the character set itself (as the pointer's
// value); TCI_SRCCODEPAGE: the code page.  The set, its code page and its
// code-page bit in fs.fsCsb[0]; FALSE (nothing written) for one it does not
// know (DEFAULT_CHARSET and SYMBOL_CHARSET have no code page).
extern "C" BOOL TranslateCharsetInfo(DWORD* src, CHARSETINFO* info, DWORD flags);

using HDC = uint32_t;
constexpr DWORD TRUETYPE_FONTTYPE = 0x0004;
using FONTENUMPROCW = int (*)(const LOGFONTW* font, const void* metrics, DWORD fontType, intptr_t data);

// The fonts fontconfig knows.  family null: one call per family (its first
// face); else one call per face of that family.  Fonts in TrueType or CFF
// outlines have TRUETYPE_FONTTYPE.  The callback answers 0 to stop; the
// result is its last answer (1 when it was never called).  The device
// context is not used.
extern "C" int EnumFontFamiliesW(HDC dc, const char16_t* family, FONTENUMPROCW proc, intptr_t data);

// A palette of version 0x300 with 1-256 entries; 0 otherwise (last error
// ERROR_INVALID_PARAMETER) or without memory.
extern "C" HPALETTE CreatePalette(const LOGPALETTE* palette);
// The number of entries copied from start (entries null: the palette's
// entry count); 0 for a handle that is no palette.
extern "C" UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY* entries);
// Frees a palette or a bitmap; FALSE for any other handle.  Here and for
// DeleteDC the names keep C++ linkage: the font layer's objects and device
// contexts (platform/gdifont) are pointers of their own table, and its
// DeleteObject and DeleteDC are overloads of these in the same library.
BOOL DeleteObject(uint32_t object);
// Frees an icon; FALSE for any other handle.
extern "C" BOOL DestroyIcon(HICON icon);
// Live objects of this process (tests check that nothing is left).
uint32_t GDI_LiveObjects();

// ---- bitmaps, device contexts and icons -----------------------------------
//
// Memory-only: a device context remembers the palette selected into it, a
// bitmap keeps its pixels in the layout it was made from, an icon keeps
// copies of its mask and image and the image's colours.  Bitmaps are freed
// with DeleteObject, device contexts with DeleteDC, icons with DestroyIcon.

using HBITMAP = uint32_t;

struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[1];
};

struct BITMAP {
  LONG bmType;
  LONG bmWidth;
  LONG bmHeight;
  LONG bmWidthBytes;
  WORD bmPlanes;
  WORD bmBitsPixel;
  void* bmBits;
};

struct ICONINFO {
  BOOL fIcon;
  DWORD xHotspot;
  DWORD yHotspot;
  HBITMAP hbmMask;
  HBITMAP hbmColor;
};

constexpr DWORD CBM_INIT = 4;
constexpr UINT DIB_RGB_COLORS = 0;
constexpr DWORD BI_RGB = 0;

// Only the "DISPLAY" driver is known; 0 for any other.
extern "C" HDC CreateDCW(const char16_t* driver, const char16_t* device, const char16_t* output, const void* init);
BOOL DeleteDC(HDC dc);
// The palette selected before (0 for none); 0 for an unknown DC or palette.
extern "C" HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL background);
// The number of entries of the selected palette; GDI_ERROR without one.
constexpr UINT GDI_ERROR = 0xFFFFFFFFu;
extern "C" UINT RealizePalette(HDC dc);
// A bitmap of the header's size and bit count (1, 4, 8, 24 or 32,
// uncompressed); with CBM_INIT its pixels (bottom-up rows, each padded to
// 4 bytes) and colour table come from bits and info.  0 for bad arguments.
extern "C" HBITMAP CreateDIBitmap(HDC dc, const BITMAPINFOHEADER* header, DWORD init, const void* bits,
                                  const BITMAPINFO* info, UINT usage);
// Rows start to start + lines - 1 (counted from the bottom) into bits, in
// the bitmap's own bit count, which info must ask for; bits null fills
// info's header only.  The number of rows copied, 0 on failure.
extern "C" int GetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, void* bits, BITMAPINFO* info, UINT usage);
// A bitmap of top-down rows, each padded to 2 bytes.
extern "C" HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitCount, const void* bits);
extern "C" int GetObjectW(uint32_t object, int size, void* out);
// The bitmap's bytes as it stores them; the number copied.
extern "C" LONG GetBitmapBits(HBITMAP bitmap, LONG size, void* bits);
// The mask must be monochrome; the image, when given, as wide as the mask
// and as high.  The icon keeps copies: the caller still owns both bitmaps.
extern "C" HICON CreateIconIndirect(const ICONINFO* info);
// New copies of the icon's bitmaps (the caller deletes them).
extern "C" BOOL GetIconInfo(HICON icon, ICONINFO* info);
