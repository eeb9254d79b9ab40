// The driver's 28 exports, its function table, and the driver shell: engine
// level check, locks, the user-mode query, and the argument checks of the
// blit and path calls before the drawing code sees them.
#include "gfx/ddi/DDI_Entry.h"

#include <cstdint>

#include "gfx/ddi/DDI_Trace.h"
#include "gfx/fnt/FNT_Globals.h"
#include "platform/lasterror/LastError.h"
#include "settings/lib/SYS_Lib.h"

namespace {

// Pointers and handles appear in the trace as their low 32 bits.
unsigned TraceHex(const void* p) { return static_cast<unsigned>(reinterpret_cast<uintptr_t>(p)); }

// Turns an export of whatever signature into the one generic pointer type that the function table
// stores. The cast drops the parameter list, so a caller must convert the pointer back to the
// export's real type before calling it; the index beside it in the table is what tells which type
// that is. A wrong pairing of index and function would still compile.
template <typename F>
void (*EntryOf(F f))() {
  return reinterpret_cast<void (*)()>(f);
}

// The address of this library stands for its module handle: nothing loads
// from it by handle, the handle only says "the driver's own module".
int g_moduleToken;

// The dynamic loader runs this when the library is loaded, so the module handle is stored before
// the engine can call an export. It takes the place of the attach call that Windows makes to a
// DLL's entry point.
__attribute__((constructor)) void DdiOnLoad() {
  ddi_DllEntry(reinterpret_cast<HMODULE>(&g_moduleToken), DLL_PROCESS_ATTACH);
}

}  // namespace

// ---- exports ------------------------------------------------------------------

DDI_EXPORT BOOL DrvEnableDriver(ULONG engineVersion, ULONG size, DRVENABLEDATA* data) {
  // The exports share one shape: trace the entry, call the ddi_ function, trace the result, return
  // it. The result is held in a local so that the logged value and the returned value are the same
  // one. A new export should keep a single way out, or its closing trace line is lost.
  ddi_TraceIn("DrvEnableDriver");
  const BOOL r = ddi_EnableDriver(engineVersion, size, data);
  ddi_TraceOut("DrvEnableDriver RetValue = %d", r);
  return r;
}

DDI_EXPORT void DrvDisableDriver() {
  ddi_TraceIn("DrvDisableDriver");
  ddi_DisableDriver();
  ddi_TraceOut("DrvDisableDriver");
}

DDI_EXPORT BOOL DrvQueryDriverInfo(DWORD query, void* buffer, DWORD size, DWORD* needed) {
  ddi_TraceIn("DrvQueryDriverInfo");
  const BOOL r = ddi_QueryDriverInfo(query, buffer, size, needed);
  ddi_TraceOut("DrvQueryDriverInfo RetValue = %d", r);
  return r;
}

DDI_EXPORT DHPDEV DrvEnablePDEV(DEVMODEW* devmode, char16_t* logAddress, ULONG patterns,
                                HSURF* patternHandles, ULONG capsSize, ULONG* caps, ULONG devInfoSize,
                                DEVINFO* devInfo, HDEV device, char16_t* deviceName, HANDLE printer) {
  // The trace configuration is reloaded before the entry line is written, so a changed setting
  // already applies to this call's own trace. Swapping the two lines would trace the entry under
  // the old setting.
  ddi_TraceReloadConfig();
  ddi_TraceIn("DrvEnablePDEV");
  DHPDEV r = ddi_EnablePDEV(devmode, logAddress, patterns, patternHandles, capsSize, caps, devInfoSize,
                            devInfo, device, deviceName, printer);
  // Only the logged value is shortened; the full pointer is returned. A PDEV at 0x00007F12A0B0C0D0
  // is logged as 0xA0B0C0D0, so two different pointers can look alike in the trace.
  ddi_TraceOut("DrvEnablePDEV RetValue = 0x%08X", TraceHex(r));
  return r;
}

DDI_EXPORT void DrvCompletePDEV(DHPDEV pdev, HDEV device) {
  ddi_TraceIn("DrvCompletePDEV");
  ddi_CompletePDEV(pdev, device);
  ddi_TraceOut("DrvCompletePDEV");
}

DDI_EXPORT BOOL DrvResetPDEV(DHPDEV oldPdev, DHPDEV newPdev) {
  ddi_TraceIn("DrvResetPDEV");
  const BOOL r = ddi_ResetPDEV(oldPdev, newPdev);
  ddi_TraceOut("DrvResetPDEV RetValue = %d", r);
  return r;
}

