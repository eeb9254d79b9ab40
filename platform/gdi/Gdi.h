// A small stand-in for the graphics objects the settings model makes:
// palettes (and the icon handles that option lists carry).  Objects live
// in a per-process table and are named by 32-bit handles, never 0.
#pragma once

#include <cstdint>

#include "platform/gdi/GdiRop2.h"
#include "platform/wintypes/WinTypes.h"

using HPALETTE = uint32_t;
using HICON = uint32_t;
using HGDIOBJ = uint32_t;
using HBRUSH = uint32_t;
using HFONT = uint32_t;
using COLORREF = DWORD;  // 0x00BBGGRR
constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b) { return COLORREF(r) | COLORREF(g) << 8 | COLORREF(b) << 16; }
constexpr int TRANSPARENT = 1, OPAQUE = 2;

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
// Frees a palette or a bitmap; FALSE for any other handle.  The font
// layer's objects and device contexts (platform/gdifont) are pointers of a
// table of their own, freed by gdifont::DeleteObject and gdifont::DeleteDC.
extern "C" BOOL DeleteObject(uint32_t object);
// Frees an icon; FALSE for any other handle.  A shared icon (one
// GDI_ShareIcon marked) stays: TRUE, nothing freed.
extern "C" BOOL DestroyIcon(HICON icon);
// Marks an icon shared, as the system's loaded icons are, so that a caller
// who destroys what it loaded leaves it to the others holding it; false for
// a handle that is no icon.  GDI_FreeSharedIcon frees it for good.
bool GDI_ShareIcon(HICON icon);
bool GDI_FreeSharedIcon(HICON icon);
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

// "DISPLAY", or a printer of the settings store (GdiPrinter.h).
extern "C" HDC CreateDCW(const char16_t* driver, const char16_t* device, const char16_t* output, const void* init);
extern "C" BOOL DeleteDC(HDC dc);
// The palette selected before (0 for none); 0 for an unknown DC or palette.
extern "C" HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL background);
// The number of entries of the selected palette; GDI_ERROR without one.
constexpr UINT GDI_ERROR = 0xFFFFFFFFu;
extern "C" UINT RealizePalette(HDC dc);
// A bitmap of the header's size and bit count (1, 4, 8, 16, 24 or 32;
// uncompressed, or BI_BITFIELDS at 16 and 32 bits with the three masks
// after info's header); with CBM_INIT its pixels (bottom-up rows, each
// padded to 4 bytes) and colour table come from bits and info.  0 for bad
// arguments.
extern "C" HBITMAP CreateDIBitmap(HDC dc, const BITMAPINFOHEADER* header, DWORD init, const void* bits,
                                  const BITMAPINFO* info, UINT usage);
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

// ---- memory contexts, DIB sections, blits and brushes ---------------------
//
// Coordinates are the selected bitmap's pixels, y downwards, clipped to
// it.  Raster operations act on the destination's own pixel values (its
// palette indices at 8 bits and below), with the pattern and the source
// first turned into them: a one-bit source or pattern gives its 0 bits the
// text colour and its 1 bits the background colour; a colour source drawn
// into a one-bit bitmap gives 1 where it has the background colour.  Every
// call refuses a handle of another kind or one already deleted.

constexpr DWORD BI_BITFIELDS = 3;
constexpr DWORD SRCCOPY = 0x00CC0020, SRCPAINT = 0x00EE0086, SRCAND = 0x008800C6, SRCINVERT = 0x00660046,
                NOTSRCCOPY = 0x00330008, PATCOPY = 0x00F00021, PATINVERT = 0x005A0049, DSTINVERT = 0x00550009,
                BLACKNESS = 0x00000042, WHITENESS = 0x00FF0062;
constexpr int WHITE_BRUSH = 0, LTGRAY_BRUSH = 1, GRAY_BRUSH = 2, DKGRAY_BRUSH = 3, BLACK_BRUSH = 4, NULL_BRUSH = 5,
              SYSTEM_FONT = 13, DEFAULT_GUI_FONT = 17;

