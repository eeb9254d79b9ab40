// Every service the pages call exists under its name with the signature
// they call it with: a missing or mistyped one fails the build.
#include <gtest/gtest.h>

#include <type_traits>

#include "platform/store/Printers.h"
#include "settings/ddd/DDD_File.h"
#include "settings/ddd/DDD_Record.h"
#include "settings/model/DDD_Model.h"
#include "settings/store/DMD_DefaultsConvert.h"
#include "settings/sys/SYS_Util.h"
#include "ui/CNF_Conflict.h"
#include "ui/CTL_Engine.h"
#include "ui/CTL_Shared.h"
#include "ui/CTX_Sheet.h"
#include "ui/DLG_Frame.h"
#include "ui/DLG_SubDialog.h"
#include "ui/pages/FAV_Store.h"
#include "ui/pages/RUN_Tools.h"
#include "ui/pages/SMN_Registration.h"
#include "ui/pages/TRY_Trays.h"
#include "ui/LNK_Wizard.h"
#include "ui/MUI_Host.h"
#include "ui/SHT_Session.h"
#include "ui/TAB_Pages.h"
#include "ui/TIP_Tools.h"
#include "ui/TXT_Items.h"
#include "ui/UI_Services.h"
#include "ui/UTL_Display.h"
#include "ui/UTL_List.h"
#include "ui/UTL_Margins.h"
#include "ui/UTL_Text.h"