DDI_EXPORT void DrvDisablePDEV(DHPDEV pdev) {
  ddi_TraceIn("DrvDisablePDEV");
  ddi_DisablePDEV(pdev);
  ddi_TraceOut("DrvDisablePDEV");
}

DDI_EXPORT HSURF DrvEnableSurface(DHPDEV pdev) {
  ddi_TraceIn("DrvEnableSurface");
  HSURF r = ddi_EnableSurface(pdev);
  ddi_TraceOut("DrvEnableSurface RetValue = 0x%08X", TraceHex(r));
  return r;
}

DDI_EXPORT void DrvDisableSurface(DHPDEV pdev) {
  ddi_TraceIn("DrvDisableSurface");
  ddi_DisableSurface(pdev);
  ddi_TraceOut("DrvDisableSurface");
}

DDI_EXPORT BOOL DrvStartDoc(SURFOBJ* surface, char16_t* docName, DWORD jobId) {
  ddi_TraceIn("DrvStartDoc");
  const BOOL r = ddi_StartDoc(surface, docName, jobId);
  ddi_TraceOut("DrvStartDoc RetValue = %d", r);
  return r;
}

DDI_EXPORT BOOL DrvStartPage(SURFOBJ* surface) {
  ddi_TraceIn("DrvStartPage");
  const BOOL r = ddi_StartPage(surface);
  ddi_TraceOut("DrvStartPage RetValue = %d", r);
  return r;
}

DDI_EXPORT BOOL DrvSendPage(SURFOBJ* surface) {
  ddi_TraceIn("DrvSendPage");
  const BOOL r = ddi_SendPage(surface);
  ddi_TraceOut("DrvSendPage RetValue = %d", r);
  return r;
}

DDI_EXPORT BOOL DrvEndDoc(SURFOBJ* surface, FLONG flags) {
  ddi_TraceIn("DrvEndDoc");
  const BOOL r = ddi_EndDoc(surface, flags);
  ddi_TraceOut("DrvEndDoc RetValue = %d", r);
  return r;
}

DDI_EXPORT ULONG DrvEscape(SURFOBJ* surface, ULONG escape, ULONG inSize, void* in, ULONG outSize, void* out) {
  ddi_TraceIn("DrvEscape");
  const ULONG r = ddi_Escape(surface, escape, inSize, in, outSize, out);
  // The result goes through LONG first so that a negative answer reads as one: 0xFFFFFFFF is
  // logged as -1, where a direct cast to a 64-bit long would give 4294967295. The caller still
  // receives the unsigned value.
  ddi_TraceOut("DrvEscape RetValue = %ld", static_cast<long>(static_cast<LONG>(r)));
  return r;
}

DDI_EXPORT BOOL DrvCopyBits(SURFOBJ* target, SURFOBJ* source, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* targetRect,
                            POINTL* sourcePoint) {
  ddi_TraceIn("DrvCopyBits");
  const BOOL r = ddi_CopyBits(target, source, clip, xlate, targetRect, sourcePoint);
  ddi_TraceOut("DrvCopyBits RetValue = %d", r);
  return r;
}

DDI_EXPORT BOOL DrvBitBlt(SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate,
                          RECTL* targetRect, POINTL* sourcePoint, POINTL* maskPoint, BRUSHOBJ* brush,
                          POINTL* brushOrigin, ROP4 rop4) {
  ddi_TraceIn("DrvBitBlt");
  const BOOL r = ddi_BitBlt(target, source, mask, clip, xlate, targetRect, sourcePoint, maskPoint, brush,
                            brushOrigin, rop4);
  ddi_TraceOut("DrvBitBlt RetValue = %d", r);
  return r;
}

DDI_EXPORT BOOL DrvStretchBlt(SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate,
                              COLORADJUSTMENT* adjust, POINTL* halftoneOrigin, RECTL* targetRect,
                              RECTL* sourceRect, POINTL* maskPoint, ULONG mode) {
  ddi_TraceIn("DrvStretchBlt");
  const BOOL r = ddi_StretchBlt(target, source, mask, clip, xlate, adjust, halftoneOrigin, targetRect,
                                sourceRect, maskPoint, mode);
  ddi_TraceOut("DrvStretchBlt RetValue = %d", r);
  return r;
}

