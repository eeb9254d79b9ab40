// The sheet context every page and sub-dialog of a property sheet works
// on: three settings snapshots, the static tables that describe what a
// page shows, the run-time records made from them (control-group registry,
// option-list cache, control and setting states, auxiliary records, saved
// control backgrounds) and the CTX_* accessors over all of it.  Accessors
// show nothing: a missing object gives 0, -1 or null.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/gdi/Gdi.h"
#include "platform/resmod/ResModule.h"
#include "platform/window/Dialog.h"
#include "platform/window/Window.h"
#include "settings/cst/CST_Resolve.h"
#include "settings/model/DDD_Paper.h"
#include "settings/model/DMD_ItemDefs.h"
#include "settings/value/DMA_Value.h"
#include "ui/UI_Session.h"
#include "ui/UTL_List.h"

// ---- static tables -----------------------------------------------------------

// A setting of a control: its identifier and when its option states are
// resolved (bit 0 when the page becomes active, bit 1 after a change).
struct CTLITEM {
  uint16_t id;
  uint16_t flags;
};
constexpr uint16_t kCtlResolveOnActive = 1;
constexpr uint16_t kCtlResolveOnChange = 2;

struct CTLCALLCTX;
// A control's callback (0 in a table: the default handler of its kind).
using CTLPROC = int (*)(CTLCALLCTX* context, UINT message, WPARAM wParam, LPARAM lParam);

// Option flags of an entry.
constexpr uint32_t kCtlEnabledWithoutPermission = 1;
constexpr uint32_t kCtlKeptOnReset = 2;

struct CTLENTRY {
  int32_t controlId;  // -3: no control
  uint32_t itemCount;
  const CTLITEM* items;
  uint32_t kind;  // 0-15
  CTLPROC callback;
  const void* data;  // the kind's descriptor or a linked entry
  int32_t labelId;     // -3: none
  int32_t mnemonicId;  // resource string of the label's mnemonic, -3: none
  const uint32_t* optionFlags;
};

struct CTLGROUP {
  const CTLENTRY* entries;
  uint32_t count;
  uint32_t helpId;            // 9999 for a whole page
  const uint32_t* helpPairs;  // control id, help id ... 0
  const int32_t* lockedIds;   // shown but disabled without permission, ended by -3
  uint32_t reserved;
};

// A group over a whole table of entries with its help id.
template <size_t N>
constexpr CTLGROUP CTL_GroupOf(const CTLENTRY (&entries)[N], uint32_t help) {
  return CTLGROUP{entries, static_cast<uint32_t>(N), help, nullptr, nullptr, 0};
}

struct PAGEDEF;
struct DLGDEF {
  uint32_t templateId;
  DLGPROC proc;
  uint32_t groupKey;
  int32_t titleId;        // -3: none
  uint32_t titleFeature;  // used when titleId is -3; 0: no title
  const PAGEDEF* children;
  uint32_t childCount;
};

// A page or child group; a child without a dialog of its own has none.
struct PAGEDEF {
  uint32_t groupKey;
  const CTLGROUP* group;
  const DLGDEF* dialog;
};
using CHILDDEF = PAGEDEF;

// ---- run-time records --------------------------------------------------------

// One settings state; valid with both blocks.
struct SETSNAPSHOT {
  DRV_DEVMODE* devmode;             // owned, the full device mode
  DRV_PRINTER_SETTINGS* settings;   // owned
  uint32_t extraSize;               // 16-bit size of extra
  void* extra;                      // owned, the anti-copy watermark record, may be null
};

struct CTXSTATELISTS {
  LIST* controls;
  LIST* settings;
};

struct UISHEET {
  UISESSION* session;
  SETSNAPSHOT working;
  SETSNAPSHOT initial;
  SETSNAPSHOT applied;
  HWND sheetWindow;
  LIST* aux[3];
  CTXSTATELISTS* states;
};