namespace {

// F is a function type such as int(HWND), and the parameter is a pointer to exactly that. Because
// F is written out at each use, nothing is deduced and &name has to convert to F*: a different
// return type, a lost const or one parameter more stops the compile. The address of a defined
// function is not null, so the run-time answer adds little; the check is that the line compiles.
template <typename F>
bool Present(F* f) {
  return f != nullptr;
}
// The bare name is what gets its address taken, so a service has to be a real function: a
// function-like macro is not expanded without a parenthesis after it and would not compile here.
// Where a name is overloaded, the written type picks the overload. #name puts the service into the
// failure text.
#define VOR_SERVICE(name, ...) EXPECT_TRUE(Present<__VA_ARGS__>(&name)) << #name

// The records the pages reach into.
static_assert(std::is_class_v<CTLCALLCTX> && std::is_class_v<CTLENTRY> && std::is_class_v<CTLITEM> &&
              std::is_class_v<UISESSION> && std::is_class_v<UISHEET> && std::is_class_v<LIST> &&
              std::is_class_v<NMHDR> && std::is_same_v<DDMID, uint16_t>);
// A bound setting as the tables name it: its DDMID and value type, 16 bits each.
static_assert(sizeof(CTLITEM) == 4, "a DDMID and its value type");

// No service is called, so the test needs no window, session or printer. Taking an address still
// uses the function, which lets the linker report one that is declared but has no body. When a
// signature changes on purpose, its line here has to change along with the callers.
TEST(Services, EveryNameThePagesCallIsThere) {
  // The return type counts as well: a version returning int would not convert to this type, though
  // many callers would compile unchanged. The new value travels as const void* with its value type
  // beside it, while the last two pointers are left writable for the callee.
  VOR_SERVICE(CNF_CheckChange, uint16_t(HWND, void*, const CTLENTRY*, DDD_MODEL*, DRV_DEVMODE*, DRV_PRINTER_SETTINGS*,
                                        DDMID, uint16_t, const void*, uint16_t**, CST_STATE*));
  VOR_SERVICE(CTL_AddRefreshKeys, int(CTLCALLCTX*, const uint16_t*, uint32_t));
  VOR_SERVICE(CTL_ApplyState, int(HWND, const CTLENTRY*, uint16_t*));
  // A call context followed by a message and its two parameters is the shape of the control
  // procedures throughout this list. The check compares types alone, so two procedures of this
  // shape exchanged for each other would still pass.
  VOR_SERVICE(CTL_ComboEditProc, int(CTLCALLCTX*, UINT, WPARAM, LPARAM));
  VOR_SERVICE(CTL_CopyPairValue, int(const uint32_t*, uint32_t, uint32_t*));
  VOR_SERVICE(CTL_DispatchGroup, int(CTLCALLCTX*, UINT, WPARAM, LPARAM, const CTLENTRY*, uint32_t, int));
  // The drawing callback is spelled out, so its own parameters are compared too: one taking RECT*
  // instead of const RECT* would make this a different function type. The last parameter is an
  // integer wide enough for a pointer, and a void* there would not match.
  VOR_SERVICE(CTL_DrawListItem, int(CTLCALLCTX*, const CTLENTRY*, const LISTDESC*, const DRAWITEMSTRUCT*, int,
                                    void (*)(HDC, const RECT*, const char16_t*), const char16_t*, uintptr_t));
  VOR_SERVICE(CTL_DrawOption, int(CTLCALLCTX*, const CTLENTRY*, const DRAWITEMSTRUCT*, uint32_t, uint32_t));
  VOR_SERVICE(CTL_DrawSampleText,
              int(CTLCALLCTX*, uint16_t**, uint32_t*, DRV_DEVMODE*, DRV_PRINTER_SETTINGS*, uint32_t));
  VOR_SERVICE(CTL_EditNumberProc, int(CTLCALLCTX*, UINT, WPARAM, LPARAM));
  VOR_SERVICE(CTL_EditShowByState, int(HWND, int32_t, uint16_t));
  VOR_SERVICE(CTL_FillCombo, int(CTLCALLCTX*, const CTLENTRY*, const CTLENTRY*, WPARAM));
  // Shares its first four parameters with CTL_ShowDependent below and adds an int*. Dropping that
  // last parameter from one or adding it to the other fails the build.
  VOR_SERVICE(CTL_FindDependent, int(CTLCALLCTX*, HWND, const CTLENTRY*, const DEPENDREC*, int*));
  VOR_SERVICE(CTL_FocusAndOpen, int(CTLCALLCTX*, UINT, WPARAM, LPARAM));
  VOR_SERVICE(CTL_FreeEditAux, int(CTLCALLCTX*, const CTLENTRY*));
  VOR_SERVICE(CTL_G14Label1202, int(CTLCALLCTX*, UINT, WPARAM, LPARAM));
  VOR_SERVICE(CTL_G14Label1208, int(CTLCALLCTX*, UINT, WPARAM, LPARAM));
  VOR_SERVICE(CTL_G1Button3831, int(CTLCALLCTX*, UINT, WPARAM, LPARAM));
  VOR_SERVICE(CTL_ItemText, int(CTLCALLCTX*, const CTLENTRY*, uint32_t, int32_t*));
  VOR_SERVICE(CTL_ListProc2, int(CTLCALLCTX*, UINT, WPARAM, LPARAM));
  VOR_SERVICE(CTL_ListProc, int(CTLCALLCTX*, UINT, WPARAM, LPARAM));
  VOR_SERVICE(CTL_LoadFormatted, int(const RSM_Module*, char16_t*, int32_t, int32_t, int32_t, const char16_t*));
  VOR_SERVICE(CTL_NotifyChanged, int(CTLCALLCTX*, const uint16_t*));
  VOR_SERVICE(CTL_PrepareSubDialog, int(HWND, int32_t, DDMID));
  VOR_SERVICE(CTL_RangeText, int(HWND, int32_t, DDMID, int32_t, int32_t, uint32_t, char16_t**));
  VOR_SERVICE(CTL_ReadEditValue, int(CTLCALLCTX*, const CTLENTRY*, int32_t*, char16_t**, const EDITDESC*, int));
  VOR_SERVICE(CTL_RefreshCtl, int(CTLCALLCTX*, const CTLENTRY*));
  VOR_SERVICE(CTL_RefreshGroup, int(CTLCALLCTX*, const CTLENTRY*, uint32_t));
  // The int32_t list is passed as a bare pointer to const, here and in CTL_SetUnitLabels; the type
  // says nothing about its length, so the callers have to keep to whatever end or size the callee
  // expects.
  VOR_SERVICE(CTL_SampleFont, int(HWND, uint32_t, const int32_t*));
  VOR_SERVICE(CTL_SelectByValue, int(HWND, CTLCALLCTX*, const CTLENTRY*, int32_t, int32_t));
  VOR_SERVICE(CTL_SelectFromSettings, int(CTLCALLCTX*, const CTLENTRY*));
  VOR_SERVICE(CTL_SetUnitLabels, int(HWND, uint32_t, const int32_t*));
  VOR_SERVICE(CTL_ShowByState, int(HWND, uint16_t));
  VOR_SERVICE(CTL_ShowDependent, int(CTLCALLCTX*, HWND, const CTLENTRY*, const DEPENDREC*));
  VOR_SERVICE(CTL_ShowEditValue, int(CTLCALLCTX*, const CTLENTRY*, const EDITDESC*));
  VOR_SERVICE(CTL_SubDialogButtonProc, int(CTLCALLCTX*, UINT, WPARAM, LPARAM));
  VOR_SERVICE(CTL_UnitRadioProc, int(CTLCALLCTX*, UINT, WPARAM, LPARAM));
  // EDITDESC is writable here but const in CTL_ReadEditValue and CTL_ShowEditValue. Making it
  // const here, or losing the const there, breaks the match.
  VOR_SERVICE(CTL_ValueToDisplay, int(HWND, int, DDMID, uint16_t, int32_t, int32_t*, EDITDESC*));
  VOR_SERVICE(CTL_WriteCtlValue,
              int(CTLCALLCTX*, const CTLENTRY*, const CTLITEMREC*, uint16_t, const void*, uint16_t**));
  VOR_SERVICE(CTX_AcquireOptionList,
              int(HWND, const RSM_Module*, DDD_MODEL*, DDMID, const DMD_NAME_TABLE*, DDD_OPTION_LIST**));
  VOR_SERVICE(CTX_AddBitmapNode, int(HWND, HDC, HBITMAP, uint32_t, uint32_t));
  // Read this as a function type whose result is const CTLENTRY*: the star belongs to the result
  // and the parentheses hold the parameters. Lines with a space before the parenthesis, such as
  // CTLITEMREC * (HWND, const CTLENTRY*), mean the same kind of type.
  VOR_SERVICE(CTX_CtlAt, const CTLENTRY*(const CTLENTRY*, uint32_t));
  VOR_SERVICE(CTX_CtlId, int(const CTLENTRY*, int32_t*));
  VOR_SERVICE(CTX_CtlState, int(HWND, const CTLENTRY*, uint16_t*, uint16_t*));
  VOR_SERVICE(CTX_CurItemOfCtl, CTLITEMREC * (HWND, const CTLENTRY*));
  // DDMID is asserted above to be uint16_t itself, so the check cannot tell the two spellings
  // apart: a service declared with uint16_t in this place passes. An int result would not.
  VOR_SERVICE(CTX_CurItemValue, DDMID(HWND, const CTLENTRY*));
  VOR_SERVICE(CTX_CurOptionList, DDD_OPTION_LIST * (HWND, const CTLENTRY*));
  VOR_SERVICE(CTX_DevmodesFromDlg, int(HWND, DRV_DEVMODE**, DRV_PRINTER_SETTINGS**));
  VOR_SERVICE(CTX_FavFileName, void*(HWND));
  VOR_SERVICE(CTX_FindAux, void*(int, HWND, int32_t, uint32_t));
  VOR_SERVICE(CTX_FindBitmapNode, BITMAPNODE * (HWND));
  VOR_SERVICE(CTX_FindCtlByValue, const CTLENTRY*(const CTLCALLCTX*, HWND, const CTLENTRY*, uint32_t));
  VOR_SERVICE(CTX_FindCtl, const CTLENTRY*(HWND, int32_t, int32_t));
  VOR_SERVICE(CTX_FindItemIndex, int(const CTLENTRY*, DDMID, uint32_t*));
  VOR_SERVICE(CTX_FindOption, int32_t(const DDD_OPTION_LIST*, const void*, uint16_t));
  VOR_SERVICE(CTX_GetActiveGroup, int32_t(const UISESSION*));
  VOR_SERVICE(CTX_GetChildList, HWND(const UISESSION*, uint16_t));
  VOR_SERVICE(CTX_GetComObject, uint32_t(const UISESSION*));
  VOR_SERVICE(CTX_GetCtlEntry, const CTLENTRY*(const CTLCALLCTX*));
  // The result is named by its typedef, so this line follows CTLPROC when the typedef changes,
  // while the procedures listed with their parameters written out do not.
  VOR_SERVICE(CTX_GetCtlHandler, CTLPROC(const CTLCALLCTX*));
  VOR_SERVICE(CTX_GetDeviceMode, uint16_t(const UISESSION*));
  VOR_SERVICE(CTX_GetDevmodes, int(const CTLCALLCTX*, DRV_DEVMODE**, DRV_PRINTER_SETTINGS**));
  VOR_SERVICE(CTX_GetDlg, HWND(const CTLCALLCTX*));
  VOR_SERVICE(CTX_GetFavState, void*(const UISESSION*));
  VOR_SERVICE(CTX_GetGroupIndex, int32_t(const CTLCALLCTX*));
  // The context is const but the list that comes back is not: const on the context does not reach
  // through the pointers it holds, so a caller may write to the keys.
  VOR_SERVICE(CTX_GetKeyList, uint16_t * (const CTLCALLCTX*));
  VOR_SERVICE(CTX_GetMeasure, uint16_t(const UISESSION*));
  VOR_SERVICE(CTX_GetModel, DDD_MODEL * (const CTLCALLCTX*));
  VOR_SERVICE(CTX_GetPageFlag, int32_t(const CTLCALLCTX*));
  VOR_SERVICE(CTX_GetPageMode, uint32_t(const UISESSION*));
  VOR_SERVICE(CTX_GetParam, LPARAM(const CTLCALLCTX*));
  VOR_SERVICE(CTX_GetPermission, uint32_t(const CTLCALLCTX*));
  VOR_SERVICE(CTX_GetPrinterSettings, DRV_PRINTER_SETTINGS * (const CTLCALLCTX*));
  VOR_SERVICE(CTX_GetRange, int(const CTLCALLCTX*, const CTLENTRY*, int32_t*, int32_t*));
  VOR_SERVICE(CTX_GetSubIndex, int32_t(const CTLCALLCTX*));
  VOR_SERVICE(CTX_GroupItemState, int(HWND, DDMID, int32_t, uint16_t*, uint16_t*));
  VOR_SERVICE(CTX_GroupStateFree, int(DDMID, LIST*));
  VOR_SERVICE(CTX_HasKey, int(const CTLCALLCTX*, DDMID));
  // Items go in as const void*, so the compiler cannot check which record a caller passes to this
  // service or to the two after it; the table rows have to hold the right kind.
  VOR_SERVICE(CTX_ItemFields, int(const void*, DDMID*, uint16_t*, uint32_t*, uint32_t**));
  VOR_SERVICE(CTX_ItemIdPair, uint32_t(const void*));
  VOR_SERVICE(CTX_ItemValueId, DDMID(const void*));
  VOR_SERVICE(CTX_LinkedCtl, const CTLENTRY*(const CTLENTRY*));
  VOR_SERVICE(CTX_ModelFromDlg, DDD_MODEL * (HWND));
  VOR_SERVICE(CTX_OptionCacheOfDlg, LIST * (HWND));
  VOR_SERVICE(CTX_OptionListOfItem, DDD_OPTION_LIST * (const CTLCALLCTX*, DDMID));
  VOR_SERVICE(CTX_OptionNameOfItem, int(const CTLCALLCTX*, DDMID, const char16_t**));
  VOR_SERVICE(CTX_OptionName, int(const CTLCALLCTX*, DDMID, const char16_t**));
  VOR_SERVICE(CTX_ReleaseOptionList, int(HWND, DDMID));
  VOR_SERVICE(CTX_RemoveBitmapNode, int(UISESSION*, int32_t));
  VOR_SERVICE(CTX_ResModule, const RSM_Module*());
  VOR_SERVICE(CTX_SessionFromDlg, UISESSION * (HWND));
  VOR_SERVICE(CTX_SetCurItem, int(HWND, const CTLENTRY*, int32_t));
  // Setters take the session or call context without const where their getters above take it
  // const, and the value types agree in both directions: uint16_t for the device mode, uint32_t
  // for the page mode, LPARAM for the parameter.
  VOR_SERVICE(CTX_SetDeviceMode, void(UISESSION*, uint16_t));
  VOR_SERVICE(CTX_SetFavState, void(UISESSION*, void*));
  VOR_SERVICE(CTX_SetGroupItemValue, int(HWND, DDMID, int32_t, uint16_t));
  VOR_SERVICE(CTX_SetGroupValue, int(HWND, DDMID, uint16_t));
  VOR_SERVICE(CTX_SetKeyList, void(CTLCALLCTX*, uint16_t*));
  VOR_SERVICE(CTX_SetPageMode, void(UISESSION*, uint32_t));
  VOR_SERVICE(CTX_SetParam, void(CTLCALLCTX*, LPARAM));
  VOR_SERVICE(CTX_SetResult, int(CTLCALLCTX*, LPARAM, uint16_t*, const CTLENTRY*));
  VOR_SERVICE(CTX_SheetOfDlg, UISHEET * (HWND));
  // Only the source of a copy is const. The validity test further down returns bool, which is a
  // different function type from the int of its neighbours and would not match if it were changed
  // to int.
  VOR_SERVICE(CTX_SnapshotCopy, int(SETSNAPSHOT*, const SETSNAPSHOT*));
  VOR_SERVICE(CTX_SnapshotFree, int(SETSNAPSHOT*));
  VOR_SERVICE(CTX_SnapshotNew, int(SETSNAPSHOT*));
  VOR_SERVICE(CTX_SnapshotValid, bool(const SETSNAPSHOT*));
  VOR_SERVICE(CTX_StampRecOfDlg, int(HWND, DRV_DEVMODE**, DRV_PRINTER_SETTINGS**));
  VOR_SERVICE(DLG_CallHandler, INT_PTR(HWND, UINT, WPARAM, LPARAM, int32_t, uint16_t, DLGSLOTPROC));
  // The result is an untyped address, so the caller has to cast it to the right procedure type
  // before the call, and no check in this list covers that cast. The name goes in as narrow text,
  // unlike most texts here.
  VOR_SERVICE(DLG_Comdlg32Proc, void*(const char*));
  VOR_SERVICE(DLG_GetOpenFileName, BOOL(OPENFILENAMEW*));
  VOR_SERVICE(DLG_LookupHandler, int(UINT, WPARAM, LPARAM, uint16_t, DLGSLOTPROC*, uint16_t*));
  // This and the six page handlers after it share one signature, with the slot context as the last
  // parameter, so they can stand in the same kind of handler slot. An INT_PTR result is as wide as
  // a pointer, and int would be refused where the two differ.
  VOR_SERVICE(DLG_OnApply, INT_PTR(HWND, UINT, WPARAM, LPARAM, int32_t, DLGCALL*));
  VOR_SERVICE(DLG_OnControlMsg, INT_PTR(HWND, UINT, WPARAM, LPARAM, int32_t, DLGCALL*));
  VOR_SERVICE(DLG_OnInitPage, INT_PTR(HWND, UINT, WPARAM, LPARAM, int32_t, DLGCALL*));
  VOR_SERVICE(DLG_OnInitSubDialog, INT_PTR(HWND, UINT, WPARAM, LPARAM, int32_t, DLGCALL*));
  VOR_SERVICE(DLG_OnKillActive, INT_PTR(HWND, UINT, WPARAM, LPARAM, int32_t, DLGCALL*));
  VOR_SERVICE(DLG_OnReset, INT_PTR(HWND, UINT, WPARAM, LPARAM, int32_t, DLGCALL*));
  VOR_SERVICE(DLG_OnSetActive, INT_PTR(HWND, UINT, WPARAM, LPARAM, int32_t, DLGCALL*));
  VOR_SERVICE(DLG_PickSlotProc, int(DLGSLOTPROC, uint16_t, DLGSLOTPROC*, uint16_t*));
  // This name and the next come from the Windows printing interface and not from the program's own
  // modules, so their types have to follow the platform: BOOL results, wide strings and DWORD
  // sizes.
  VOR_SERVICE(DrvPrinterEvent, BOOL(LPWSTR, int, DWORD, LPARAM));
  VOR_SERVICE(GetPrinterDriverW, BOOL(HANDLE, LPCWSTR, DWORD, BYTE*, DWORD, DWORD*));
  VOR_SERVICE(LNK_G1Group, int(CTLCALLCTX*, UINT, WPARAM, LPARAM));
  VOR_SERVICE(LNK_StatusLinkOn, bool(HWND));
  VOR_SERVICE(MUI_IsShellHost, int(HWND, const char16_t*, uint16_t));
  VOR_SERVICE(RUN_OpenDeviceWebPage, int(HWND));
  VOR_SERVICE(RUN_ToolPath, char16_t*(HWND));
  VOR_SERVICE(SHT_MatchFormToPaper, int(HANDLE, DDD_MODEL*, DRV_DEVMODE*, DRV_PRINTER_SETTINGS*));
  VOR_SERVICE(SHT_SheetCallback, LONG(void*, int, PROPSHEETUI_INFO*, LPARAM, LPFNPSPCALLBACKW));
  // Reading hands the registration out through a double pointer, while SMN_Register takes it as
  // const. The two levels of pointer do not convert into each other, so the directions cannot be
  // mixed up unnoticed.
  VOR_SERVICE(SMN_ReadRegistration, int(HANDLE, DDD_MODEL*, DRV_DEVMODE*, DRV_PRINTER_SETTINGS*, SMN_Registration**));
  VOR_SERVICE(SMN_Register, int(HANDLE, DDD_MODEL*, const SMN_Registration*));
  VOR_SERVICE(SMN_Release, int(HANDLE, DDD_MODEL*));
  VOR_SERVICE(SMN_StartTool, int(HANDLE, HWND, int));
  VOR_SERVICE(SMN_WritePrinterData, int(HANDLE, DDD_MODEL*, char16_t*));
  VOR_SERVICE(TAB_PlaceChildAt, int(CTLCALLCTX*, int32_t));
  VOR_SERVICE(TAB_PlaceChildGroups, int(CTLCALLCTX*));
  VOR_SERVICE(TIP_AddPageTools, int(HWND));
  VOR_SERVICE(TIP_AddTool, int(HWND, HWND, uintptr_t, UINT, const char16_t*));
  VOR_SERVICE(TIP_CreateForPage, int(HWND));
  VOR_SERVICE(TIP_SetText, int(HWND, HWND, uintptr_t, UINT, const char16_t*));
  VOR_SERVICE(TIP_ShowOptionList, int(CTLCALLCTX*, HWND));
  VOR_SERVICE(TRY_IsBidiLocalPort, bool(HANDLE, DDD_MODEL*));
  VOR_SERVICE(TXT_ValueText,
              int(int, const RSM_Module*, const CNFCONTEXT*, char16_t*, int, DDMID, const void*, const UNITSMODE*));
  VOR_SERVICE(UTL_ByteLength, uint16_t(const char16_t*));
  VOR_SERVICE(UTL_CanWriteHklm, int());
  VOR_SERVICE(UTL_CheckMargins, int(const UTLMARGINCTX*, const uint32_t*, uint16_t, int, uint16_t, int));
  VOR_SERVICE(UTL_ClampAdjust, int32_t(int32_t, DDMID));
  VOR_SERVICE(UTL_CreateDirPath, int(const char16_t*));
  VOR_SERVICE(UTL_CreateStatic, int(HWND, int, int, POINT, SIZE, DWORD));
  VOR_SERVICE(UTL_CutToBytes, int(uint32_t, char16_t*, int*));
  VOR_SERVICE(UTL_DecimalsOf, int(DDMID, int, uint32_t*));
  VOR_SERVICE(UTL_DeviceOptionClass, int(const UISESSION*, int, DRV_DEVMODE*, DRV_PRINTER_SETTINGS*));
  VOR_SERVICE(UTL_DrawPreviewText,
              const FONTNODE*(const CTLCALLCTX*, const FONTLIST*, DDMID, int*, uint8_t*, uint8_t*));
  VOR_SERVICE(UTL_DriverPath, char16_t*(HANDLE));
  // Text comes back through char16_t** in this service and in UTL_FormatResString and
  // UTL_NumberText. UTL_CutToBytes above takes a plain char16_t* and so works on the caller's own
  // buffer; it cannot replace the caller's pointer.
  VOR_SERVICE(UTL_FixedPointText, int(char16_t**, uint32_t, int, uint32_t, int32_t));
  VOR_SERVICE(UTL_FontListBuild, FONTLIST * (DDD_MODEL*));
  VOR_SERVICE(UTL_FontListFree, void(FONTLIST*));
  // The ellipsis is part of the type: a version with a fixed parameter list would not match.
  // Arguments passed through it are not checked by the compiler, so callers have to fit them to
  // the format string themselves.
  VOR_SERVICE(UTL_FormatResString, int(void*, char16_t**, int, UINT, ...));
  VOR_SERVICE(UTL_G10Label3838, int(CTLCALLCTX*, UINT, WPARAM, LPARAM));
  VOR_SERVICE(UTL_GetPaperSize, int(const CTLCALLCTX*, int32_t*));
  VOR_SERVICE(UTL_GetSizeUnitMode, int(const UISESSION*, uint16_t*));
  VOR_SERVICE(UTL_GetUnitsMode, int(const UISESSION*, UNITSMODE*));
  VOR_SERVICE(UTL_GetValue, int(const CTLCALLCTX*, DDMID, void*));
  VOR_SERVICE(UTL_HasCap, int(const UISESSION*, uint32_t));
  VOR_SERVICE(UTL_LimitEditText, int(HWND, int, uint32_t, const char16_t*, char16_t**, int));
  VOR_SERVICE(UTL_ListCount, int32_t(const LIST*));
  VOR_SERVICE(UTL_ListFind, void*(LIST*, uint32_t, uint32_t));
  // A walk starts with UTL_ListFirst and goes on with UTL_ListNext, and both have a LISTNODE** to
  // pass the position along. The values are void*, so the caller has to know what a given list
  // holds.
  VOR_SERVICE(UTL_ListFirst, void*(const LIST*, LISTNODE**));
  // Takes the address of the list pointer, as UTL_PairFree does, so the callee is able to clear
  // it; UTL_FontListFree takes the pointer itself and cannot.
  VOR_SERVICE(UTL_ListFree, int(LIST**));
  VOR_SERVICE(UTL_ListInsertNth, int(LIST*, uint32_t, uint32_t, uint32_t, void*));
  VOR_SERVICE(UTL_ListNew, LIST * ());
  VOR_SERVICE(UTL_ListNext, void*(LISTNODE*, LISTNODE**));
  VOR_SERVICE(UTL_ListNth, void*(const LIST*, uint32_t));
  VOR_SERVICE(UTL_ListPush, int(LIST*, uint32_t, uint32_t, void*));
  VOR_SERVICE(UTL_ListRemoveNth, int(LIST*, uint32_t));
  VOR_SERVICE(UTL_MarginCheckMessage,
              int(const RSM_Module*, HANDLE, DDD_MODEL*, DRV_DEVMODE*, void*, DRV_PRINTER_SETTINGS*, int, uint32_t, int,
                  int32_t, const UNITSMODE*, HWND, TEXTPAIR**));
  VOR_SERVICE(UTL_MirrorTabs, void(HWND));
  VOR_SERVICE(UTL_ModelClass, int(DDD_MODEL*));
  VOR_SERVICE(UTL_NotifyPreview, LRESULT(HWND));
  VOR_SERVICE(UTL_NumberText, int(char16_t**, const CTLDECIMALS*, uint32_t, uint16_t, int32_t));
  VOR_SERVICE(UTL_OnActivateValue, int(const CTLCALLCTX*, UINT, UINT, const CTLENTRY*, UTL_ICONQUERY));
  VOR_SERVICE(UTL_PairFree, int(TEXTPAIR**));
  VOR_SERVICE(UTL_PairGet, char16_t*(const TEXTPAIR*, uint32_t, int*));
  VOR_SERVICE(UTL_ParseLong, int(const char*, int32_t*));
  VOR_SERVICE(UTL_PreviewClass, int(DRV_DEVMODE*, DDD_MODEL*));
  VOR_SERVICE(UTL_RemoveChars, int(char16_t*, const char16_t*));
  VOR_SERVICE(UTL_ResMessageBox, int(HWND, int32_t, const char16_t*, UINT, int32_t, const char16_t*));
  VOR_SERVICE(UTL_ScaleForDisplay, int(int, DDMID, uint16_t, const void*, void*));
  VOR_SERVICE(UTL_ScaleToDpi, int(HDC, int, int));
  VOR_SERVICE(UTL_TextBetween, int(char16_t*, uint32_t*, const char16_t*, char16_t, char16_t));
  // The four conversions differ in which side is char and which is char16_t. The two are distinct
  // types in C++, so a wide converter in the place of a narrow one fails the build.
  VOR_SERVICE(UTL_ToNarrowAcp, int(const char16_t*, char**, DWORD*));
  VOR_SERVICE(UTL_ToNarrowCp, int(const char16_t*, char**, DWORD*));
  VOR_SERVICE(UTL_ToWideAcp, int(const char*, char16_t**, DWORD*));
  VOR_SERVICE(UTL_TrimLabel, void(char16_t*, int));
  VOR_SERVICE(UTL_ValidateText,
              int(const char16_t*, const UINT*, const UINT*, const UINT*, const UINT*, uint32_t, uint32_t));
  // The lower-case services follow their own result types: this one and the next return uint16_t,
  // the bit test and the default setters int. Code that compares or stores these results should
  // keep the width in mind.
  VOR_SERVICE(ddd_FreeBlock, uint16_t(void*));
  VOR_SERVICE(ddd_GetModelString, uint16_t(DDD_FILE*, uint16_t, char16_t**));
  VOR_SERVICE(ddd_TestCapabilityBit, int(const uint32_t*, uint32_t));
  VOR_SERVICE(dmd_ApplyItemDefault, int(DDD_MODEL*, DRV_DEVMODE*, DDMID, DRV_PRINTER_SETTINGS*));
  VOR_SERVICE(dmd_SetDefaults, int(const RSM_Module*, const char16_t*, DDD_MODEL*, DRV_DEVMODE*, DRV_PRINTER_SETTINGS*,
                                   uint16_t**, uint16_t*, DDMID*));
  // Unlike the double-pointer text services above, this one is given a buffer and its size_t size
  // and returns a char16_t*.
  VOR_SERVICE(sys_FormatTypedValue, char16_t*(uint16_t, const void*, char16_t*, size_t));
  VOR_SERVICE(sys_MmToInchValue, int32_t(int32_t, int32_t*));
}

// The shared callbacks the pages' tables name besides the services.
TEST(Services, TheSharedCallbacksOfThePageTablesAreThere) {
  // These callbacks are named in tables and not called directly, so their types are checked here
  // in the same way, one line for each callback.
  VOR_SERVICE(CTL_G26Edit2600, int(CTLCALLCTX*, UINT, WPARAM, LPARAM));
  VOR_SERVICE(CTL_G26OwnerDraw2607, int(CTLCALLCTX*, UINT, WPARAM, LPARAM));
  VOR_SERVICE(CTL_G21DispList1572, int(CTLCALLCTX*, UINT, WPARAM, LPARAM));
  // Takes the call context alone, without a message, so it cannot share a slot with the procedures
  // around it.
  VOR_SERVICE(CTL_G21NoteRule, int(CTLCALLCTX*));
  // The first four parameters are those of a window procedure, but the control entry added after
  // them means it cannot be installed as a WNDPROC directly; something has to supply the entry.
  VOR_SERVICE(LNK_BitmapStaticProc, LRESULT(HWND, UINT, WPARAM, LPARAM, const CTLENTRY*));
  // This one has exactly the four parameters and the INT_PTR result of a Windows dialog procedure,
  // with no call context.
  VOR_SERVICE(DLG_Proc512, INT_PTR(HWND, UINT, WPARAM, LPARAM));
  VOR_SERVICE(CTL_BitmapOf16, int(const RSM_Module*, HWND, int32_t, void**, HPALETTE*));
}

}  // namespace
