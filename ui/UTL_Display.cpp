// Value display helpers of the pages.
#include "ui/UTL_Display.h"

int32_t UTL_InchToMm(int32_t, int32_t) { return 0; }
int UTL_DecimalsOf(DDMID, int, uint32_t*) { return 0; }
int UTL_QuadSet(QUADVALUES*, int, int32_t, int32_t, int32_t, int32_t) { return 0; }
int UTL_QuadGet(const QUADVALUES*, int, int32_t*, int32_t*, int32_t*, int32_t*) { return 0; }
int UTL_GetValue(const CTLCALLCTX*, DDMID, void*) { return 0; }
int UTL_GetSizeUnitMode(const UISESSION*, uint16_t*) { return 0; }
int UTL_NumberText(char16_t**, const CTLDECIMALS*, uint32_t, uint16_t, int32_t) { return 0; }
int UTL_RangeText(const RSM_Module*, int32_t, int32_t, const CTLDECIMALS*, int, char16_t**) { return 0; }
int UTL_ToNarrowCp(const char16_t*, char**, DWORD*) { return 0; }
uint16_t UTL_ByteLength(const char16_t*) { return 0; }
int UTL_CutToBytes(uint32_t, char16_t*, int*) { return 0; }
int UTL_RemoveChars(char16_t*, const char16_t*) { return 0; }
int UTL_LimitEditText(HWND, int, uint32_t, const char16_t*, char16_t**, int) { return -1; }
int UTL_ValidateText(const char16_t*, const UINT*, const UINT*, const UINT*, const UINT*, uint32_t, uint32_t) {
  return 0;
}
int UTL_AppendLimited(char16_t*, const char16_t*, uint32_t) { return 0; }
int UTL_TextBetween(char16_t*, uint32_t*, const char16_t*, char16_t, char16_t) { return 0; }
void UTL_CutAtBracket(char16_t*) {}
void UTL_TrimLabel(char16_t*, int) {}
FONTLIST* UTL_FontListBuild(DDD_MODEL*) { return nullptr; }
const FONTNODE* UTL_ResolveFontEntry(const CTLCALLCTX*, const FONTLIST*, DDMID, int*, uint8_t*, uint8_t*) {
  return nullptr;
}
int UTL_MapFontName(const char16_t*, const RSM_Module*, char16_t[32], const char16_t*) { return 0; }
int UTL_UserFormSize(DRV_DEVMODE*, DRV_PRINTER_SETTINGS*, uint16_t, int32_t*, int32_t*, uint16_t) { return 0; }
int UTL_PaperSizeOfOption(int32_t*, int32_t*, DRV_DEVMODE*, DRV_PRINTER_SETTINGS*, const DDD_RECORD*, uint16_t,
                          uint16_t) {
  return 0;
}
int UTL_PrintableSize(DRV_DEVMODE*, DRV_PRINTER_SETTINGS*, const DDD_RECORD*, uint16_t, uint16_t, int32_t*,
                      int32_t*) {
  return 0;
}
int UTL_PaperExtents(DRV_DEVMODE*, DRV_PRINTER_SETTINGS*, uint16_t, uint16_t, DDD_MODEL*, UTL_EXTENT*, UTL_EXTENT*,
                     UTL_EXTENT*, UTL_EXTENT*) {
  return 0;
}
int UTL_PaperSizeOf(DDD_MODEL*, DRV_DEVMODE*, DRV_PRINTER_SETTINGS*, uint16_t, uint16_t, int, int32_t*, int32_t*) {
  return 0;
}
int UTL_LayoutArea(DDD_MODEL*, DRV_DEVMODE*, DRV_PRINTER_SETTINGS*, uint16_t, uint16_t, int, int32_t*, int32_t*) {
  return 0;
}
int UTL_ScalePercent(DDD_MODEL*, uint16_t, uint16_t, uint16_t, int32_t*, DRV_DEVMODE*, DRV_PRINTER_SETTINGS*) {
  return 0;
}
int UTL_GetScale(const CTLCALLCTX*, int32_t*) { return 0; }
int UTL_SummaryText(const CTLCALLCTX*, char16_t**) { return 0; }
void UTL_MirrorTabs(HWND) {}
LRESULT UTL_MarkSheetChanged(HWND) { return 0; }
int UTL_CreateStatic(HWND, int, int, POINT, SIZE, DWORD) { return 0; }
int UTL_OnActivateValue(const CTLCALLCTX*, UINT, UINT, const CTLENTRY*, UTL_ICONQUERY) { return 0; }
int UTL_CreateDirPath(const char16_t*) { return 0; }
int UTL_PublishDsCapabilities(HANDLE, DRV_PRINTER_SETTINGS*) { return 0; }
int UTL_CanWriteHklm() { return 0; }
int UTL_G10Label3838(CTLCALLCTX*, UINT, WPARAM, LPARAM) { return 0; }
