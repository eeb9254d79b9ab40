// The graphics engine as a printer graphics driver sees it: the objects the
// engine hands to the driver's Drv* entry points (surfaces, paths, clips,
// brushes, colour translations, transforms, fonts and strings) and the
// Eng* callbacks the driver calls back.  Records have the engine's public
// fields first, in its 64-bit layout; what only the engine needs lives in
// its own record behind the public one.  Wide text is UTF-16.
//
// The stand-in also does the engine's side of the conversation: the calls
// named GDI_* are what the engine does for an application (make a device
// for a loaded driver, make objects, call a hooked driver routine and break
// the call up when the driver refuses it).  platform/gdi/README.md
// documents every call.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/gdi/GdiRop2.h"
#include "platform/store/Printers.h"  // SIZEL and RECTL
#include "platform/wintypes/WinTypes.h"

using FLONG = uint32_t;
using FIX = int32_t;  // 28.4 fixed point
using FLOATL = float;
using HGLYPH = uint32_t;
using ROP4 = uint32_t;
using MIX = uint32_t;
using ULONG_PTR = uintptr_t;

struct GDI_Device;
struct GDI_Surface;
struct GDI_Palette;
using HDEV = GDI_Device*;
using HSURF = GDI_Surface*;
using HBITMAP_ENG = GDI_Surface*;
using HPALETTE_ENG = GDI_Palette*;
using DHPDEV = void*;
using DHSURF = void*;

struct POINTL {
  LONG x, y;
};
struct POINTFIX {
  FIX x, y;
};
struct RECTFX {
  FIX xLeft, yTop, xRight, yBottom;
};

constexpr FIX FixFromLong(LONG v) { return static_cast<FIX>(static_cast<uint32_t>(v) << 4); }

// ---- surfaces ---------------------------------------------------------------

constexpr ULONG BMF_1BPP = 1, BMF_4BPP = 2, BMF_8BPP = 3, BMF_16BPP = 4, BMF_24BPP = 5,
                BMF_32BPP = 6;
constexpr ULONG BMF_TOPDOWN = 0x0001;  // engine bitmap flag: first row at the lowest address
constexpr uint16_t STYPE_BITMAP = 0, STYPE_DEVICE = 1, STYPE_DEVBITMAP = 3;

constexpr FLONG HOOK_BITBLT = 0x00000001, HOOK_STRETCHBLT = 0x00000002, HOOK_TEXTOUT = 0x00000008,
                HOOK_STROKEPATH = 0x00000020, HOOK_FILLPATH = 0x00000040,
                HOOK_STROKEANDFILLPATH = 0x00000080, HOOK_COPYBITS = 0x00000400,
                HOOK_STRETCHBLTROP = 0x00002000;

struct SURFOBJ {
  DHSURF dhsurf;
  HSURF hsurf;
  DHPDEV dhpdev;
  HDEV hdev;
  SIZEL sizlBitmap;
  ULONG cjBits;
  void* pvBits;   // lowest address of the bits
  void* pvScan0;  // first row (the top one)
  LONG lDelta;    // bytes from one row to the next, negative for bottom-up bitmaps
  ULONG iUniq;
  ULONG iBitmapFormat;
  uint16_t iType;
  uint16_t fjBitmap;
};

// Bits per pixel of a BMF_ format, 0 for an unknown one.
ULONG GDI_BitsPerPixel(ULONG format);
// The row width in bytes of a bitmap the engine makes: padded to 4 bytes.
LONG GDI_RowBytes(ULONG format, LONG width);

// A bitmap of the engine.  bits NULL: the engine allocates zeroed bits with
// rows of width bytes (0: its own padding), top-down with BMF_TOPDOWN, else
// bottom-up (negative lDelta).  bits given: the caller's memory, which stays
// the caller's.  NULL for a bad size or format.
extern "C" HBITMAP_ENG EngCreateBitmap(SIZEL size, LONG width, ULONG format, FLONG flags, void* bits);
// A device-managed surface: no bits, drawn only by its driver.
extern "C" HSURF EngCreateDeviceSurface(DHSURF dhsurf, SIZEL size, ULONG format);
// Ties the surface to the device and records which drawing calls its driver
// hooks.  FALSE for an unknown surface or device.
extern "C" BOOL EngAssociateSurface(HSURF surface, HDEV device, FLONG hooks);
extern "C" BOOL EngDeleteSurface(HSURF surface);
// The surface's public record (NULL for an unknown handle); one lock per call.
extern "C" SURFOBJ* EngLockSurface(HSURF surface);
extern "C" void EngUnlockSurface(SURFOBJ* surface);
// Fills the rectangle of a bitmap with a colour index.  FALSE for a device
// surface (the driver has to do it) or bad arguments.
extern "C" BOOL EngEraseSurface(SURFOBJ* surface, RECTL* rect, ULONG colour);
// The hooks recorded by EngAssociateSurface.
FLONG GDI_SurfaceHooks(const SURFOBJ* surface);
// Pixel access on bitmaps (tests and the player): the pixel as an index
// in the bitmap's format; out of range reads 0 and writes nothing.
ULONG GDI_GetPixel(const SURFOBJ* surface, LONG x, LONG y);
void GDI_SetPixel(SURFOBJ* surface, LONG x, LONG y, ULONG value);