// An item as a control state keeps it.
struct CTLITEMREC {
  DDMID id;
  uint16_t type;
  uint32_t value;
  uint32_t text;
};
struct CTLSTATEITEM {
  uint32_t state;
  CTLITEMREC item;
};
struct CTLSTATE {
  int32_t controlId;
  int32_t current;  // -6: none
  uint32_t count;
  CTLSTATEITEM* items;
};

struct SETSTATE {
  DDMID id;
  CST_STATE* state;  // outcome is the state code, conflictMask the value
  uint32_t count;
  CST_STATE** options;
};

struct AUXRECORD {
  int32_t controlId;
  void* record;
  // Frees the record with what it holds; null: the record is one block.
  void (*release)(void* record);
};

struct OPTCACHEREC {
  DDMID id;
  DDD_OPTION_LIST* list;
  int32_t references;
};

constexpr uint32_t kCtxGroupSlots = 59;
struct CTLREGISTRY {
  CTLGROUP** slots;  // kCtxGroupSlots copies or nulls
  const PAGEDEF** defs;  // the static definition of each slot, or null
  LIST* cache;       // OPTCACHEREC by DDMID
};

struct BITMAPNODE {
  int32_t controlId;
  HDC dc;
  HBITMAP bitmap;
  uint32_t value1;
  uint32_t value2;
  BITMAPNODE* next;
};

struct CTLCALLCTX {
  UINT event;
  int32_t pageFlag;
  HWND dialog;
  void* callerData;
  uint32_t permission;
  int32_t groupKey;
  LPARAM param;
  uint16_t* keyList;  // owned, zero-terminated
  CTLPROC handler;
  const CTLENTRY* entry;
  int32_t subIndex;
  DDD_MODEL* model;
  DRV_DEVMODE* devmode;
  DRV_PRINTER_SETTINGS* settings;
  uint16_t dlgKind;
  // While a change is refreshed: the entry whose change it was (the
  // dispatch points entry at each entry it calls).
  const CTLENTRY* cause;
};

struct CTXSNAPSHOTWORDS {
  DRV_DEVMODE* devmode;
  DRV_PRINTER_SETTINGS* settings;
  uint32_t extraSize;
  void* extra;
};

// A page of a tab set: the first five words of a DLGDEF.
struct TABPAGEDEF {
  uint32_t templateId;
  DLGPROC proc;
  uint32_t groupKey;
  int32_t titleId;
  uint32_t titleFeature;
};

// ---- window and sheet --------------------------------------------------------
UISHEET* CTX_SheetOfDlg(HWND window);
UISESSION* CTX_SessionFromDlg(HWND window);
int CTX_DevmodesFromDlg(HWND window, DRV_DEVMODE** devmode, DRV_PRINTER_SETTINGS** settings);
int CTX_InitialDevmodesFromDlg(HWND window, DRV_DEVMODE** devmode, DRV_PRINTER_SETTINGS** settings);
UISHEET* CTX_SheetNew(HWND sheetWindow, UISESSION* session, const SETSNAPSHOT* initial,
                      const SETSNAPSHOT* applied);
int CTX_SheetFree(UISHEET** sheet);
int CTX_SnapshotNew(SETSNAPSHOT* snapshot);
int CTX_SnapshotFree(SETSNAPSHOT* snapshot);
int CTX_SnapshotCopy(SETSNAPSHOT* target, const SETSNAPSHOT* source);
bool CTX_SnapshotValid(const SETSNAPSHOT* snapshot);
// Working, initial and applied snapshots.
void CTX_FreeSnapshots(UISHEET* sheet);
int CTX_RestoreWorking(UISHEET* sheet, int toInitial);
int CTX_CommitWorking(UISHEET* sheet);

// ---- control-group registry --------------------------------------------------
CTLREGISTRY* CTX_GroupRegistryNew(const PAGEDEF* const* pages, uint32_t count);
int CTX_GroupRegistryFree(CTLREGISTRY* registry);
CTLGROUP* CTX_GroupOfDlg(HWND window, int32_t key);
// The page or child definition the registry was made from, null when none.
const PAGEDEF* CTX_GroupDefOfDlg(HWND window, int32_t key);
int CTX_GroupEntries(HWND window, int32_t key, const CTLENTRY** table, uint32_t* count);
const CTLENTRY* CTX_GroupCtlTable(HWND window, int32_t key);
int32_t CTX_GroupCtlCount(HWND window, int32_t key);