DDI_EXPORT BOOL DrvStretchBltROP(SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip,
                                 XLATEOBJ* xlate, COLORADJUSTMENT* adjust, POINTL* halftoneOrigin,
                                 RECTL* targetRect, RECTL* sourceRect, POINTL* maskPoint, ULONG mode,
                                 BRUSHOBJ* brush, ROP4 rop4) {
  // Unlike the other blit exports, this one checks its arguments and fills the drawing record
  // itself, with no ddi_ function between.
  ddi_TraceIn("DrvStretchBltROP");
  // r stays 0 when the arguments are rejected, and both branches run on to the closing trace line,
  // so a refused call is logged as well.
  BOOL r = 0;
  if (target == nullptr || targetRect == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
  } else {
    // The record is filled by position, so the order must follow DRW_BLTARGS exactly. The first
    // null is the source point, which is not needed because sourceRect already places the source;
    // the second is the brush origin, which this call does not receive. Neighbouring slots of the
    // same pointer type could be swapped without a compile error.
    const DRW_BLTARGS a{kBltStretchRop, target, source, mask, clip, xlate, adjust, halftoneOrigin, targetRect,
                        sourceRect, nullptr, maskPoint, brush, nullptr, rop4, mode};
    r = drw_Blt(&a);
  }
  ddi_TraceOut("DrvStretchBltROP RetValue = %d", r);
  return r;
}

DDI_EXPORT BOOL DrvStrokePath(SURFOBJ* surface, PATHOBJ* path, CLIPOBJ* clip, XFORMOBJ* xform, BRUSHOBJ* brush,
                              POINTL* brushOrigin, LINEATTRS* attrs, MIX mix) {
  ddi_TraceIn("DrvStrokePath");
  const BOOL r = ddi_StrokePath(surface, path, clip, xform, brush, brushOrigin, attrs, mix);
  ddi_TraceOut("DrvStrokePath RetValue = %d", r);
  return r;
}

DDI_EXPORT BOOL DrvFillPath(SURFOBJ* surface, PATHOBJ* path, CLIPOBJ* clip, BRUSHOBJ* brush, POINTL* brushOrigin,
                            MIX mix, FLONG options) {
  ddi_TraceIn("DrvFillPath");
  const BOOL r = ddi_FillPath(surface, path, clip, brush, brushOrigin, mix, options);
  ddi_TraceOut("DrvFillPath RetValue = %d", r);
  return r;
}

DDI_EXPORT BOOL DrvStrokeAndFillPath(SURFOBJ* surface, PATHOBJ* path, CLIPOBJ* clip, XFORMOBJ* xform,
                                     BRUSHOBJ* stroke, LINEATTRS* attrs, BRUSHOBJ* fill, POINTL* brushOrigin,
                                     MIX mix, FLONG options) {
  ddi_TraceIn("DrvStrokeAndFillPath");
  const BOOL r = ddi_StrokeAndFillPath(surface, path, clip, xform, stroke, attrs, fill, brushOrigin, mix, options);
  ddi_TraceOut("DrvStrokeAndFillPath RetValue = %d", r);
  return r;
}

DDI_EXPORT BOOL DrvTextOut(SURFOBJ* surface, STROBJ* str, FONTOBJ* font, CLIPOBJ* clip, RECTL* extra,
                           RECTL* opaqueRect, BRUSHOBJ* fore, BRUSHOBJ* opaque, POINTL* brushOrigin, MIX mix) {
  ddi_TraceIn("DrvTextOut");
  const BOOL r = ddi_TextOut(surface, str, font, clip, extra, opaqueRect, fore, opaque, brushOrigin, mix);
  ddi_TraceOut("DrvTextOut RetValue = %d", r);
  return r;
}

DDI_EXPORT ULONG DrvGetGlyphMode(DHPDEV pdev, FONTOBJ* font) {
  ddi_TraceIn("DrvGetGlyphMode");
  const ULONG r = ddi_GetGlyphMode(pdev, font);
  ddi_TraceOut("DrvGetGlyphMode RetValue = %ld", static_cast<long>(r));
  return r;
}

