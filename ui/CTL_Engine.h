// The control engine: what every control kind of a page, child-sheet page
// or sub-dialog does by default.  A control group's entries name a kind;
// the kind's handler shows the bound settings in the control, reads the
// user's choice back, writes it through the constraint check and refreshes
// the other controls.  Page callbacks have the same CTLPROC form and
// usually call the kind's handler (the context holds it) around their own
// work, the entry and its data reaching them through the context.
#pragma once

#include <cstdint>

#include "platform/gdi/Gdi.h"
#include "platform/window/Controls.h"
#include "settings/host/TXT_Host.h"
#include "ui/CTX_Sheet.h"

// ---- control kinds -------------------------------------------------------------
constexpr uint16_t kCtlGroup = 0, kCtlList = 1, kCtlItemList = 2, kCtlOwnerDraw = 3, kCtlEdit = 4, kCtlRadio = 5,
                   kCtlButton = 6, kCtlCheck = 7, kCtlScroll = 8, kCtlCombo = 9, kCtlLabel = 10,
                   kCtlDispList = 11, kCtlSlider = 12, kCtlTextList = 13, kCtlBitmap = 14, kCtlStateText = 15;

// Driver-defined messages: refresh after a change (lParam the changed
// DDMIDs), commit and discard pending input, show the pending warning,
// ask a dialog for its group, and the control messages routed by id (2530
// the entry data, 2532 the next selectable option).
constexpr UINT kCtlRefresh = 2524, kCtlCommit = 2526, kCtlDiscard = 2527, kCtlShowMessage = 2528,
               kCtlQueryGroup = 2529, kCtlGetData = 2530, kCtlMessage2531 = 2531, kCtlStepOption = 2532,
               kCtlMessage2533 = 2533;

// Palette messages of the option icon.
constexpr UINT WM_QUERYNEWPALETTE = 783, WM_PALETTECHANGED = 785;

// ---- descriptors (entry data) ------------------------------------------------
// EDITDESC flags.
constexpr uint16_t kEditNumeric = 0x0001, kEditKeepsTexts = 0x0002, kEditDropSign = 0x0010,
                   kEditRefuseSign = 0x0020, kEditFixedPoint = 0x0040, kEditRefuseBlank = 0x0100,
                   kEditCutOrEmpty = 0x0200, kEditUnits = 0x0400, kEditHalfStep = 0x1000, kEditEncoded = 0x2000;
// Check-mask bits: when the typed text is checked before a commit.
constexpr uint32_t kEditCheckOnLeave = 1u << 2, kEditCheckOnFocus = 1u << 3, kEditCheckOnCommit = 1u << 4,
                   kEditCheckOnReset = 1u << 5;

// What a text field accepts: the character classes UTL_ValidateText
// reads, and the message shown when the text fails.
struct TEXTCHECK {
  // Allowed single- and double-byte classes, forbidden single- and
  // double-byte characters: zero-ended lists of resource strings, or null.
  const UINT* classes[4];
  int32_t messageId;
};
struct EDITDECIMALS {
  uint32_t count;
  uint32_t scaleForDisplay;
};
struct EDITDESC {
  uint16_t flags;
  uint32_t maxLength;  // characters, also the control's text limit
  TEXTCHECK check;
  EDITDECIMALS decimals;
  uint32_t checkMask;
  // Called with the converted value (lParam, as a number), the entry and
  // this descriptor before the value is written: 1 lets the write go on,
  // 2 refuses and puts the focus back.
  int (*checkProc)(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam, const CTLENTRY* entry,
                   const void* desc);
};
// The data of an edit entry: a record whose first word is the descriptor.
struct EDITDATA {
  const EDITDESC* desc;
  // The precision record the conflict check reads for the range it tells
  // (decimals, scaled flag; CNFPRECISIONREC), or null.
  const void* precision;
};

// LISTDESC behaviour flags.
constexpr uint16_t kListStepOnDoubleClick = 0x0001, kListCheckMarks = 0x0002, kListStateIcons = 0x0004,
                   kListEditPart = 0x0008, kListFillProc = 0x0010, kListDrawProc = 0x0020,
                   kListKeepSelection = 0x0040, kListInPlace = 0x0080, kListSwatch = 0x0100,
                   kListOptionIcon = 0x0200;
constexpr uint16_t kListOptionRows = 1, kListItemRows = 2;
constexpr uint16_t kListShowTitle = 0x1, kListShowValue = 0x2;

struct LISTDESC;
// Fills or paints a list in place of the standard work; list index 1 for a
// combo box, 0 for a list box; lParam the DRAWITEMSTRUCT when painting.
using LISTPROC = int (*)(CTLCALLCTX* context, const CTLENTRY* entry, const LISTDESC* desc, int listIndex,
                         LPARAM lParam);