// ---- pens, shapes and the context's state ---------------------------------
//
// Shapes are filled with the selected brush (the null brush fills nothing)
// and outlined with the selected pen, each through the binary raster
// operation of SetROP2 (acting, as blits do, on the destination's own pixel
// values).  A pixel belongs to a shape when its centre does.

using HPEN = uint32_t;
constexpr int HOLLOW_BRUSH = NULL_BRUSH, WHITE_PEN = 6, BLACK_PEN = 7, NULL_PEN = 8;
constexpr int PS_SOLID = 0, PS_NULL = 5;
constexpr UINT TA_LEFT = 0, TA_TOP = 0, TA_RTLREADING = 256;

// PS_SOLID (width 0 is one pixel) or PS_NULL; 0 for any other style or a
// negative width (ERROR_INVALID_PARAMETER).  Freed with DeleteObject;
// selected with SelectObject, which answers the pen before.
extern "C" HPEN CreatePen(int style, int width, COLORREF colour);
// The binary raster operation before, 0 for a bad context or code.
extern "C" int SetROP2(HDC dc, int rop2);
extern "C" int GetROP2(HDC dc);
// The alignment before (GDI_ERROR for a bad context).  Text of left-to-
// right scripts is drawn as TA_LEFT | TA_TOP puts it, whether or not
// TA_RTLREADING is set; any other alignment is refused.
extern "C" UINT SetTextAlign(HDC dc, UINT align);
extern "C" UINT GetTextAlign(HDC dc);
// The even-odd interior of the closed polygon (2 points at least), its
// edges drawn with the pen centred on them (a square of the pen's width
// at each point of the line).
extern "C" BOOL Polygon(HDC dc, const POINT* points, int count);
// The ellipse in the box (right and bottom excluded); the pen's width lies
// inside the box.
extern "C" BOOL Ellipse(HDC dc, int left, int top, int right, int bottom);
// The context's pen, brush, font, bitmap, colours, modes, raster
// operation, alignment and layout pushed: the new depth, 0 for a bad
// context.  RestoreDC pops to the state saved at that depth (a negative
// one counts back from the last: -1 is the last); FALSE for a depth not
// saved.  A bitmap restored that is gone, or in another context by then,
// leaves the context its stock bitmap.
extern "C" int SaveDC(HDC dc);
extern "C" BOOL RestoreDC(HDC dc, int saved);

// A memory context (dc 0 or any context) holding a 1 x 1 one-bit stock
// bitmap and the white stock brush; 0 for a handle that is no context.
extern "C" HDC CreateCompatibleDC(HDC dc);
// A bitmap of the depth of the bitmap selected into dc (one bit for a new
// memory context, as ever); the display's depth for a window's or the
// screen's context.
extern "C" HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
// The display's depth (16, 24 or 32; 32 until a test sets another): what
// compatible bitmaps of window and screen contexts and their BITSPIXEL
// take.  At 16 bits the display is 5-6-5.  Any other depth is refused.
bool GDI_SetDisplayDepth(int bits);
int GDI_DisplayDepth();
// 1, 4, 8 (palettized: the colour table follows the header, biClrUsed
// entries or all), 16 and 32 bits (BI_RGB: 5-5-5 and 8-8-8; BI_BITFIELDS:
// three DWORD masks follow the header) and 24 bits.  *bits points at the
// rows (padded to four bytes, bottom-up unless biHeight < 0) until the
// bitmap is deleted.
extern "C" HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section,
                                    DWORD offset);
// Rows start .. start + lines - 1 counted from the bottom, between the
// bitmap and a DIB of info's layout: the bitmap's own depth, or 16, 24 or
// 32 bits (converted through the colours; BI_BITFIELDS masks as above).
// GetDIBits with bits null fills info's header only.  Rows copied, 0 on
// failure.
extern "C" int GetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, void* bits, BITMAPINFO* info, UINT usage);
extern "C" int SetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, const void* bits, const BITMAPINFO* info,
                         UINT usage);