// ---- palettes and colour translation -----------------------------------------

constexpr ULONG PAL_INDEXED = 0x1, PAL_BITFIELDS = 0x2, PAL_RGB = 0x4, PAL_BGR = 0x8;
extern "C" HPALETTE_ENG EngCreatePalette(ULONG mode, ULONG colours, ULONG* table, FLONG red, FLONG green,
                                         FLONG blue);
extern "C" BOOL EngDeletePalette(HPALETTE_ENG palette);
// The palette's mode, 0 for an unknown handle.
ULONG GDI_PaletteMode(HPALETTE_ENG palette);

constexpr FLONG XO_TRIVIAL = 0x1, XO_TABLE = 0x2, XO_TO_MONO = 0x4;
struct XLATEOBJ {
  ULONG iUniq;
  FLONG flXlate;
  uint16_t iSrcType;
  uint16_t iDstType;
  ULONG cEntries;
  ULONG* pulXlate;
};
// Trivial: the index itself.  Table: its entry, 0 for an index beyond it.
// Bit fields: the device colour 0xRRGGBB of the pixel's channels.
extern "C" ULONG XLATEOBJ_iXlate(XLATEOBJ* xlate, ULONG colour);
// A table translation (the table is copied); entries 0 gives a trivial one.
XLATEOBJ* GDI_CreateXlate(const ULONG* table, ULONG entries);
// The translation of a direct-colour source whose channels lie in the masks
// (PAL_BITFIELDS, as 16- and 32-bit bitmaps and RGB-ordered 24-bit ones
// come) to the device's PAL_BGR colours: each channel widened or cut to 8
// bits, bits outside the masks (alpha) dropped.
XLATEOBJ* GDI_CreateBitfieldXlate(FLONG red, FLONG green, FLONG blue);
void GDI_DeleteXlate(XLATEOBJ* xlate);

// ---- transforms -------------------------------------------------------------

struct XFORML {
  FLOATL eM11, eM12, eM21, eM22, eDx, eDy;
};
constexpr ULONG GX_IDENTITY = 0, GX_OFFSET = 1, GX_SCALE = 2, GX_GENERAL = 3;
constexpr ULONG XF_LTOL = 0, XF_INV_LTOL = 1, XF_LTOFX = 2, XF_INV_FXTOL = 3;
struct XFORMOBJ {
  ULONG ulReserved;
};
// The matrix and its kind (GX_*); 0xFFFFFFFF for a null object.
extern "C" ULONG XFORMOBJ_iGetXform(XFORMOBJ* xform, XFORML* out);
// Maps points: XF_LTOL POINTL to POINTL (rounded), XF_INV_LTOL the inverse,
// XF_LTOFX POINTL to POINTFIX, XF_INV_FXTOL POINTFIX back to POINTL.
// FALSE for an unknown mode, a null argument or a singular inverse.
extern "C" BOOL XFORMOBJ_bApplyXform(XFORMOBJ* xform, ULONG mode, ULONG count, void* in, void* out);
XFORMOBJ* GDI_CreateXform(const XFORML& matrix);
void GDI_DeleteXform(XFORMOBJ* xform);

// ---- paths ------------------------------------------------------------------

constexpr FLONG PO_BEZIERS = 0x1, PO_ELLIPSE = 0x2, PO_ALL_INTEGERS = 0x4;
constexpr FLONG PD_BEGINSUBPATH = 0x1, PD_ENDSUBPATH = 0x2, PD_RESETSTYLE = 0x4,
                PD_CLOSEFIGURE = 0x8, PD_BEZIERS = 0x10;
struct PATHOBJ {
  FLONG fl;
  ULONG cCurves;
};
struct PATHDATA {
  FLONG flags;
  ULONG count;
  POINTFIX* pptfx;
};
// Most points one PATHDATA record carries; longer runs continue in the
// next record, Bezier runs in whole curves.
constexpr ULONG kPathRecordPoints = 48;

