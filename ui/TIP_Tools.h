// Tooltips: the tooltip window of each dialog kind, adding a tool and
// setting its text and rectangle, and the tools that name the optional
// units installed on the printer illustration (control 1187) of a page.
#pragma once

#include <cstdint>

#include "platform/window/Controls.h"
#include "platform/window/Window.h"
#include "platform/wintypes/WinTypes.h"

struct CTLCALLCTX;
struct CTLENTRY;
struct DDD_MODEL;
struct LISTDESC;
struct UISESSION;

// TTF_IDISHWND | TTF_SUBCLASS: the tool is a control, found by its window.
constexpr UINT kTipControlTool = 0x11;
// A tool of the illustration, named by its unit's key.
constexpr UINT kTipUnitTool = TTF_SUBCLASS;
// The framework's tips wrap at this width.
constexpr int kTipMaxWidth = 256;
// The illustration every unit tool lies on.
constexpr int kTipIllustration = 1187;

// One optional unit: its tool id (the unit's key), its bit of the unit
// mask, the setting of its position record, the setting that says it is
// installed, and its text buffer.
struct TIPTABLEROW {
  uint16_t toolId;
  uint32_t mask;
  uint16_t positionId;
  uint16_t installedId;
  uint32_t buffer;
};
constexpr uint32_t kTipUnits = 13;
// The 13 units and the ending row (tool id 0).
extern const TIPTABLEROW kTipTable[kTipUnits + 1];

// Kept in the session: the pages' tooltip window, the units the model
// has, a text for each unit.
constexpr uint32_t kTipTextChars = 128;
struct TIPRECORD {
  HWND window;
  uint32_t unitMask;
  char16_t texts[kTipUnits][kTipTextChars];
};

// A tooltip window owned by the dialog (width 0 leaves the default).
HWND TIP_CreateWindow(HWND dialog, int maxWidth);
// 1, or 0 for a null text or a refused tool.
int TIP_AddTool(HWND dialog, HWND tooltip, uintptr_t toolId, UINT flags, const char16_t* text);
int TIP_SetText(HWND dialog, HWND tooltip, uintptr_t toolId, UINT flags, const char16_t* text);
int TIP_SetToolRect(HWND dialog, HWND tooltip, uintptr_t toolId, UINT flags, int left, int top, int right,
                    int bottom);

// The units whose keys the model's kind-5 records name.
uint32_t TIP_ModelOptionMask(DDD_MODEL* model);
int TIP_CreateForPage(HWND dialog);
int TIP_AddPageTools(HWND dialog);
// Places and labels the unit tools: 1 after the last row, 0 on a failure.
int TIP_ShowOptionList(CTLCALLCTX* context, HWND dialog);
void TIP_FreeRecord(UISESSION* session);
// The rectangle of an installed unit over the illustration's rectangle.
int TIP_ToolRect(DDD_MODEL* model, uint16_t positionId, const RECT* illustration, RECT* out);
// The text of a unit from the two settings the key table gives it.
int TIP_PairText(CTLCALLCTX* context, uint16_t first, uint16_t second, char16_t* text, uint32_t chars);
// Kind of a pair of values among the paper entries of record 32770: 1, 2
// or 3, 0 when neither is found.
int TIP_PaperTextKind(CTLCALLCTX* context, uint16_t first, uint16_t second);

// Draw callback of the lists of settings 389, 333, 407, 408, 409 and 265:
// the standard row with the text painted by the page code's row painter.
int CTL_PaintedListDraw(CTLCALLCTX* context, const CTLENTRY* entry, const LISTDESC* desc, int listIndex,
                        LPARAM lParam);