// The icon resource drawn before an option's text, 0 for none.
using LISTICONPROC = UINT (*)(uintptr_t itemData, const DDD_OPTION_ENTRY* option, DRV_DEVMODE* devmode,
                              DRV_PRINTER_SETTINGS* settings);
struct LISTDESC {
  uint16_t rowMode;
  uint16_t textFlags;
  uint16_t tabStop;  // dialog units
  uint16_t behaviour;
  const EDITDESC* edit;  // the combo's edit part, or null
  LISTPROC fillOrDraw;
  LISTICONPROC icon;
};

struct RADIOSET {
  uint32_t count;
  const int32_t* ids;  // button n stands for option n
};
struct SCROLLDESC {
  uint32_t direction;  // 0: up and top raise the value; else the pairs swap
  uint16_t pageStep;
};
struct SLIDERDESC {
  uint16_t pageSize;
  uint16_t ticFreq;  // 0: no ticks
  uint32_t scaleForDisplay;
};
struct SPINDESC {
  uint32_t scaleForDisplay;
};
constexpr uint16_t kLabelOptionName = 1, kLabelString = 2, kLabelStateOnly = 3;
struct LABELDESC {
  uint16_t mode;
  uint32_t stringId;
};
// Option note: the selector control whose setting picks the note's item.
struct NOTEDESC {
  int32_t selectorId;
};
// Option icon: mode 1 paints the current option's icon.
struct ICONDESC {
  uint32_t mode;
};

// The record of an edit field in auxiliary list 0: the stored and the
// shown text of a text field, the busy word of an up-down step, the
// busy word of the range message, and whether the field refused what it
// holds when the focus last left it.
struct EDITRECORD {
  char16_t* stored;
  char16_t* shown;
  uint32_t spinBusy;
  uint32_t messageBusy;
  uint32_t refusedOnLeaving;
};
// Auxiliary list 1 holds loaded bitmaps, list 2 the icons of a list
// control and the previous procedure of a subclassed icon static.
constexpr int kAuxEdit = 0, kAuxBitmaps = 1, kAuxIcons = 2;
struct LISTICONS {
  HICON icons[4];  // 859, 384, 252, 253
};
struct ICONSUBCLASS {
  WNDPROC previous;
};

// List icons: state icons and check marks.
constexpr UINT kIconStateNotice = 859, kIconStateWarning = 384, kIconCheckOff = 252, kIconCheckOn = 253;
// Texts of the engine.
constexpr UINT kStrCaption = 265, kStrNoRows = 391, kStrFixedValue = 5157, kStrDigits = 9219,
               kStrPrintable = 9233;

// ---- services ------------------------------------------------------------------
CTLPROC CTL_DefaultHandler(uint16_t kind);
int CTL_ShowByState(HWND window, uint16_t state);
int CTL_EditShowByState(HWND window, int32_t controlId, uint16_t state);
int CTL_ApplyState(HWND dialog, const CTLENTRY* entry, uint16_t* state);
int CTL_WriteCtlValue(CTLCALLCTX* context, const CTLENTRY* entry, const CTLITEMREC* item, uint16_t type,
                      const void* value, uint16_t** keys);
int CTL_NotifyChanged(CTLCALLCTX* context, const uint16_t* keys);
int CTL_RefreshGroup(CTLCALLCTX* context, const CTLENTRY* entries, uint32_t count);
int CTL_RefreshCtl(CTLCALLCTX* context, const CTLENTRY* entry);
int CTL_SelectByValue(HWND dialog, CTLCALLCTX* context, const CTLENTRY* entry, int32_t group, int32_t controlId);
int CTL_AddRefreshKeys(CTLCALLCTX* context, const uint16_t* keys, uint32_t count);
int CTL_ReadEditValue(CTLCALLCTX* context, const CTLENTRY* entry, int32_t* value, char16_t** text,
                      const EDITDESC* desc, int check);
int CTL_ShowEditValue(CTLCALLCTX* context, const CTLENTRY* entry, const EDITDESC* desc);
int CTL_ValueToDisplay(HWND dialog, int direction, DDMID id, uint16_t type, int32_t value, int32_t* out,
                       EDITDESC* desc);
int CTL_SelectFromSettings(CTLCALLCTX* context, const CTLENTRY* entry);
int CTL_DrawListItem(CTLCALLCTX* context, const CTLENTRY* entry, const LISTDESC* desc, const DRAWITEMSTRUCT* item,
                     int listIndex, void (*painter)(HDC, const RECT*, const char16_t*), const char16_t* text,
                     uintptr_t itemData);
// Option OPTION of the control's current list painted as list row ROW (its
// item data and the draw record's state), through CTL_DrawListItem.
int CTL_DrawOption(CTLCALLCTX* context, const CTLENTRY* entry, const DRAWITEMSTRUCT* item, uint32_t option,
                   uint32_t row);