extern "C" PATHOBJ* EngCreatePath();
extern "C" void EngDeletePath(PATHOBJ* path);
extern "C" BOOL PATHOBJ_bMoveTo(PATHOBJ* path, POINTFIX point);
extern "C" BOOL PATHOBJ_bPolyLineTo(PATHOBJ* path, const POINTFIX* points, ULONG count);
// count must be a multiple of 3 (two control points and an end point each).
extern "C" BOOL PATHOBJ_bPolyBezierTo(PATHOBJ* path, const POINTFIX* points, ULONG count);
extern "C" BOOL PATHOBJ_bCloseFigure(PATHOBJ* path);
// Four Beziers around the box and PO_ELLIPSE.
BOOL GDI_PathAddEllipse(PATHOBJ* path, const RECTFX& box);
extern "C" void PATHOBJ_vEnumStart(PATHOBJ* path);
// The next record; TRUE while more follow.  A record that starts a subpath
// has PD_BEGINSUBPATH and its first point is the subpath's start; the last
// record of a subpath has PD_ENDSUBPATH (and PD_CLOSEFIGURE when closed).
// PD_BEZIERS: after the start point (if any) the points come in threes.
extern "C" BOOL PATHOBJ_bEnum(PATHOBJ* path, PATHDATA* data);
extern "C" void PATHOBJ_vGetBounds(PATHOBJ* path, RECTFX* bounds);
// A new path with every Bezier replaced by lines (no Bezier flag left).
PATHOBJ* GDI_FlattenPath(PATHOBJ* path);
// A path whose enumeration hands out exactly these records (points copied),
// with fl added to its flags: what another engine or a damaged metafile may
// give a driver, such as a Bezier record whose points do not come in threes.
// Bounds, flattening and widening read it as the subpaths its records
// describe.  Delete it with EngDeletePath.
PATHOBJ* GDI_CreatePathFromRecords(const PATHDATA* records, ULONG count, FLONG fl);
// Paths made and not yet deleted (EngCreatePath, CLIPOBJ_ppoGetPath and
// the paths the engine makes for itself): a driver that takes a path must
// give it back.
long GDI_LivePaths();

// ---- line attributes and brushes --------------------------------------------

union FLOAT_LONG {
  FLOATL e;
  LONG l;
};
constexpr FLONG LA_GEOMETRIC = 0x1, LA_ALTERNATE = 0x2, LA_STARTGAP = 0x4, LA_STYLED = 0x8;
constexpr ULONG JOIN_ROUND = 0, JOIN_BEVEL = 1, JOIN_MITER = 2;
constexpr ULONG ENDCAP_ROUND = 0, ENDCAP_SQUARE = 1, ENDCAP_BUTT = 2;
struct LINEATTRS {
  FLONG fl;
  ULONG iJoin;
  ULONG iEndCap;
  FLOAT_LONG elWidth;  // geometric: world units (e); cosmetic: pixels (l)
  FLOATL eMiterLimit;
  ULONG cstyle;
  FLOAT_LONG* pstyle;
  FLOAT_LONG elStyleState;
};
// A fill path that covers a geometric stroke of the path under the
// transform (NULL: identity): each segment widened into a quadrilateral,
// joins and ends covered by polygons; fill it with winding.
PATHOBJ* GDI_WidenPath(PATHOBJ* path, const LINEATTRS* attrs, XFORMOBJ* xform);

constexpr FLONG FP_ALTERNATEMODE = 1, FP_WINDINGMODE = 2;

constexpr ULONG HS_HORIZONTAL = 0, HS_VERTICAL = 1, HS_FDIAGONAL = 2, HS_BDIAGONAL = 3,
                HS_CROSS = 4, HS_DIAGCROSS = 5, HS_DDI_MAX = 6;
struct BRUSHOBJ {
  ULONG iSolidColor;  // 0xFFFFFFFF for a pattern brush
  void* pvRbrush;
  FLONG flColorType;
};
// Memory for the driver's realisation, owned by the brush (freed with it).
extern "C" void* BRUSHOBJ_pvAllocRbrush(BRUSHOBJ* brush, ULONG bytes);
// The realisation, asking the target's driver to make it (DrvRealizeBrush
// with the pattern, mask, translation and hatch index) the first time;
// NULL when the driver refuses or the brush is solid with no target.
extern "C" void* BRUSHOBJ_pvGetRbrush(BRUSHOBJ* brush);
// Solid (colour an index of the target's format).
BRUSHOBJ* GDI_CreateSolidBrush(ULONG colour);
// A pattern (the bitmap is copied) with an optional translation of its
// colours to the target's format, realised for the target surface.
BRUSHOBJ* GDI_CreatePatternBrush(SURFOBJ* pattern, XLATEOBJ* xlate, SURFOBJ* target);
// A hatch (HS_*): an 8 x 8 one-bit pattern, ones in colour, zeros left.
BRUSHOBJ* GDI_CreateHatchBrush(ULONG hatch, ULONG colour, SURFOBJ* target);
void GDI_DeleteBrush(BRUSHOBJ* brush);
// Pattern index at device (x, y) with the brush origin; the solid colour for solid brushes.
ULONG GDI_BrushPixel(const BRUSHOBJ* brush, const POINTL* origin, LONG x, LONG y);
// How often the driver was asked to realise this brush.
ULONG GDI_BrushRealizations(const BRUSHOBJ* brush);

// ---- clips ------------------------------------------------------------------

