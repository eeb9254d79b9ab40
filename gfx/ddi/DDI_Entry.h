// The rendering driver's exports: the graphics engine's Drv* entry points,
// each tracing its call and forwarding to its inner routine, the function
// table handed to the engine, and the inner routines of the driver shell.
#pragma once

#include "gfx/pdev/PDEV_Record.h"
#include "platform/dynload/DynLoad.h"
#include "platform/gdi/GdiEngine.h"

#define DDI_EXPORT extern "C" __attribute__((visibility("default")))

// Entries of the function table, in the order the engine receives them.
constexpr ULONG kDriverFunctionCount = 25;
extern const DRVFN kDriverFunctions[kDriverFunctionCount];

// The engine versions and table sizes below these are refused.
constexpr ULONG kMinEngineVersion = 0x20000;
constexpr ULONG kMinEnableDataSize = 12;

// The call kinds the blit and path bodies receive.
constexpr int kBltCopyBits = 0, kBltStretch = 1, kBltBitBlt = 2, kBltStretchRop = 3;
constexpr int kPathStroke = 1, kPathFill = 2, kPathStrokeAndFill = 3;

struct DRW_BLTARGS {
  int kind;
  SURFOBJ* target;
  SURFOBJ* source;
  SURFOBJ* mask;
  CLIPOBJ* clip;
  XLATEOBJ* xlate;
  COLORADJUSTMENT* adjust;
  POINTL* halftoneOrigin;
  RECTL* targetRect;
  RECTL* sourceRect;
  POINTL* sourcePoint;
  POINTL* maskPoint;
  BRUSHOBJ* brush;
  POINTL* brushOrigin;
  ROP4 rop4;
  ULONG mode;
};

struct DRW_PATHARGS {
  int kind;
  SURFOBJ* surface;
  PATHOBJ* path;
  CLIPOBJ* clip;
  XFORMOBJ* xform;
  BRUSHOBJ* strokeBrush;
  BRUSHOBJ* fillBrush;
  POINTL* brushOrigin;
  LINEATTRS* lineAttrs;
  MIX mix;
  FLONG options;
};

// The shell's inner routines.
BOOL ddi_EnableDriver(ULONG engineVersion, ULONG size, DRVENABLEDATA* data);
void ddi_DisableDriver();
BOOL ddi_QueryDriverInfo(DWORD query, void* buffer, DWORD size, DWORD* needed);
BOOL ddi_DllEntry(HMODULE module, DWORD reason);
BOOL ddi_CopyBits(SURFOBJ* target, SURFOBJ* source, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* targetRect,
                  POINTL* sourcePoint);
BOOL ddi_BitBlt(SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate,
                RECTL* targetRect, POINTL* sourcePoint, POINTL* maskPoint, BRUSHOBJ* brush,
                POINTL* brushOrigin, ROP4 rop4);
BOOL ddi_StretchBlt(SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate,
                    COLORADJUSTMENT* adjust, POINTL* halftoneOrigin, RECTL* targetRect,
                    RECTL* sourceRect, POINTL* maskPoint, ULONG mode);
BOOL ddi_StrokePath(SURFOBJ* surface, PATHOBJ* path, CLIPOBJ* clip, XFORMOBJ* xform, BRUSHOBJ* brush,
                    POINTL* brushOrigin, LINEATTRS* attrs, MIX mix);
BOOL ddi_FillPath(SURFOBJ* surface, PATHOBJ* path, CLIPOBJ* clip, BRUSHOBJ* brush, POINTL* brushOrigin,
                  MIX mix, FLONG options);
BOOL ddi_StrokeAndFillPath(SURFOBJ* surface, PATHOBJ* path, CLIPOBJ* clip, XFORMOBJ* xform,
                           BRUSHOBJ* stroke, LINEATTRS* attrs, BRUSHOBJ* fill, POINTL* brushOrigin,
                           MIX mix, FLONG options);

// The bodies of the device-context, document, drawing, escape and font
// code (gfx/ddi/DDI_BodiesPending.cpp until they are built).
DHPDEV ddi_EnablePDEV(DEVMODEW* devmode, char16_t* logAddress, ULONG patterns, HSURF* patternHandles,
                      ULONG capsSize, ULONG* caps, ULONG devInfoSize, DEVINFO* devInfo, HDEV device,
                      char16_t* deviceName, HANDLE printer);
void ddi_CompletePDEV(DHPDEV pdev, HDEV device);
BOOL ddi_ResetPDEV(DHPDEV oldPdev, DHPDEV newPdev);
void ddi_DisablePDEV(DHPDEV pdev);
HSURF ddi_EnableSurface(DHPDEV pdev);
void ddi_DisableSurface(DHPDEV pdev);
BOOL ddi_StartDoc(SURFOBJ* surface, char16_t* docName, DWORD jobId);
BOOL ddi_StartPage(SURFOBJ* surface);
BOOL ddi_SendPage(SURFOBJ* surface);
BOOL ddi_EndDoc(SURFOBJ* surface, FLONG flags);
ULONG ddi_Escape(SURFOBJ* surface, ULONG escape, ULONG inSize, void* in, ULONG outSize, void* out);
BOOL ddi_TextOut(SURFOBJ* surface, STROBJ* str, FONTOBJ* font, CLIPOBJ* clip, RECTL* extra,
                 RECTL* opaqueRect, BRUSHOBJ* fore, BRUSHOBJ* opaque, POINTL* brushOrigin, MIX mix);
ULONG ddi_GetGlyphMode(DHPDEV pdev, FONTOBJ* font);
BOOL ddi_RealizeBrush(BRUSHOBJ* brush, SURFOBJ* target, SURFOBJ* pattern, SURFOBJ* mask, XLATEOBJ* xlate,
                      ULONG hatch);
IFIMETRICS* ddi_QueryFont(DHPDEV pdev, ULONG_PTR file, ULONG face, ULONG_PTR* id);
void* ddi_QueryFontTree(DHPDEV pdev, ULONG_PTR file, ULONG face, ULONG mode, ULONG_PTR* id);
LONG ddi_QueryFontData(DHPDEV pdev, FONTOBJ* font, ULONG mode, HGLYPH glyph, GLYPHDATA* data, void* out,
                       ULONG size);
BOOL ddi_QueryAdvanceWidths(DHPDEV pdev, FONTOBJ* font, ULONG mode, HGLYPH* glyphs, void* widths,
                            ULONG count);
BOOL drw_Blt(const DRW_BLTARGS* args);
BOOL drw_Path(const DRW_PATHARGS* args);
