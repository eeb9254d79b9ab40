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

using HDC = uint32_t;
constexpr DWORD TRUETYPE_FONTTYPE = 0x0004;
using FONTENUMPROCW = int (*)(const LOGFONTW* font, const void* metrics, DWORD fontType, intptr_t data);

// The fonts fontconfig knows.  family null: one call per family (its first
// face); else one call per face of that family.  Fonts in TrueType or CFF
// outlines have TRUETYPE_FONTTYPE.  The callback answers 0 to stop; the
// result is its last answer (1 when it was never called).  The device
// context is not used.
int EnumFontFamiliesW(HDC dc, const char16_t* family, FONTENUMPROCW proc, intptr_t data);

// A palette of version 0x300 with 1-256 entries; 0 otherwise (last error
// ERROR_INVALID_PARAMETER) or without memory.
HPALETTE CreatePalette(const LOGPALETTE* palette);
// The number of entries copied from start (entries null: the palette's
// entry count); 0 for a handle that is no palette.
UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY* entries);
// Frees a palette; FALSE for any other handle.
BOOL DeleteObject(uint32_t object);
// Frees an icon; FALSE for any other handle (no icon is made here yet).
BOOL DestroyIcon(HICON icon);
// Live objects of this process (tests check that nothing is left).
uint32_t GDI_LiveObjects();