constexpr uint8_t DC_TRIVIAL = 0, DC_RECT = 1, DC_COMPLEX = 3;
constexpr uint8_t FC_RECT = 1, FC_COMPLEX = 3;
constexpr ULONG CT_RECTANGLES = 0;
constexpr ULONG CD_RIGHTDOWN = 0, CD_LEFTDOWN = 1, CD_RIGHTUP = 2, CD_LEFTUP = 3, CD_ANY = 4;
struct CLIPOBJ {
  ULONG iUniq;
  RECTL rclBounds;
  uint8_t iDComplexity;
  uint8_t iFComplexity;
  uint8_t iMode;
  uint8_t fjOptions;
};
struct ENUMRECTS {
  ULONG c;
  RECTL arcl[1];
};
extern "C" CLIPOBJ* EngCreateClip();
extern "C" void EngDeleteClip(CLIPOBJ* clip);
// The clip becomes the union of the rectangles (empty ones ignored), kept as
// bands of rectangles that do not overlap: DC_RECT for one, DC_COMPLEX for
// more; count 0 makes it DC_TRIVIAL (no clipping).
BOOL GDI_ClipSetRects(CLIPOBJ* clip, const RECTL* rects, ULONG count);
// Starts an enumeration; the number of rectangles.
extern "C" ULONG CLIPOBJ_cEnumStart(CLIPOBJ* clip, BOOL all, ULONG type, ULONG direction, ULONG limit);
// Fills an ENUMRECTS of bytes bytes with as many rectangles as fit; TRUE
// while more follow.
extern "C" BOOL CLIPOBJ_bEnum(CLIPOBJ* clip, ULONG bytes, ULONG* out);
// The region as a path of closed rectangles (delete with EngDeletePath);
// NULL for a trivial clip.
extern "C" PATHOBJ* CLIPOBJ_ppoGetPath(CLIPOBJ* clip);
// TRUE when (x, y) is inside (always for a null or trivial clip).
BOOL GDI_ClipContains(const CLIPOBJ* clip, LONG x, LONG y);

// ---- fonts and strings -------------------------------------------------------

struct GLYPHBITS {
  POINTL ptlOrigin;  // of the bitmap's top-left, relative to the glyph origin, y down
  SIZEL sizlBitmap;
  BYTE aj[1];  // one-bit rows, each padded to a byte, top row first
};
union GLYPHDEF {
  GLYPHBITS* pgb;
  PATHOBJ* ppo;
};
struct GLYPHPOS {
  HGLYPH hg;
  GLYPHDEF* pgdf;
  POINTL ptl;  // glyph origin on the device
};
constexpr ULONG FO_GLYPHBITS = 1, FO_PATHOBJ = 2;
constexpr FLONG FO_TYPE_RASTER = 0x1, FO_TYPE_DEVICE = 0x2, FO_TYPE_TRUETYPE = 0x4;
// Simulations the engine applies to a realised font (in flFontType).
constexpr FLONG FO_SIM_BOLD = 0x2000, FO_SIM_ITALIC = 0x4000;
// How a string's glyphs are placed (STROBJ flAccel).
constexpr FLONG SO_FLAG_DEFAULT_PLACEMENT = 0x1, SO_HORIZONTAL = 0x2, SO_VERTICAL = 0x4, SO_REVERSED = 0x8;

// The font metrics the engine takes from a driver (DrvQueryFont) or makes
// for its own fonts, in the engine's 64-bit layout: the dp fields are byte
// offsets from the record's start (the names and simulations follow it in
// the same block, cjThis bytes in all).  Lengths are in the font's notional
// units, fwdUnitsPerEm to the em.
using FWORD = int16_t;
using PTRDIFF = intptr_t;
struct PANOSE {
  BYTE bFamilyType, bSerifStyle, bWeight, bProportion, bContrast, bStrokeVariation, bArmStyle,
      bLetterform, bMidline, bXHeight;
};
struct IFIMETRICS {
  ULONG cjThis;
  ULONG cjIfiExtra;
  PTRDIFF dpwszFamilyName;
  PTRDIFF dpwszStyleName;
  PTRDIFF dpwszFaceName;
  PTRDIFF dpwszUniqueName;
  PTRDIFF dpFontSim;  // 0: no simulations
  LONG lEmbedId;
  LONG lItalicAngle;
  LONG lCharBias;
  PTRDIFF dpCharSets;
  BYTE jWinCharSet;
  BYTE jWinPitchAndFamily;
  uint16_t usWinWeight;
  FLONG flInfo;
  uint16_t fsSelection;
  uint16_t fsType;
  FWORD fwdUnitsPerEm, fwdLowestPPEm, fwdWinAscender, fwdWinDescender, fwdMacAscender,
      fwdMacDescender, fwdMacLineGap, fwdTypoAscender, fwdTypoDescender, fwdTypoLineGap,
      fwdAveCharWidth, fwdMaxCharInc, fwdCapHeight, fwdXHeight, fwdSubscriptXSize,
      fwdSubscriptYSize, fwdSubscriptXOffset, fwdSubscriptYOffset, fwdSuperscriptXSize,
      fwdSuperscriptYSize, fwdSuperscriptXOffset, fwdSuperscriptYOffset, fwdUnderscoreSize,
      fwdUnderscorePosition, fwdStrikeoutSize, fwdStrikeoutPosition;
  BYTE chFirstChar, chLastChar, chDefaultChar, chBreakChar;
  WCHAR wcFirstChar, wcLastChar, wcDefaultChar, wcBreakChar;
  POINTL ptlBaseline;
  POINTL ptlAspect;
  POINTL ptlCaret;
  RECTL rclFontBox;
  BYTE achVendId[4];
  ULONG cKerningPairs;
  ULONG ulPanoseCulture;
  PANOSE panose;
  void* Align;
};
static_assert(sizeof(IFIMETRICS) == 224 && offsetof(IFIMETRICS, jWinCharSet) == 72 &&
                  offsetof(IFIMETRICS, fwdUnitsPerEm) == 84 && offsetof(IFIMETRICS, panose) == 200,
              "the engine's 64-bit layout");