DDI_EXPORT BOOL DrvRealizeBrush(BRUSHOBJ* brush, SURFOBJ* target, SURFOBJ* pattern, SURFOBJ* mask,
                                XLATEOBJ* xlate, ULONG hatch) {
  ddi_TraceIn("DrvRealizeBrush");
  const BOOL r = ddi_RealizeBrush(brush, target, pattern, mask, xlate, hatch);
  ddi_TraceOut("DrvRealizeBrush RetValue = %d", r);
  return r;
}

DDI_EXPORT IFIMETRICS* DrvQueryFont(DHPDEV pdev, ULONG_PTR file, ULONG face, ULONG_PTR* id) {
  ddi_TraceIn("DrvQueryFont");
  IFIMETRICS* r = ddi_QueryFont(pdev, file, face, id);
  ddi_TraceOut("DrvQueryFont RetValue = 0x%08X", TraceHex(r));
  return r;
}

DDI_EXPORT LONG DrvQueryFontData(DHPDEV pdev, FONTOBJ* font, ULONG mode, HGLYPH glyph, GLYPHDATA* data, void* out,
                                 ULONG size) {
  ddi_TraceIn("DrvQueryFontData");
  const LONG r = ddi_QueryFontData(pdev, font, mode, glyph, data, out, size);
  ddi_TraceOut("DrvQueryFontData RetValue = %ld", static_cast<long>(r));
  return r;
}

DDI_EXPORT void* DrvQueryFontTree(DHPDEV pdev, ULONG_PTR file, ULONG face, ULONG mode, ULONG_PTR* id) {
  ddi_TraceIn("DrvQueryFontTree");
  void* r = ddi_QueryFontTree(pdev, file, face, mode, id);
  ddi_TraceOut("DrvQueryFontTree RetValue = 0x%08X", TraceHex(r));
  return r;
}

DDI_EXPORT BOOL DrvQueryAdvanceWidths(DHPDEV pdev, FONTOBJ* font, ULONG mode, HGLYPH* glyphs, void* widths,
                                      ULONG count) {
  ddi_TraceIn("DrvQueryAdvanceWidths");
  const BOOL r = ddi_QueryAdvanceWidths(pdev, font, mode, glyphs, widths, count);
  ddi_TraceOut("DrvQueryAdvanceWidths RetValue = %d", r);
  return r;
}

// ---- the function table --------------------------------------------------------

const DRVFN kDriverFunctions[kDriverFunctionCount] = {
    {INDEX_DrvEnablePDEV, EntryOf(&DrvEnablePDEV)},
    {INDEX_DrvResetPDEV, EntryOf(&DrvResetPDEV)},
    {INDEX_DrvCompletePDEV, EntryOf(&DrvCompletePDEV)},
    {INDEX_DrvDisablePDEV, EntryOf(&DrvDisablePDEV)},
    {INDEX_DrvEnableSurface, EntryOf(&DrvEnableSurface)},
    {INDEX_DrvDisableSurface, EntryOf(&DrvDisableSurface)},
    {INDEX_DrvBitBlt, EntryOf(&DrvBitBlt)},
    {INDEX_DrvStretchBlt, EntryOf(&DrvStretchBlt)},
    {INDEX_DrvCopyBits, EntryOf(&DrvCopyBits)},
    {INDEX_DrvTextOut, EntryOf(&DrvTextOut)},
    {INDEX_DrvQueryFont, EntryOf(&DrvQueryFont)},
    {INDEX_DrvQueryFontTree, EntryOf(&DrvQueryFontTree)},
    {INDEX_DrvQueryFontData, EntryOf(&DrvQueryFontData)},
    {INDEX_DrvQueryAdvanceWidths, EntryOf(&DrvQueryAdvanceWidths)},
    {INDEX_DrvSendPage, EntryOf(&DrvSendPage)},
    {INDEX_DrvStrokePath, EntryOf(&DrvStrokePath)},
    {INDEX_DrvFillPath, EntryOf(&DrvFillPath)},
    {INDEX_DrvStrokeAndFillPath, EntryOf(&DrvStrokeAndFillPath)},
    {INDEX_DrvRealizeBrush, EntryOf(&DrvRealizeBrush)},
    {INDEX_DrvStartPage, EntryOf(&DrvStartPage)},
    {INDEX_DrvStartDoc, EntryOf(&DrvStartDoc)},
    {INDEX_DrvEscape, EntryOf(&DrvEscape)},
    {INDEX_DrvEndDoc, EntryOf(&DrvEndDoc)},
    {INDEX_DrvGetGlyphMode, EntryOf(&DrvGetGlyphMode)},
    {INDEX_DrvStretchBltROP, EntryOf(&DrvStretchBltROP)},
};