// ---- control entries and items -----------------------------------------------
int CTX_CtlId(const CTLENTRY* entry, int32_t* id);
int32_t CTX_CtlItemCount(const CTLENTRY* entry);
const CTLENTRY* CTX_LinkedCtl(const CTLENTRY* entry);
int CTX_CtlKind(const CTLENTRY* entry, uint16_t* kind);
const CTLENTRY* CTX_CtlAt(const CTLENTRY* table, uint32_t n);
const CTLITEM* CTX_CtlItemAt(const CTLENTRY* entry, int32_t n);
const CTLENTRY* CTX_FindCtl(HWND window, int32_t key, int32_t controlId);
int CTX_FindItemIndex(const CTLENTRY* entry, DDMID id, uint32_t* index);
const CTLENTRY* CTX_FindSiblingCtl(const CTLCALLCTX* context, HWND window, const CTLENTRY* entry, uint32_t kind);
// Both a static CTLITEM and a run-time CTLITEMREC start with the
// identifier and the second word.
int CTX_ItemFields(const void* item, DDMID* id, uint16_t* second, uint32_t* value, uint32_t** text);
uint16_t CTX_ItemSecondId(const void* item);
uint32_t CTX_ItemIdPair(const void* item);
DDMID CTX_ItemValueId(const void* item);

// ---- control states ----------------------------------------------------------
int CTX_AddCtlState(HWND window, const CTLENTRY* entry, LIST* list);
CTLSTATE* CTX_CtlStateOf(HWND window, const CTLENTRY* entry);
int32_t CTX_CurIndex(HWND window, const CTLENTRY* entry);
int CTX_SetCurItem(HWND window, const CTLENTRY* entry, int32_t n);
int32_t CTX_ItemAt(HWND window, const CTLENTRY* entry, int32_t n);
int32_t CTX_CurItemState(HWND window, const CTLENTRY* entry);
CTLITEMREC* CTX_ItemAtIndex(const CTLCALLCTX* context, const CTLENTRY* entry, int32_t n);
CTLITEMREC* CTX_CurItemOfCtl(HWND window, const CTLENTRY* entry);
DDMID CTX_CurItemValue(HWND window, const CTLENTRY* entry);
int CTX_FreeCtlState(HWND window, int32_t controlId, LIST* list);

// ---- option lists ------------------------------------------------------------
int CTX_AcquireOptionList(HWND window, const RSM_Module* module, DDD_MODEL* model, DDMID id,
                          const DMD_NAME_TABLE* names, DDD_OPTION_LIST** list);
int CTX_ReleaseOptionList(HWND window, DDMID id);
OPTCACHEREC* CTX_FindCachedOptionList(HWND window, DDMID id);
DDD_OPTION_LIST* CTX_OptionListOfItem(const CTLCALLCTX* context, DDMID id);
DDD_OPTION_LIST* CTX_OptionListAt(HWND window, const CTLENTRY* entry, int32_t n);
DDD_OPTION_LIST* CTX_CurOptionList(HWND window, const CTLENTRY* entry);
const char16_t* CTX_OptionNameAt(HWND window, const CTLENTRY* entry, int32_t n);
// The first option equal to *value (texts: value is the text) under the
// type's comparison; -6 when none.
int32_t CTX_FindOption(const DDD_OPTION_LIST* list, const void* value, uint16_t type);
int CTX_CurOptionOfItem(const CTLCALLCTX* context, DDMID id, DDD_OPTION_ENTRY** option);
int CTX_OptionNameOfItem(const CTLCALLCTX* context, DDMID id, const char16_t** name);
int CTX_OptionName(const CTLCALLCTX* context, DDMID id, const char16_t** name);