// The wide text of the block at a dp offset (NULL for offset 0).
inline const char16_t* GDI_IfiText(const IFIMETRICS* ifi, PTRDIFF dp) {
  return ifi == nullptr || dp == 0
             ? nullptr
             : reinterpret_cast<const char16_t*>(reinterpret_cast<const uint8_t*>(ifi) + dp);
}
constexpr FLONG FM_INFO_CONSTANT_WIDTH = 0x1000, FM_INFO_OPTICALLY_FIXED_PITCH = 0x400000,
                FM_INFO_DBCS_FIXED_PITCH = 0x10000000;
constexpr uint16_t FM_SEL_ITALIC = 0x1, FM_SEL_UNDERSCORE = 0x2, FM_SEL_STRIKEOUT = 0x10,
                   FM_SEL_BOLD = 0x20;
// The simulated faces of a font; offsets from the FONTSIM's own start.
struct FONTSIM {
  PTRDIFF dpBold;
  PTRDIFF dpItalic;
  PTRDIFF dpBoldItalic;
};
struct FONTDIFF {
  BYTE jReserved1, jReserved2, jReserved3;
  BYTE bWeight;
  uint16_t usWinWeight;
  uint16_t fsSelection;
  FWORD fwdAveCharWidth;
  FWORD fwdMaxCharInc;
  POINTL ptlCaret;
};
static_assert(sizeof(FONTDIFF) == 20, "FONTDIFF");
// A kerning table ends with an entry of zeros.
struct FD_KERNINGPAIR {
  WCHAR wcFirst;
  WCHAR wcSecond;
  FWORD fwdKern;
};
static_assert(sizeof(FD_KERNINGPAIR) == 6, "FD_KERNINGPAIR");
struct FONTOBJ {
  ULONG iUniq;
  ULONG iFace;
  ULONG cxMax;
  FLONG flFontType;
  ULONG_PTR iTTUniq;
  ULONG_PTR iFile;
  SIZEL sizLogResPpi;
  ULONG ulStyleSize;
  void* pvConsumer;
  void* pvProducer;
};
// One glyph (count 1): *out receives its GLYPHBITS (FO_GLYPHBITS) or
// PATHOBJ (FO_PATHOBJ, 28.4 device coordinates relative to the origin, y
// down), owned by the font.  1, or 0 for a bad mode or glyph.
extern "C" ULONG FONTOBJ_cGetGlyphs(FONTOBJ* font, ULONG mode, ULONG count, HGLYPH* glyphs, void** out);
// Notional (font units) to device.
extern "C" XFORMOBJ* FONTOBJ_pxoGetXform(FONTOBJ* font);
extern "C" IFIMETRICS* FONTOBJ_pifi(FONTOBJ* font);

struct STROBJ {
  ULONG cGlyphs;
  FLONG flAccel;
  ULONG ulCharInc;  // 0: glyphs are not evenly spaced
  RECTL rclBkGround;
  GLYPHPOS* pgp;
  char16_t* pwszOrg;
};
extern "C" void STROBJ_vEnumStart(STROBJ* str);
// The next batch of positions (with their bits); TRUE while more follow.
extern "C" BOOL STROBJ_bEnum(STROBJ* str, ULONG* count, GLYPHPOS** positions);

// A font of the face at an em height in device pixels; NULL when no font
// file can be found.  The string's glyphs are placed from origin (the
// baseline) by their advances.
FONTOBJ* GDI_CreateFont(const char16_t* face, LONG emHeight, BOOL bold, BOOL italic);
void GDI_DeleteFont(FONTOBJ* font);
STROBJ* GDI_CreateString(FONTOBJ* font, const char16_t* text, ULONG length, POINTL origin);
void GDI_DeleteString(STROBJ* str);
// A device font: face iFace of the device's driver, realised with the
// transform from its notional units to device pixels (no offset).  Its
// metrics are the driver's (DrvQueryFont), a string's advances the
// driver's widths (DrvQueryAdvanceWidths); the engine has no glyphs for it.
// NULL for a null device.
FONTOBJ* GDI_CreateDeviceFont(HDEV device, ULONG face, const XFORML& notionalToDevice);
// Replaces what FONTOBJ_cGetGlyphs answers for one glyph of an engine font:
// the outline (the font takes the path and deletes it with itself; NULL
// keeps the current one) and the bitmap (copied; NULL keeps the current
// one).  FALSE for a device font or a null font.
BOOL GDI_SetFontGlyph(FONTOBJ* font, HGLYPH glyph, PATHOBJ* path, const GLYPHBITS* bits);

