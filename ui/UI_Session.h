// The per-sheet session every page and sub-dialog of a property sheet
// reaches through its sheet context, the interface's special values, and
// the small records the session's helpers fill (length units, font lists).
#pragma once

#include <cstdint>

#include "platform/gdi/Gdi.h"
#include "platform/window/Window.h"
#include "platform/wintypes/WinTypes.h"
#include "ui/UTL_List.h"

struct DDD_MODEL;
struct CTLREGISTRY;
struct BITMAPNODE;

// Special values: no control, string or help id; no control group; no
// current item.  0xffff (kUtlAnyKey) is any second key.
constexpr int32_t kUiNone = -3;
constexpr int32_t kUiNoGroup = -4;
constexpr int32_t kUiNoItem = -6;
// Help context of a whole page.
constexpr uint32_t kUiPageHelp = 9999;
// Dialog kinds the callbacks test: a page, a page of a child sheet, a
// sub-dialog or embedded dialog.
constexpr uint16_t kUiDlgPage = 1;
constexpr uint16_t kUiDlgChildPage = 3;
constexpr uint16_t kUiDlgSubDialog = 4;
// Mode words of the session.
constexpr uint16_t kUiModeUserDefault = 0x11;
constexpr uint16_t kUiModeDocument = 0x21;
constexpr uint16_t kUiModeDevice = 0x12;
constexpr uint16_t kUiModeShellBit = 0x10;

// The host's callback (pfnComPropSheet).
using UI_HOSTPROC = LONG_PTR (*)(HANDLE host, UINT function, LPARAM a, LPARAM b);

struct UISESSION {
  char16_t* printerName;  // owned
  HANDLE printer;         // not owned
  uint32_t docMonFlag;
  DDD_MODEL* model;  // owned
  uint32_t appliedFlag;
  UI_HOSTPROC hostCallback;
  HANDLE hostHandle;
  HANDLE* pageHandles;  // owned
  uint32_t permission;
  void* fontSubState;
  LIST* userForms;
  void* pictures;
  WNDPROC pictureProcs[2];  // previous, replacing
  uint32_t displayFontCount;
  LOGFONTW* displayFonts;  // owned
  void* stampScratch;      // owned
  HFONT sampleFonts[2];    // bold, bold italic
  TEXTPAIR* marginMessage;  // owned
  WNDPROC previewProc;
  uint32_t writeBackBusy;
  char16_t* portName;  // owned
  uint16_t modeWord;
  uint32_t capabilities[3];
  char16_t* section30Text;  // owned
  void* paperMarginState;
  uint16_t shownMeasure;   // 0 metric, 1 inches
  uint16_t localeMeasure;  // the user locale's, when capability bit 23
  uint32_t pageMode;
  char16_t helpPath[260];
  uint32_t applyOnce;
  uint32_t marginChecked;
  CTLREGISTRY* registry;  // owned
  void* favState;         // owned
  int32_t activeGroup;
  BITMAPNODE* bitmapNodes;  // owned
  void* tipRecord;          // owned
  uint16_t deviceWord;
  uint16_t pendingTitle;
  char16_t** pageTitles;  // owned, null-terminated
  HWND tipWindows[2];     // of dialog kind 1, of the other kinds
  char16_t shortText[128];
  void* illustrationTips;  // owned
  uint32_t jobOwnerTool;
  HBRUSH wizardBrush;
  HFONT wizardFont;
};

// Length units of a session: inches shown, and only tenths.
struct UNITSMODE {
  uint32_t inches;
  uint32_t tenths;
};

// The display fonts (TrueType families) and the model's font names.
constexpr uint32_t kFontNameSlot = 33;
struct FONTNODE {
  FONTNODE* next;
  char16_t* faceName;  // GlobalAlloc'ed
  LOGFONTW* font;      // GlobalAlloc'ed, width 0
};
struct FONTLIST {
  uint32_t count;
  FONTNODE* first;
  uint16_t modelFontCount;
  char16_t (*modelFonts)[kFontNameSlot];  // GlobalAlloc'ed
};
