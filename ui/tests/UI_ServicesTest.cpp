// Every service the pages call exists under its name with the signature
// they call it with: a missing or mistyped one fails the build.
#include <gtest/gtest.h>

#include <type_traits>

#include "ui/CTL_Shared.h"
#include "ui/DLG_SubDialog.h"
#include "ui/LNK_Wizard.h"
#include "ui/TIP_Tools.h"
#include "ui/UI_Services.h"
#include "ui/UTL_Margins.h"
#include "ui/UTL_Text.h"

namespace {

template <typename F>
bool Present(F* f) {
  return f != nullptr;
}
#define VOR_SERVICE(name, ...) EXPECT_TRUE(Present<__VA_ARGS__>(&name)) << #name

TEST(Services, EveryNameThePagesCallIsThere) {
  VOR_SERVICE(CTL_ComboEditProc, int(CTLCALLCTX*, UINT, WPARAM, LPARAM));
  VOR_SERVICE(CTL_SubDialogButtonProc, int(CTLCALLCTX*, UINT, WPARAM, LPARAM));
  VOR_SERVICE(CTL_ItemText, int(CTLCALLCTX*, const CTLENTRY*, uint32_t, int32_t*));
  VOR_SERVICE(CTL_FillCombo, int(CTLCALLCTX*, const CTLENTRY*, const CTLENTRY*, WPARAM));
  VOR_SERVICE(CTX_FindCtlByValue, const CTLENTRY*(const CTLCALLCTX*, HWND, const CTLENTRY*, uint32_t));
  VOR_SERVICE(CTX_StampRecOfDlg, int(HWND, DRV_DEVMODE**, DRV_PRINTER_SETTINGS**));
  VOR_SERVICE(UTL_DrawPreviewText,
              const FONTNODE*(const CTLCALLCTX*, const FONTLIST*, DDMID, int*, uint8_t*, uint8_t*));
  VOR_SERVICE(UTL_GetPaperSize, int(const CTLCALLCTX*, int32_t*));
  VOR_SERVICE(UTL_NotifyPreview, LRESULT(HWND));
  VOR_SERVICE(CTL_DrawSampleText,
              int(CTLCALLCTX*, uint16_t**, uint32_t*, DRV_DEVMODE*, DRV_PRINTER_SETTINGS*, uint32_t));
  VOR_SERVICE(CTL_FocusAndOpen, int(CTLCALLCTX*, UINT, WPARAM, LPARAM));
  VOR_SERVICE(CTL_UnitRadioProc, int(CTLCALLCTX*, UINT, WPARAM, LPARAM));
  VOR_SERVICE(CTL_G14Label1202, int(CTLCALLCTX*, UINT, WPARAM, LPARAM));
  VOR_SERVICE(CTL_G1Button3831, int(CTLCALLCTX*, UINT, WPARAM, LPARAM));
  VOR_SERVICE(CTL_RangeText, int(HWND, int32_t, DDMID, int32_t, int32_t, uint32_t, char16_t**));
  VOR_SERVICE(CTL_PrepareSubDialog, int(HWND, int32_t, DDMID));
  VOR_SERVICE(CTL_FreeEditAux, int(CTLCALLCTX*, const CTLENTRY*));
  VOR_SERVICE(UTL_DriverPath, char16_t*(HANDLE));
  VOR_SERVICE(DLG_Comdlg32Proc, void*(const char*));
  VOR_SERVICE(DLG_GetOpenFileName, BOOL(OPENFILENAMEW*));
  VOR_SERVICE(CTL_FindDependent, int(CTLCALLCTX*, HWND, const CTLENTRY*, const DEPENDREC*, int*));
  VOR_SERVICE(CTL_ShowDependent, int(CTLCALLCTX*, HWND, const CTLENTRY*, const DEPENDREC*));
  VOR_SERVICE(CTL_SetUnitLabels, int(HWND, uint32_t, const int32_t*));
  VOR_SERVICE(CTL_G14Label1208, int(CTLCALLCTX*, UINT, WPARAM, LPARAM));
  VOR_SERVICE(CTL_SampleFont, int(HWND, uint32_t, const int32_t*));
  VOR_SERVICE(LNK_G1Group, int(CTLCALLCTX*, UINT, WPARAM, LPARAM));
  VOR_SERVICE(LNK_StatusLinkOn, bool(HWND));
  VOR_SERVICE(TIP_CreateForPage, int(HWND));
  VOR_SERVICE(TIP_AddPageTools, int(HWND));
  VOR_SERVICE(TIP_AddTool, int(HWND, HWND, uintptr_t, UINT, const char16_t*));
  VOR_SERVICE(TIP_SetText, int(HWND, HWND, uintptr_t, UINT, const char16_t*));
  VOR_SERVICE(TIP_ShowOptionList, int(CTLCALLCTX*, HWND));
  VOR_SERVICE(DLG_PickSlotProc, int(DLGSLOTPROC, uint16_t, DLGSLOTPROC*, uint16_t*));
  VOR_SERVICE(DLG_LookupHandler, int(UINT, WPARAM, LPARAM, uint16_t, DLGSLOTPROC*, uint16_t*));
  VOR_SERVICE(DLG_CallHandler, INT_PTR(HWND, UINT, WPARAM, LPARAM, int32_t, uint16_t, DLGSLOTPROC));
  VOR_SERVICE(CTL_DispatchGroup, int(CTLCALLCTX*, UINT, WPARAM, LPARAM, const CTLENTRY*, uint32_t, int));
  VOR_SERVICE(CTL_AddRefreshKeys, int(CTLCALLCTX*, const uint16_t*, uint32_t));
  VOR_SERVICE(CTL_NotifyChanged, int(CTLCALLCTX*, const uint16_t*));
  VOR_SERVICE(CTX_SetResult, int(CTLCALLCTX*, LPARAM, uint16_t*, const CTLENTRY*));
  VOR_SERVICE(UTL_HasCap, int(const UISESSION*, uint32_t));
}

}  // namespace