struct WCRUN {
  char16_t wcLow;
  uint16_t cGlyphs;
  HGLYPH* phg;
};
struct FD_GLYPHSET {
  ULONG cjThis;
  FLONG flAccel;
  ULONG cGlyphsSupported;
  ULONG cRuns;
  WCRUN awcrun[1];
};
// The characters of bytes first .. first + count - 1 of a code page (0:
// the ANSI code page), each mapped to its byte as the glyph handle, in runs
// of consecutive Unicode values.  One block (free with EngFreeMem); NULL for
// an unknown code page.
extern "C" FD_GLYPHSET* EngComputeGlyphSet(int codePage, int first, int count);

// What DrvQueryFontData answers about one glyph (28.4 fixed point; ptqD
// the advance vector with the 28.4 value in the high parts).
struct LARGE_INTEGER {
  DWORD LowPart;
  LONG HighPart;
};
struct POINTQF {
  LARGE_INTEGER x, y;
};
struct GLYPHDATA {
  GLYPHDEF gdf;
  HGLYPH hg;
  FIX fxD;
  FIX fxA;
  FIX fxAB;
  FIX fxInkTop;
  FIX fxInkBottom;
  RECTL rclInk;
  POINTQF ptqD;
};
struct POINTE {
  FLOATL x, y;
};
struct FD_XFORM {
  FLOATL eXX, eXY, eYX, eYY;
};
// The extents of a realised font (DrvQueryFontData with QFD_MAXEXTENTS).
struct FD_DEVICEMETRICS {
  FLONG flRealizedType;
  POINTE pteBase;
  POINTE pteSide;
  LONG lD;
  FIX fxMaxAscender;
  FIX fxMaxDescender;
  POINTL ptlUnderline1;
  POINTL ptlStrikeOut;
  POINTL ptlULThickness;
  POINTL ptlSOThickness;
  ULONG cxMax;
  ULONG cyMax;
  ULONG cjGlyphMax;
  FD_XFORM fdxQuantized;
  LONG lNonLinearExtLeading;
  LONG lNonLinearIntLeading;
  LONG lNonLinearMaxCharWidth;
  LONG lNonLinearAvgCharWidth;
  LONG lMinA;
  LONG lMinC;
  LONG lMinD;
  LONG alReserved[1];
};
static_assert(sizeof(FD_DEVICEMETRICS) == 124, "FD_DEVICEMETRICS");
constexpr ULONG QFD_GLYPHANDBITMAP = 1, QFD_GLYPHANDOUTLINE = 2, QFD_MAXEXTENTS = 3;
constexpr ULONG QFT_LIGATURES = 1, QFT_KERNPAIRS = 2, QFT_GLYPHSET = 3;
constexpr ULONG QAW_GETWIDTHS = 0, QAW_GETEASYWIDTHS = 1;
constexpr LONG FD_ERROR = -1;
extern "C" void* EngAllocMem(ULONG flags, ULONG bytes, ULONG tag);
extern "C" void EngFreeMem(void* block);
constexpr ULONG FL_ZERO_MEMORY = 1;

// ---- driver resources, printer data and output ----------------------------

// A resource (name, type) of a module and its size in *size; NULL when
// missing.  The module is a resource module (RSM_Module), whose typed data
// answer, unless the test registered that resource of that address with
// GDI_RegisterResource, which then answers in its place (an empty
// registration hides the module's own).
extern "C" void* EngFindResource(const void* module, int name, int type, ULONG* size);
bool GDI_RegisterResource(const void* module, int name, int type, const void* data, ULONG size);
// Drops a registration, so the module's own resource answers again.
void GDI_ForgetResource(const void* module, int name, int type);
// The printer's data from the settings store (the spooler's GetPrinterData).
extern "C" DWORD EngGetPrinterData(HANDLE printer, const char16_t* name, DWORD* type, BYTE* data, DWORD size,
                                   DWORD* needed);
// Into the job's output (platform/spooler).
extern "C" BOOL EngWritePrinter(HANDLE printer, const void* data, DWORD bytes, DWORD* written);

// ---- the driver interface -----------------------------------------------------

struct DRVFN {
  ULONG iFunc;
  void (*pfn)();
};
struct DRVENABLEDATA {
  ULONG iDriverVersion;
  ULONG c;
  DRVFN* pdrvfn;
};
static_assert(sizeof(DRVENABLEDATA) >= 12, "the engine's size check");
constexpr ULONG DDI_DRIVER_VERSION_NT5 = 0x20000;
constexpr ULONG DRVQUERY_USERMODE = 1;