// Bitmaps into memory contexts (a bitmap lives in one context at a time),
// brushes and fonts; the object of that kind selected before, 0 when
// refused.
extern "C" HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
// The stock brushes and fonts: never freed, DeleteObject leaves them.
extern "C" HGDIOBJ GetStockObject(int index);
bool GDI_IsStockObject(uint32_t object);
extern "C" HBRUSH CreateSolidBrush(COLORREF colour);
// A copy of the bitmap's pixels, tiled from the bitmap's top left.
extern "C" HBRUSH CreatePatternBrush(HBITMAP bitmap);
extern "C" COLORREF SetTextColor(HDC dc, COLORREF colour);
extern "C" COLORREF SetBkColor(HDC dc, COLORREF colour);
extern "C" int SetBkMode(HDC dc, int mode);
// Logical coordinates are device pixels (MM_TEXT, the only mode: any
// other is refused with 0, else the mode before); a logical point p lands
// at viewport origin + p - window origin.  Each Set answers the origin
// before in *old when old is not null; FALSE for a bad context.
constexpr int MM_TEXT = 1;
extern "C" int SetMapMode(HDC dc, int mode);
extern "C" BOOL SetViewportOrgEx(HDC dc, int x, int y, POINT* old);
extern "C" BOOL GetViewportOrgEx(HDC dc, POINT* origin);
extern "C" BOOL SetWindowOrgEx(HDC dc, int x, int y, POINT* old);
extern "C" BOOL GetWindowOrgEx(HDC dc, POINT* origin);
// There are no region objects: a null region (no clip region, the
// context's whole surface) answers SIMPLEREGION, any other RGN_ERROR (0).
using HRGN = uint32_t;
constexpr int RGN_ERROR = 0, NULLREGION = 1, SIMPLEREGION = 2;
extern "C" int SelectClipRgn(HDC dc, HRGN region);
// Any of the 256 three-operand raster operations.  StretchBlt samples the
// nearest source pixel; a negative extent mirrors.
extern "C" BOOL BitBlt(HDC dc, int x, int y, int width, int height, HDC source, int sx, int sy, DWORD rop);
extern "C" BOOL StretchBlt(HDC dc, int x, int y, int width, int height, HDC source, int sx, int sy, int sw, int sh,
                           DWORD rop);
extern "C" BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop);
// The source rectangle of a packed DIB (CreateDIBitmap's kinds; y counted
// from the bottom row of a bottom-up DIB) stretched as StretchBlt does;
// the source's rows as drawn, 0 on failure.  bits must hold every row.
extern "C" int StretchDIBits(HDC dc, int x, int y, int width, int height, int sx, int sy, int sw, int sh,
                             const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop);
// The brush's pattern over the rectangle (right and bottom excluded);
// NULL_BRUSH paints nothing.
extern "C" int FillRect(HDC dc, const RECT* rect, HBRUSH brush);

// ---- fonts, text, device capabilities and icons ---------------------------
//
// Glyphs come from the font layer (DejaVu Sans where a face is not
// installed); a context without a selected font draws with the stock font,
// DejaVu Sans at 8 points (11 pixels) at 96 dpi.  Text is drawn into the
// selected bitmap in the text colour, over a background-coloured cell when
// the background mode is OPAQUE.

constexpr UINT DT_TOP = 0x0, DT_LEFT = 0x0, DT_CENTER = 0x1, DT_RIGHT = 0x2, DT_VCENTER = 0x4, DT_BOTTOM = 0x8,
               DT_WORDBREAK = 0x10, DT_SINGLELINE = 0x20, DT_NOCLIP = 0x100, DT_CALCRECT = 0x400, DT_NOPREFIX = 0x800;
