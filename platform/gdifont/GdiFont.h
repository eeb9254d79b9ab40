// The font side of the graphics device interface, over FreeType and
// fontconfig: device contexts that hold one selected font and one selected
// bitmap, logical fonts, text and outline metrics, glyph bitmaps and native
// outlines, DIB sections, text drawn into them and text extents.
//
// Device space is y downwards; glyph outlines and glyph origins come back
// y upwards as the interface has always answered them.  Text is drawn
// transparently: only ink pixels change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/wintypes/WinTypes.h"

// The font layer keeps its own pointer handles and records: they live in
// this namespace so that the only device contexts, bitmaps and fonts other
// code sees under the interface's names are Gdi.h's.  Inside the graphics
// library and the font processor these serve the glyph and text work.
namespace gdifont {

struct GDI_Object;
struct GDI_Context;
using HGDIOBJ = GDI_Object*;
using HFONT = GDI_Object*;
using HBITMAP = GDI_Object*;
using HDC = GDI_Context*;
using COLORREF = DWORD;  // 0x00BBGGRR

constexpr int MM_TEXT = 1;
constexpr DWORD GDI_ERROR = 0xFFFFFFFFu;
constexpr int LF_FACESIZE = 32;
constexpr BYTE ANSI_CHARSET = 0;
constexpr BYTE DEFAULT_CHARSET = 1;
constexpr BYTE SYMBOL_CHARSET = 2;

// The display; the device name must be "DISPLAY", the other three NULL.
HDC CreateDCA(LPCSTR driver, LPCSTR device, LPCSTR output, const void* init);
// A memory context with the stock font and a 1 x 1 one-bit stock bitmap.
HDC CreateCompatibleDC(HDC dc);
BOOL DeleteDC(HDC dc);
// Only MM_TEXT exists; answers the previous mode, 0 for anything else.
int SetMapMode(HDC dc, int mode);

struct LOGFONTA {
  LONG lfHeight;  // < 0: character (em) height; > 0: cell height; 0: default
  LONG lfWidth;   // average character width, 0 = the design's
  LONG lfEscapement;  // tenths of a degree, counter-clockwise; text drawing only
  LONG lfOrientation;
  LONG lfWeight;
  BYTE lfItalic;
  BYTE lfUnderline;
  BYTE lfStrikeOut;
  BYTE lfCharSet;
  BYTE lfOutPrecision;
  BYTE lfClipPrecision;
  BYTE lfQuality;
  BYTE lfPitchAndFamily;
  char lfFaceName[LF_FACESIZE];
};
struct LOGFONTW {
  LONG lfHeight;
  LONG lfWidth;
  LONG lfEscapement;
  LONG lfOrientation;
  LONG lfWeight;
  BYTE lfItalic;
  BYTE lfUnderline;
  BYTE lfStrikeOut;
  BYTE lfCharSet;
  BYTE lfOutPrecision;
  BYTE lfClipPrecision;
  BYTE lfQuality;
  BYTE lfPitchAndFamily;
  WCHAR lfFaceName[LF_FACESIZE];
};

// The face name is read up to its terminator or its 32nd unit, whichever
// comes first.  It is matched through fontconfig with the weight and the
// slant; a name fontconfig does not know falls back to its best match for
// it (on Debian the "sans-serif" family, DejaVu Sans).  NULL when no font
// file can be opened at all.
HFONT CreateFontIndirectA(const LOGFONTA* font);
HFONT CreateFontIndirectW(const LOGFONTW* font);
// Fonts and bitmaps; selecting answers the object of the same kind that was
// selected before.  Stock objects survive DeleteObject; an object selected
// into a context cannot be deleted.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
BOOL DeleteObject(HGDIOBJ object);

struct TEXTMETRICA {
  LONG tmHeight;
  LONG tmAscent;
  LONG tmDescent;
  LONG tmInternalLeading;
  LONG tmExternalLeading;
  LONG tmAveCharWidth;
  LONG tmMaxCharWidth;
  LONG tmWeight;
  LONG tmOverhang;
  LONG tmDigitizedAspectX;
  LONG tmDigitizedAspectY;
  BYTE tmFirstChar;
  BYTE tmLastChar;
  BYTE tmDefaultChar;
  BYTE tmBreakChar;
  BYTE tmItalic;
  BYTE tmUnderlined;
  BYTE tmStruckOut;
  BYTE tmPitchAndFamily;
  BYTE tmCharSet;
};
BOOL GetTextMetricsA(HDC dc, TEXTMETRICA* metrics);

struct POINT {
  LONG x;
  LONG y;
};
struct RECT {
  LONG left, top, right, bottom;
};
struct SIZE {
  LONG cx;
  LONG cy;
};

// The name fields hold offsets from the start of the record, as the
// interface has them; the names follow the record inside the same buffer.
struct OUTLINETEXTMETRICA {
  UINT otmSize;
  TEXTMETRICA otmTextMetrics;
  BYTE otmFiller;
  BYTE otmPanoseNumber[10];
  UINT otmfsSelection;
  UINT otmfsType;
  int otmsCharSlopeRise;
  int otmsCharSlopeRun;
  int otmItalicAngle;
  UINT otmEMSquare;
  int otmAscent;
  int otmDescent;
  UINT otmLineGap;
  UINT otmsCapEmHeight;
  UINT otmsXHeight;
  RECT otmrcFontBox;
  int otmMacAscent;
  int otmMacDescent;
  UINT otmMacLineGap;
  UINT otmusMinimumPPEM;
  POINT otmptSubscriptSize;
  POINT otmptSubscriptOffset;
  POINT otmptSuperscriptSize;
  POINT otmptSuperscriptOffset;
  UINT otmsStrikeoutSize;
  int otmsStrikeoutPosition;
  int otmsUnderscoreSize;
  int otmsUnderscorePosition;
  uintptr_t otmpFamilyName;
  uintptr_t otmpFaceName;
  uintptr_t otmpStyleName;
  uintptr_t otmpFullName;
};
// With a NULL buffer: the size the record and its names need, 0 for a font
// without outlines.  Otherwise fills at most size bytes and answers the
// size, or 0 when size is too small for the whole record.
UINT GetOutlineTextMetricsA(HDC dc, UINT size, OUTLINETEXTMETRICA* metrics);

struct FIXED {
  WORD fract;
  int16_t value;
};
struct MAT2 {
  FIXED eM11, eM12, eM21, eM22;
};
struct GLYPHMETRICS {
  UINT gmBlackBoxX;
  UINT gmBlackBoxY;
  POINT gmptGlyphOrigin;  // y upwards from the baseline
  int16_t gmCellIncX;
  int16_t gmCellIncY;
};
struct POINTFX {
  FIXED x, y;
};
struct TTPOLYGONHEADER {
  DWORD cb;  // the polygon's bytes, this header included
  DWORD dwType;
  POINTFX pfxStart;
};
struct TTPOLYCURVE {
  WORD wType;
  WORD cpfx;
  POINTFX apfx[1];
};
constexpr UINT GGO_BITMAP = 1;
constexpr UINT GGO_NATIVE = 2;
constexpr DWORD TT_POLYGON_TYPE = 24;
constexpr WORD TT_PRIM_LINE = 1;
constexpr WORD TT_PRIM_QSPLINE = 2;
constexpr WORD TT_PRIM_CSPLINE = 3;

// GGO_BITMAP: rows of the black box, each padded to four bytes, top row
// first, under the MAT2; GGO_NATIVE: the untransformed outline as polygons
// of lines and quadratic splines (cubic designs give TT_PRIM_CSPLINE).
// With no buffer (or size 0): the bytes needed.  GDI_ERROR for a bad
// context, format or matrix, or a buffer that is too small.  The A form
// reads the code as one or two bytes of the ANSI code page.
DWORD GetGlyphOutlineA(HDC dc, UINT code, UINT format, GLYPHMETRICS* metrics, DWORD size, void* buffer,
                       const MAT2* matrix);
DWORD GetGlyphOutlineW(HDC dc, UINT code, UINT format, GLYPHMETRICS* metrics, DWORD size, void* buffer,
                       const MAT2* matrix);
// GetGlyphOutlineW's bytes in one request: the size query and the copy
// each load and render the glyph again, which the engine's own glyph
// caches need not pay twice.  False (last error set) where GetGlyphOutlineW
// answers GDI_ERROR to its size query.
bool GetGlyphData(HDC dc, UINT code, UINT format, GLYPHMETRICS* metrics, const MAT2* matrix,
                  std::vector<uint8_t>* bytes);

struct BITMAPINFOHEADER {
  DWORD biSize;  // 40
  LONG biWidth;
  LONG biHeight;  // < 0: top row first
  WORD biPlanes;
  WORD biBitCount;  // 1 or 24
  DWORD biCompression;  // BI_RGB
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
};
struct RGBQUAD {
  BYTE rgbBlue, rgbGreen, rgbRed, rgbReserved;
};
struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[2];
};
constexpr DWORD BI_RGB = 0;
constexpr UINT DIB_RGB_COLORS = 0;
// One-bit (two colours) and 24-bit sections, rows padded to four bytes; the
// bits stay valid until the bitmap is deleted.
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD offset);