// The engine's function indexes.
constexpr ULONG INDEX_DrvEnablePDEV = 0, INDEX_DrvCompletePDEV = 1, INDEX_DrvDisablePDEV = 2,
                INDEX_DrvEnableSurface = 3, INDEX_DrvDisableSurface = 4, INDEX_DrvResetPDEV = 7,
                INDEX_DrvRealizeBrush = 12, INDEX_DrvStrokePath = 14, INDEX_DrvFillPath = 15,
                INDEX_DrvStrokeAndFillPath = 16, INDEX_DrvBitBlt = 18, INDEX_DrvCopyBits = 19,
                INDEX_DrvStretchBlt = 20, INDEX_DrvTextOut = 23, INDEX_DrvEscape = 24,
                INDEX_DrvQueryFont = 26, INDEX_DrvQueryFontTree = 27, INDEX_DrvQueryFontData = 28,
                INDEX_DrvSendPage = 32, INDEX_DrvStartPage = 33, INDEX_DrvEndDoc = 34,
                INDEX_DrvStartDoc = 35, INDEX_DrvGetGlyphMode = 37,
                INDEX_DrvQueryAdvanceWidths = 53, INDEX_DrvStretchBltROP = 69;

struct COLORADJUSTMENT {
  uint16_t caSize, caFlags, caIlluminantIndex, caRedGamma, caGreenGamma, caBlueGamma,
      caReferenceBlack, caReferenceWhite;
  int16_t caContrast, caBrightness, caColorfulness, caRedGreenTint;
};
constexpr ULONG BLACKONWHITE = 1, WHITEONBLACK = 2, COLORONCOLOR = 3, HALFTONE = 4;

// What a path or blt routine answers besides TRUE and FALSE when it failed
// (FALSE asks the engine for a simpler call instead).
constexpr BOOL DDI_ERROR = -1;

using PFN_DrvCopyBits = BOOL (*)(SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*);
using PFN_DrvBitBlt = BOOL (*)(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*,
                               POINTL*, BRUSHOBJ*, POINTL*, ROP4);
using PFN_DrvStretchBlt = BOOL (*)(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*,
                                   COLORADJUSTMENT*, POINTL*, RECTL*, RECTL*, POINTL*, ULONG);
using PFN_DrvStretchBltROP = BOOL (*)(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*,
                                      COLORADJUSTMENT*, POINTL*, RECTL*, RECTL*, POINTL*, ULONG,
                                      BRUSHOBJ*, ROP4);
using PFN_DrvStrokePath = BOOL (*)(SURFOBJ*, PATHOBJ*, CLIPOBJ*, XFORMOBJ*, BRUSHOBJ*, POINTL*,
                                   LINEATTRS*, MIX);
using PFN_DrvFillPath = BOOL (*)(SURFOBJ*, PATHOBJ*, CLIPOBJ*, BRUSHOBJ*, POINTL*, MIX, FLONG);
using PFN_DrvStrokeAndFillPath = BOOL (*)(SURFOBJ*, PATHOBJ*, CLIPOBJ*, XFORMOBJ*, BRUSHOBJ*,
                                          LINEATTRS*, BRUSHOBJ*, POINTL*, MIX, FLONG);
using PFN_DrvRealizeBrush = BOOL (*)(BRUSHOBJ*, SURFOBJ*, SURFOBJ*, SURFOBJ*, XLATEOBJ*, ULONG);
using PFN_DrvTextOut = BOOL (*)(SURFOBJ*, STROBJ*, FONTOBJ*, CLIPOBJ*, RECTL*, RECTL*, BRUSHOBJ*,
                                BRUSHOBJ*, POINTL*, MIX);
using PFN_DrvQueryFont = IFIMETRICS* (*)(DHPDEV, ULONG_PTR, ULONG, ULONG_PTR*);
using PFN_DrvQueryAdvanceWidths = BOOL (*)(DHPDEV, FONTOBJ*, ULONG, HGLYPH*, void*, ULONG);

// A device of a loaded driver (the table is copied); the PDEV is set once
// the driver made one.
HDEV GDI_CreateDevice(const DRVENABLEDATA* driver);
void GDI_SetDevicePdev(HDEV device, DHPDEV pdev);
void GDI_DeleteDevice(HDEV device);
// The driver's entry of that index, NULL when the table lacks it.
void (*GDI_DriverFunction(HDEV device, ULONG index))();

// Bit-block transfer with a ROP4 (low byte: the ROP3 where the mask is 1 or
// there is no mask; high byte: where the mask is 0).  On a device surface
// the engine reads the target back through the driver's DrvCopyBits,
// combines destination, source, pattern and mask in a bitmap of the
// surface's format and writes it back through DrvCopyBits; on a bitmap it
// draws directly.  Source colours pass the translation.
extern "C" BOOL EngBitBlt(SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate,
                          RECTL* targetRect, POINTL* sourcePoint, POINTL* maskPoint, BRUSHOBJ* brush,
                          POINTL* brushOrigin, ROP4 rop4);
extern "C" BOOL EngCopyBits(SURFOBJ* target, SURFOBJ* source, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* targetRect,
                            POINTL* sourcePoint);
// As EngBitBlt with the source scaled from its rectangle to the target's
// (nearest pixel; a reversed rectangle mirrors).
extern "C" BOOL EngStretchBltROP(SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip,
                                 XLATEOBJ* xlate, COLORADJUSTMENT* adjust, POINTL* halftoneOrigin,
                                 RECTL* targetRect, RECTL* sourceRect, POINTL* maskPoint, ULONG mode,
                                 BRUSHOBJ* brush, ROP4 rop4);