// ---- the shell -------------------------------------------------------------------

BOOL ddi_DllEntry(HMODULE module, DWORD reason) {
  // Lock 1 does not exist yet at load, so the store is not locked.
  if (reason == DLL_PROCESS_ATTACH) sys_SetModuleHandle(module);
  // Reasons other than process attach change nothing and still report success.
  return 1;
}

// Checks the engine's level, hands over the function table, then creates the locks and the font
// globals. The answer is that of fnt_InitGlobals, so a filled structure alone does not mean
// success. The table holds 25 of the 28 exports; DrvEnableDriver, DrvDisableDriver and
// DrvQueryDriverInfo are left out of it and stay plain exports.
BOOL ddi_EnableDriver(ULONG engineVersion, ULONG size, DRVENABLEDATA* data) {
  // A newer engine or a larger structure passes, since both are lower bounds. On rejection nothing
  // is written to data and no locks are created.
  if (engineVersion < kMinEngineVersion || size < kMinEnableDataSize || data == nullptr) {
    SetLastError(ERROR_BAD_DRIVER_LEVEL);
    return 0;
  }
  // The driver reports its own level, not the one it was offered, so a newer engine learns which
  // level it has to deal with.
  data->iDriverVersion = kMinEngineVersion;
  data->c = kDriverFunctionCount;
  // The cast is there only because the structure's field is not const. The table itself is a const
  // object, so nothing may write through this pointer.
  data->pdrvfn = const_cast<DRVFN*>(kDriverFunctions);
  // The locks come before the font globals, so they already exist while fnt_InitGlobals runs.
  sys_CreateLocks();
  return fnt_InitGlobals();
}

// The locks are gone by the time fnt_FreeGlobals runs, so that function has to do its work without
// them. After this call, ddi_EnableDriver must run again before the locks or font globals are
// used.
void ddi_DisableDriver() {
  sys_DeleteLocks();
  fnt_FreeGlobals();
}