int CTL_DrawIcon(HDC dc, int x, int y, HICON icon);
// A copy of a 32 by 32 icon mirrored within its leftmost 32 - s columns,
// for a right-to-left context; 0 for any other icon.
HICON CTL_MirrorIcon(HICON icon);
int CTL_SpinStep(CTLCALLCTX* context, const CTLENTRY* entry, const CTLENTRY* buddy, WPARAM wParam);
int CTL_ItemDisplayValue(CTLCALLCTX* context, const CTLENTRY* entry, uint32_t scaleForDisplay, int32_t* value);
// A two-word value record of type 2 copied with its second word replaced.
int CTL_CopyPairValue(const uint32_t* record, uint32_t value, uint32_t* copy);
int CTL_RefillList(CTLCALLCTX* context, const CTLENTRY* entry, const LISTDESC* desc, int listIndex, int reset,
                   int forced);
int CTL_CommitEdit(CTLCALLCTX* context, const CTLENTRY* entry, const EDITDESC* desc, uint32_t checkBit);
int CTL_EditRangeMessage(CTLCALLCTX* context, const CTLENTRY* entry, const EDITDESC* desc);
int CTL_ParseFixedPoint(const char16_t* text, uint32_t decimals, uint16_t flags, int32_t* value);
int CTL_SnapHalfStep(int32_t fraction, uint32_t decimals);

// Group work.
int CTL_ReadGroupValues(CTLCALLCTX* context, const CTLENTRY* entries, uint32_t count);
int CTL_ResolveGroupStates(CTLCALLCTX* context, const CTLENTRY* entries, uint32_t count, uint16_t mask,
                           const uint16_t* keys);
int CTL_AcquireGroupLists(CTLCALLCTX* context, const CTLENTRY* entries, uint32_t count);
int CTL_ReleaseGroupLists(CTLCALLCTX* context, const CTLENTRY* entries, uint32_t count);
uint16_t* CTL_ResetGroupDefaults(CTLCALLCTX* context, const CTLENTRY* entries, uint32_t count);
int CTL_CycleOption(CTLCALLCTX* context, const CTLENTRY* entry);

// ---- kind handlers (CTLPROC) -------------------------------------------------
// The dispatch stores the entry in the context (CTX_GetCtlEntry); a
// handler reads its entry and the entry's data word from there.
int CTL_ListProc(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int CTL_ListProc2(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int CTL_EditNumberProc(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
// The edit kind's handler for an entry and data given outright (the edit
// part of a combo box).
int CTL_EditNumberFor(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam, const CTLENTRY* entry,
                      const void* data);
int CTL_RadioGroupProc(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int CTL_SubDialogButtonProc(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int CTL_CheckBoxProc(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int CTL_ScrollBarProc(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int CTL_SpinProc(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int CTL_LabelProc(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int CTL_OptionNoteProc(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int CTL_SliderProc(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int CTL_OptionIconProc(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int CTL_StateTextProc(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
// Whether a list's rows are 26 pixels high rather than 15 (the pages
// answer it).
bool PG_IsFixedKey(int32_t controlId);

// ---- shared by the engine's files ----------------------------------------------
// The page notification code of a WM_NOTIFY (0 for another event).
int CTL_NotifyCode(UINT event, LPARAM lParam);
// Whether the event asks a control to show the settings again.
bool CTL_IsRefresh(UINT event, LPARAM lParam);
// The control's window (0 without one).
HWND CTL_Window(const CTLCALLCTX* context, const CTLENTRY* entry);
// The option state of option n of a setting (0 when none is kept).
uint16_t CTL_OptionState(HWND dialog, DDMID id, int32_t n);
// The directions of the display scaling and of the unit conversion
// (CTL_ValueToDisplay): a shown value to the stored one, and a stored value
// to what the control shows.
constexpr int kCtlScaleToStored = 1, kCtlScaleToShown = 2;
// A stored value as a scaled control shows it (kCtlScaleToShown) or back.
int32_t CTL_ScaleValue(int direction, DDMID id, uint16_t type, int32_t value);
// The kind a list is handled by: its own, except for the lists of the
// model's own options, which carry kind 0 with their options: text
// options count as a text setting (6), two 32-bit numbers as a numeric
// range (4, lowest and highest), any other options as enumerated (2).  0
// is left only for a list without options.
uint16_t CTL_ListKind(const DDD_OPTION_LIST* list);
// The range of the control's current item (CTX_GetRange), and for the
// model's own range and text lists the numbers, or the text lengths, of
// their two options.
int CTL_GetRange(const CTLCALLCTX* context, const CTLENTRY* entry, int32_t* low, int32_t* high);
// The current value of the item as a 32-bit number.
int CTL_ItemValue(const CTLCALLCTX* context, DDMID id, uint16_t* type, int32_t* value);
// The write of a caller's choice with the caller's part: on 1 the result
// goes into the context (parameter 1, the keys and the entry).
int CTL_WriteAndPost(CTLCALLCTX* context, const CTLENTRY* entry, const CTLITEMREC* item, uint16_t type,
                     const void* value);