extern "C" BOOL EngStretchBlt(SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate,
                              COLORADJUSTMENT* adjust, POINTL* halftoneOrigin, RECTL* targetRect,
                              RECTL* sourceRect, POINTL* maskPoint, ULONG mode);

// What the engine does for an application's drawing call on a surface: the
// hooked driver routine, and when it answers FALSE the call again in
// simpler form: Beziers flattened into lines; a wide geometric stroke
// widened into a fill; a stroke-and-fill split into a fill and a stroke.
// FALSE when the driver refuses even that or does not hook the call.
BOOL GDI_StrokePath(SURFOBJ* surface, PATHOBJ* path, CLIPOBJ* clip, XFORMOBJ* xform,
                    BRUSHOBJ* brush, POINTL* brushOrigin, LINEATTRS* attrs, MIX mix);
BOOL GDI_FillPath(SURFOBJ* surface, PATHOBJ* path, CLIPOBJ* clip, BRUSHOBJ* brush,
                  POINTL* brushOrigin, MIX mix, FLONG options);
BOOL GDI_StrokeAndFillPath(SURFOBJ* surface, PATHOBJ* path, CLIPOBJ* clip, XFORMOBJ* xform,
                           BRUSHOBJ* stroke, LINEATTRS* attrs, BRUSHOBJ* fill,
                           POINTL* brushOrigin, MIX mix, FLONG options);
// Blits through the driver's hooked DrvBitBlt, else EngBitBlt.
BOOL GDI_BitBlt(SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate,
                RECTL* targetRect, POINTL* sourcePoint, POINTL* maskPoint, BRUSHOBJ* brush,
                POINTL* brushOrigin, ROP4 rop4);
BOOL GDI_StretchBltROP(SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip,
                       XLATEOBJ* xlate, RECTL* targetRect, RECTL* sourceRect, ULONG mode,
                       BRUSHOBJ* brush, ROP4 rop4);
BOOL GDI_TextOut(SURFOBJ* surface, STROBJ* str, FONTOBJ* font, CLIPOBJ* clip, BRUSHOBJ* fore,
                 POINTL* brushOrigin, MIX mix);

// What DrvEnablePDEV answers besides GDIINFO (a ULONG block of cjCaps bytes
// here): graphics capabilities, default fonts (LOGFONTW images of 92
// bytes), dithering and the default palette.
struct DEVINFO {
  FLONG flGraphicsCaps;
  uint8_t lfDefaultFont[92];
  uint8_t lfAnsiVarFont[92];
  uint8_t lfAnsiFixFont[92];
  ULONG cFonts;
  ULONG iDitherFormat;
  uint16_t cxDither;
  uint16_t cyDither;
  HPALETTE_ENG hpalDefault;
  FLONG flGraphicsCaps2;
};
// What DrvEnablePDEV answers in its caps block: 304 bytes of 32-bit
// fields in the engine's order.  The three halftone pattern words are
// 32-bit here as in the engine's own 32-bit record, so the block keeps its
// size on every platform.
struct CIECHROMA_ENG {
  LONG x, y, Y;
};
struct COLORINFO_ENG {
  CIECHROMA_ENG Red, Green, Blue, Cyan, Magenta, Yellow, AlignmentWhite;
  LONG RedGamma, GreenGamma, BlueGamma;
  LONG MagentaInCyanDye, YellowInCyanDye, CyanInMagentaDye, YellowInMagentaDye, CyanInYellowDye,
      MagentaInYellowDye;
};
struct GDIINFO {
  ULONG ulVersion, ulTechnology, ulHorzSize, ulVertSize, ulHorzRes, ulVertRes, cBitsPixel, cPlanes,
      ulNumColors, flRaster, ulLogPixelsX, ulLogPixelsY, flTextCaps, ulDACRed, ulDACGreen, ulDACBlue,
      ulAspectX, ulAspectY, ulAspectXY;
  LONG xStyleStep, yStyleStep, denStyleStep;
  POINTL ptlPhysOffset;
  SIZEL szlPhysSize;
  ULONG ulNumPalReg;
  COLORINFO_ENG ciDevice;
  ULONG ulDevicePelsDPI, ulPrimaryOrder, ulHTPatternSize, ulHTOutputFormat, flHTFlags, ulVRefresh,
      ulBltAlignment, ulPanningHorzRes, ulPanningVertRes, xPanningAlignment, yPanningAlignment, cxHTPat,
      cyHTPat, pHTPatA, pHTPatB, pHTPatC, flShadeBlend, ulPhysicalPixelCharacteristics,
      ulPhysicalPixelGamma;
};
static_assert(sizeof(GDIINFO) == 304, "the engine's caps block");
constexpr ULONG DT_RASPRINTER = 2;
constexpr ULONG GDI_DRIVER_VERSION = 0x400;
constexpr FLONG ED_ABORTDOC = 1;