// Answers the usual two-step query. A first call with a null buffer fails with
// ERROR_INSUFFICIENT_BUFFER but leaves 4 in needed; a second call with a 4-byte buffer succeeds
// and receives 1. An unknown query, or a null needed, is refused before anything is written.
BOOL ddi_QueryDriverInfo(DWORD query, void* buffer, DWORD size, DWORD* needed) {
  if (query != DRVQUERY_USERMODE || needed == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  *needed = sizeof(DWORD);
  // The size has been stored by now, so the caller can read it after this failure and try again.
  if (buffer == nullptr || size < sizeof(DWORD)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  *static_cast<DWORD*>(buffer) = 1;
  return 1;
}

// Sorts a copy by the kind of its source. A bitmap going to the device surface is drawn through
// drw_Blt; a bitmap going anywhere else is refused; a source that is not a bitmap only has the
// target rectangle erased, and the result of that erase is returned.
BOOL ddi_CopyBits(SURFOBJ* target, SURFOBJ* source, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* targetRect,
                  POINTL* sourcePoint) {
  // The null tests must stay ahead of the iType test, which reads through both surfaces.
  if (target == nullptr || source == nullptr || targetRect == nullptr ||
      (source->iType == STYPE_BITMAP && target->iType != STYPE_DEVICE)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // The device surface keeps no pixels: what the engine reads back from it
  // is white paper.
  if (source->iType != STYPE_BITMAP) return EngEraseSurface(target, targetRect, 0xFFFFFFFFu);
  // A copy has no scaling, so the source rectangle is given the target's size: a target from (10,
  // 20) to (110, 70) yields a source of 100 by 50. Its position is still the target's; where the
  // source really begins is in sourcePoint. Being a separate copy, it does not alias targetRect if
  // the drawing code adjusts one of them.
  RECTL sourceRect = *targetRect;
  const DRW_BLTARGS a{kBltCopyBits, target, source, nullptr, clip, xlate, nullptr, nullptr, targetRect,
                      &sourceRect, sourcePoint, nullptr, nullptr, nullptr, 0xCCCC, 0};
  return drw_Blt(&a);
}

// Only the target and its rectangle are checked here. A null source, source rectangle or mask goes
// on to drw_Blt as it is, so the drawing code has to deal with those. Brush, brush origin and
// source point stay null because this call has none.
BOOL ddi_StretchBlt(SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate,
                    COLORADJUSTMENT* adjust, POINTL* halftoneOrigin, RECTL* targetRect, RECTL* sourceRect,
                    POINTL* maskPoint, ULONG mode) {
  if (target == nullptr || targetRect == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const DRW_BLTARGS a{kBltStretch, target, source, mask, clip, xlate, adjust, halftoneOrigin, targetRect,
                      sourceRect, nullptr, maskPoint, nullptr, nullptr, 0xCCCC, mode};
  return drw_Blt(&a);
}

// The source may be null here, because a raster operation can work from the brush and target
// alone. No colour adjustment, halftone origin or stretch mode exists for this call, so those
// slots are null or 0.
BOOL ddi_BitBlt(SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate,
                RECTL* targetRect, POINTL* sourcePoint, POINTL* maskPoint, BRUSHOBJ* brush, POINTL* brushOrigin,
                ROP4 rop4) {
  if (target == nullptr || targetRect == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // As in ddi_CopyBits, the source rectangle repeats the target's, which gives both the same width
  // and height, and sourcePoint carries the real origin. The copy is a local, so it is valid only
  // until drw_Blt returns.
  RECTL copy = *targetRect;
  const DRW_BLTARGS a{kBltBitBlt, target, source, mask, clip, xlate, nullptr, nullptr, targetRect,
                      &copy, sourcePoint, maskPoint, brush, brushOrigin, rop4, 0};
  return drw_Blt(&a);
}

namespace {

// Shared by both calls that stroke. A transform is required only for geometric lines: with
// LA_GEOMETRIC clear in fl a null xform passes, with it set a null xform fails. The attrs test has
// to come before fl is read. Clip and brush are not looked at, so either may reach the drawing
// code as null.
bool StrokeArgsOk(SURFOBJ* surface, PATHOBJ* path, XFORMOBJ* xform, LINEATTRS* attrs) {
  return surface != nullptr && path != nullptr && attrs != nullptr &&
         !((attrs->fl & LA_GEOMETRIC) != 0 && xform == nullptr);
}

}  // namespace

// The last error is set here only for refused arguments; after that the result is whatever
// drw_Path returns.
BOOL ddi_StrokePath(SURFOBJ* surface, PATHOBJ* path, CLIPOBJ* clip, XFORMOBJ* xform, BRUSHOBJ* brush,
                    POINTL* brushOrigin, LINEATTRS* attrs, MIX mix) {
  if (!StrokeArgsOk(surface, path, xform, attrs)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // The brush goes in the sixth slot, the stroke brush; the seventh, the fill brush, is null, and
  // the fill options are 0.
  const DRW_PATHARGS a{kPathStroke, surface, path, clip, xform, brush, nullptr, brushOrigin, attrs, mix, 0};
  return drw_Path(&a);
}

// A fill has no line to describe, so it needs neither transform nor line attributes, and only the
// surface and path are checked.
BOOL ddi_FillPath(SURFOBJ* surface, PATHOBJ* path, CLIPOBJ* clip, BRUSHOBJ* brush, POINTL* brushOrigin, MIX mix,
                  FLONG options) {
  if (surface == nullptr || path == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Here the brush goes in the seventh slot and the sixth is null, the reverse of ddi_StrokePath.
  // Both slots take the same pointer type, so a mix-up would compile and hand the fill brush over
  // as a stroke brush.
  const DRW_PATHARGS a{kPathFill, surface, path, clip, nullptr, nullptr, brush, brushOrigin, nullptr, mix, options};
  return drw_Path(&a);
}

// Both brushes travel in one record and one drw_Path call, with a single brush origin and mix for
// the two. The argument rules are those of a stroke, so a geometric outline without a transform
// refuses the whole call, the fill included.
BOOL ddi_StrokeAndFillPath(SURFOBJ* surface, PATHOBJ* path, CLIPOBJ* clip, XFORMOBJ* xform, BRUSHOBJ* stroke,
                           LINEATTRS* attrs, BRUSHOBJ* fill, POINTL* brushOrigin, MIX mix, FLONG options) {
  if (!StrokeArgsOk(surface, path, xform, attrs)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const DRW_PATHARGS a{kPathStrokeAndFill, surface, path, clip, xform, stroke, fill, brushOrigin, attrs, mix, options};
  return drw_Path(&a);
}