// ---- setting states ----------------------------------------------------------
int CTX_AddSettingState(HWND window, DDMID id, uint32_t count);
int CTX_AllocItemStates(SETSTATE* state, uint32_t count);
void CTX_FreeItemStates(SETSTATE* state);
SETSTATE* CTX_SettingStateOf(HWND window, DDMID id);
CST_STATE* CTX_SettingCstOfDlg(HWND window, DDMID id);
CST_STATE* CTX_SettingItemCstOfDlg(HWND window, DDMID id, int32_t n);
int CTX_GetState(HWND window, DDMID id, uint16_t* state, uint16_t* value);
int CTX_SetGroupValue(HWND window, DDMID id, uint16_t code);
int CTX_GroupItemState(HWND window, DDMID id, int32_t n, uint16_t* code, uint16_t* value);
int CTX_SetGroupItemValue(HWND window, DDMID id, int32_t n, uint16_t code);
int CTX_CtlState(HWND window, const CTLENTRY* entry, uint16_t* state, uint16_t* value);
int CTX_CtlConflictInfo(HWND window, const CTLENTRY* entry, uint16_t** pointer, uint16_t* word);
int CTX_GroupStateFree(DDMID id, LIST* list);
int CTX_GetRange(const CTLCALLCTX* context, const CTLENTRY* entry, int32_t* low, int32_t* high);

// ---- auxiliary lists ---------------------------------------------------------
LIST** CTX_AuxListOf(int n, HWND window);
void* CTX_FindAux(int n, HWND window, int32_t controlId, uint32_t key);
// An edit record (list 0) is released with its two texts; a record of the
// other lists with release, or as one block when release is null.
int CTX_AddAux(int n, HWND window, int32_t controlId, uint32_t key, void* record,
               void (*release)(void* record) = nullptr);
int CTX_RemoveAux(int n, HWND window, int32_t controlId, uint32_t key);
// Releases every auxiliary record kept for the dialog (its key): a dialog
// that ends without PSN_APPLY or PSN_RESET, as EndDialog ends one.
void CTX_FreeAuxOf(HWND dialog);

// ---- call context ------------------------------------------------------------
void CTX_InitCallCtx(CTLCALLCTX* context, HWND window, void* callerData, int32_t groupKey, UINT event,
                     uint16_t dlgKind);
void CTX_SetEvent(CTLCALLCTX* context, UINT event);
int32_t CTX_GetPageFlag(const CTLCALLCTX* context);
void CTX_SetPageFlag(CTLCALLCTX* context, int32_t flag);
HWND CTX_GetDlg(const CTLCALLCTX* context);
void* CTX_GetCallerData(const CTLCALLCTX* context);
uint32_t CTX_GetPermission(const CTLCALLCTX* context);
int32_t CTX_GetGroupIndex(const CTLCALLCTX* context);
LPARAM CTX_GetParam(const CTLCALLCTX* context);
void CTX_SetParam(CTLCALLCTX* context, LPARAM param);
uint16_t* CTX_GetKeyList(const CTLCALLCTX* context);
void CTX_SetKeyList(CTLCALLCTX* context, uint16_t* list);
int CTX_HasKey(const CTLCALLCTX* context, DDMID id);
CTLPROC CTX_GetCtlHandler(const CTLCALLCTX* context);
const CTLENTRY* CTX_GetCtlEntry(const CTLCALLCTX* context);
int32_t CTX_GetSubIndex(const CTLCALLCTX* context);
void CTX_SetSubIndex(CTLCALLCTX* context, int32_t n);
DDD_MODEL* CTX_GetModel(const CTLCALLCTX* context);
DRV_DEVMODE* CTX_GetDevmode(const CTLCALLCTX* context);
DRV_PRINTER_SETTINGS* CTX_GetPrinterSettings(const CTLCALLCTX* context);
int CTX_GetDevmodes(const CTLCALLCTX* context, DRV_DEVMODE** devmode, DRV_PRINTER_SETTINGS** settings);
uint16_t CTX_GetDlgKind(const CTLCALLCTX* context);
int CTX_SetResult(CTLCALLCTX* context, LPARAM param, uint16_t* keyList, const CTLENTRY* entry);
int CTX_GetSnapshot(const CTLCALLCTX* context, CTXSNAPSHOTWORDS* out);