constexpr int BITSPIXEL = 12, PLANES = 14, LOGPIXELSX = 88, LOGPIXELSY = 90;
constexpr int TECHNOLOGY = 2, HORZSIZE = 4, VERTSIZE = 6, HORZRES = 8, VERTRES = 10, NUMCOLORS = 24, ASPECTX = 40,
              ASPECTY = 42, ASPECTXY = 44, PHYSICALWIDTH = 110, PHYSICALHEIGHT = 111, PHYSICALOFFSETX = 112,
              PHYSICALOFFSETY = 113;
constexpr UINT DI_MASK = 1, DI_IMAGE = 2, DI_NORMAL = 3;

// Gdi.h's LOGFONTW; 0 when the font layer has no font file at all.
extern "C" HFONT CreateFontIndirectW(const LOGFONTW* font);
// The advance sum of the string and the cell height.
extern "C" BOOL GetTextExtentPoint32W(HDC dc, LPCWSTR text, int count, SIZE* size);
// (x, y) is the top left of the first character's cell.
extern "C" BOOL TextOutW(HDC dc, int x, int y, LPCWSTR text, int count);
// count -1: up to the terminator.  Lines break at line ends (not with
// DT_SINGLELINE) and, with DT_WORDBREAK, at the last space that keeps a
// line inside the box; '&' underlines the next character and "&&" is one
// '&' unless DT_NOPREFIX.  DT_CALCRECT sets the right and bottom to the
// widest line and the lines' height without drawing.  Clipped to the box
// unless DT_NOCLIP.  The text's height (from the box's top with DT_VCENTER
// or DT_BOTTOM), 0 for a bad context.
extern "C" int DrawTextW(HDC dc, LPCWSTR text, int count, RECT* rect, UINT format);
// LOGPIXELSX and LOGPIXELSY: 96; BITSPIXEL: the selected bitmap's depth
// (the display's for the other contexts); PLANES: 1; 0 otherwise.  A
// printer context answers what its driver's PDEV gave (GdiPrinter.h):
// resolution, printable area, paper and offsets at the printer's
// resolution, as the engine answers from the driver's GDIINFO.
extern "C" int GetDeviceCaps(HDC dc, int index);
// The icon's mask ANDed and its image XORed in (DI_NORMAL), stretched to
// width x height (0: the icon's own size); an icon without an image has
// its mask above its image in a mask of double height.
extern "C" BOOL DrawIconEx(HDC dc, int x, int y, HICON icon, int width, int height, UINT step, HBRUSH flicker,
                           UINT flags);

// ---- window contexts and layout --------------------------------------------
//
// A window's context (libuser32.so's GetDC and BeginPaint make them) draws
// into a bitmap it never selects: logical (0, 0) is area's top left, and
// nothing outside clip is touched (both in the bitmap's pixels).  With
// target 0 it draws nowhere (nothing is being rendered), though it
// measures text.  Freed with DeleteDC.
constexpr DWORD LAYOUT_RTL = 0x1, LAYOUT_BITMAPORIENTATIONPRESERVED = 0x8;
HDC GDI_CreateWindowDC(HBITMAP target, const RECT& area, const RECT& clip, DWORD layout);
// LAYOUT_RTL mirrors the context: x runs leftwards from the right edge of
// the window's area (of the bitmap for a memory context).  Rectangles and
// text boxes land mirrored; glyphs stay readable; blits and icons are
// mirrored too unless LAYOUT_BITMAPORIENTATIONPRESERVED.  The layout
// before; GDI_ERROR for a handle that is no context.
extern "C" DWORD SetLayout(HDC dc, DWORD layout);
extern "C" DWORD GetLayout(HDC dc);
// The brush of a system colour index (0-63), outside the object table like
// the stock objects, so it is never freed and never counted; asking again
// gives the same handle (with the colour given).
HBRUSH GDI_SystemBrush(int index, COLORREF colour);