COLORREF SetTextColor(HDC dc, COLORREF colour);
// The reference point is the top left of the first character's cell,
// turned with the font's escapement; a one-bit bitmap takes the palette
// entry nearer the text colour.
BOOL TextOutA(HDC dc, int x, int y, LPCSTR text, int count);
BOOL TextOutW(HDC dc, int x, int y, LPCWSTR text, int count);
// The advance sum of the string and the cell height.
BOOL GetTextExtentPoint32A(HDC dc, LPCSTR text, int count, SIZE* size);
BOOL GetTextExtentPoint32W(HDC dc, LPCWSTR text, int count, SIZE* size);

}  // namespace gdifont

// Each character's advance in 1/64 pixel, the steps the extent adds up
// and rounds once, so that a caller can measure every prefix of a line in
// one pass; all 0 and false for a context without a font.
bool GDI_TextAdvances(gdifont::HDC dc, const char16_t* text, std::size_t count, std::vector<long>* advances);
// Glyph requests served by GetGlyphOutlineA/W since the process started,
// so that callers can see a cache at work.
uint64_t GDI_GlyphRequests();
// The file and face index a font resolved to (empty for a bad handle).
const char* GDI_FontFile(gdifont::HFONT font);
// The font's escapement (tenths of a degree), 0 for a bad handle.
LONG GDI_FontEscapement(gdifont::HFONT font);
// fontconfig's process-wide configuration, loaded on the first call and
// given back at exit; false when it cannot be loaded.  The font
// enumeration and the realisation share it, as loading it costs more than
// a page of text.
bool GDI_FontconfigReady();
