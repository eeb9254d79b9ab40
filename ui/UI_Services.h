// The services the pages call by the names they know them by: each is one
// routine of the engine or its helpers under a second name.
#pragma once

#include <cstdint>

#include "ui/CTL_Engine.h"
#include "ui/CTL_Shared.h"
#include "ui/UTL_Display.h"

inline int CTL_ComboEditProc(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  return CTL_SpinProc(context, event, wParam, lParam);
}
inline int CTL_ItemText(CTLCALLCTX* context, const CTLENTRY* entry, uint32_t scaleForDisplay, int32_t* value) {
  return CTL_ItemDisplayValue(context, entry, scaleForDisplay, value);
}
inline int CTL_FillCombo(CTLCALLCTX* context, const CTLENTRY* entry, const CTLENTRY* buddy, WPARAM wParam) {
  return CTL_SpinStep(context, entry, buddy, wParam);
}
inline const CTLENTRY* CTX_FindCtlByValue(const CTLCALLCTX* context, HWND window, const CTLENTRY* entry,
                                          uint32_t kind) {
  return CTX_FindSiblingCtl(context, window, entry, kind);
}
inline int CTX_StampRecOfDlg(HWND window, DRV_DEVMODE** devmode, DRV_PRINTER_SETTINGS** settings) {
  return CTX_InitialDevmodesFromDlg(window, devmode, settings);
}
inline const FONTNODE* UTL_DrawPreviewText(const CTLCALLCTX* context, const FONTLIST* list, DDMID id, int* state,
                                           uint8_t* charSet, uint8_t* pitchFamily) {
  return UTL_ResolveFontEntry(context, list, id, state, charSet, pitchFamily);
}
inline int CTL_DrawSampleText(CTLCALLCTX* context, uint16_t** keys, uint32_t* count, DRV_DEVMODE* devmode,
                              DRV_PRINTER_SETTINGS* settings, uint32_t fontSet) {
  return CTL_StoreFontSettings(context, keys, count, devmode, settings, fontSet);
}
inline int UTL_GetPaperSize(const CTLCALLCTX* context, int32_t* scale) { return UTL_GetScale(context, scale); }
inline LRESULT UTL_NotifyPreview(HWND window) { return UTL_MarkSheetChanged(window); }
// The edit record (two texts) of an edit control, freed.
int CTL_FreeEditAux(CTLCALLCTX* context, const CTLENTRY* entry);
// A new copy of the printer's driver file path (GlobalFree), null on failure.
char16_t* UTL_DriverPath(HANDLE printer);