// ---- session words -----------------------------------------------------------
DDD_MODEL* CTX_ModelFromDlg(HWND window);
LIST* CTX_OptionCacheOfDlg(HWND window);
CTLGROUP** CTX_RegistryGroupsOfDlg(HWND window);
const char16_t* CTX_HelpPathOfDlg(HWND window);
// The driver's help file from the printer's driver record; 1 when read.
int CTX_LoadHelpPath(UISESSION* session);
uint32_t CTX_GetApplyDone(const UISESSION* session);
void CTX_SetApplyDone(UISESSION* session, uint32_t done);
int32_t CTX_GetActiveGroup(const UISESSION* session);
int CTX_CopyPortName(UISESSION* session);
void CTX_FreePortName(UISESSION* session);
void* CTX_GetTipRecord(const UISESSION* session);
void CTX_SetTipRecord(UISESSION* session, void* record);
void CTX_SetFavState(UISESSION* session, void* state);
void* CTX_GetFavState(const UISESSION* session);
// The saved-settings state of the session of a page window, or null: the
// state record itself, whatever the name says of a file.
void* CTX_FavFileName(HWND window);
// The locale measure (0 metric, 1 US) when capability bit 23, else 0.
void CTX_InitMeasure(UISESSION* session);
uint16_t CTX_GetMeasure(const UISESSION* session);
void CTX_ResetMeasure(UISESSION* session);
void CTX_SetMeasure(UISESSION* session, uint16_t measure);
uint16_t CTX_GetDeviceMode(const UISESSION* session);
void CTX_SetDeviceMode(UISESSION* session, uint16_t word);
uint16_t CTX_GetPendingTitle(const UISESSION* session);
void CTX_SetPendingTitle(UISESSION* session, uint16_t feature);
int CTX_AllocPageTitles(UISESSION* session, size_t bytes);
void CTX_FreePageTitles(UISESSION* session);
uint32_t CTX_GetPageMode(const UISESSION* session);
void CTX_SetPageMode(UISESSION* session, uint32_t mode);
HWND CTX_GetChildList(const UISESSION* session, uint16_t dlgKind);
void CTX_SetChildList(UISESSION* session, uint16_t dlgKind, HWND window);
char16_t* CTX_ShortTextOf(UISESSION* session);
int CTX_SetShortText(UISESSION* session, const char16_t* text);
void* CTX_GetIllustrationTips(const UISESSION* session);
void CTX_SetIllustrationTips(UISESSION* session, void* tips);
int CTX_LoadCapabilities(UISESSION* session);
const uint32_t* CTX_GetCapabilities(const UISESSION* session);
void CTX_ClearMarginChecked(UISESSION* session);
uint32_t CTX_GetMarginChecked(const UISESSION* session);
void CTX_SetMarginChecked(UISESSION* session);
int CTX_ProbeJobOwnerTool(UISESSION* session);
uint32_t CTX_GetComObject(const UISESSION* session);
const RSM_Module* CTX_ResModule();
LISTNODE* CTX_ListHead(const LIST* list);
// A GlobalAlloc'ed array of the list's dialog definitions (null when none
// or without memory).
const DLGDEF** CTX_CollectDlgDefs(const PAGEDEF* const* pages, uint32_t count, uint32_t* number);

// ---- saved control backgrounds -----------------------------------------------
int CTX_AddBitmapNode(HWND control, HDC dc, HBITMAP bitmap, uint32_t value1, uint32_t value2);
BITMAPNODE* CTX_FindBitmapNode(HWND control);
int CTX_RemoveBitmapNode(UISESSION* session, int32_t controlId);
void CTX_FreeBitmapNodes(BITMAPNODE* first);

const TABPAGEDEF* CTX_TabPageDefAt(const TABPAGEDEF* array, uint32_t n);
