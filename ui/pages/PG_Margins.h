// The per-paper margins of sub-dialog 2440 (group 28): four margins for
// every paper of the model, each checked against its range and against the
// paper, kept in the user's store or in the printer's data by how the sheet
// is hosted, and setting 463 telling which.
#pragma once

#include <cstdint>

#include "ui/DLG_Frame.h"

constexpr DDMID kPgMarginsOn = 387, kPgMarginsZero = 383, kPgMarginPaper = 1824, kPgMarginStore = 463;
constexpr int32_t kPgMarginList = 1361, kPgMarginDefaults = 1090;
// The four margin settings in the order of a margin record's positions.
extern const DDMID kPgMarginOrder[4];
constexpr UINT kPgStrMarginRange = 700, kPgStrMarginMisfit = 727, kPgStrDecimalMark = 9241;

struct PGMARGINPAPER {
  uint16_t paper;
  uint32_t values[4];  // positions of kPgMarginOrder
};
// The session's margin state while sub-dialog 2440 is open.
struct PGMARGINSTATE {
  uint32_t reset;
  int32_t lower[4];
  int32_t upper[4];
  uint32_t defaults[4];
  uint32_t zero[4];
  uint32_t modelCount;
  PGMARGINPAPER* model;
  uint32_t paperCount;
  PGMARGINPAPER* papers;
  char16_t* section30;
};

// The PSN_APPLY slot of 2440: the margins written to the store the host
// classification chooses, then the framework's own apply.
INT_PTR PG_ApplyPaperMargins(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, int32_t group, DLGCALL* call);
// Group 28's table, or null for another key.
const CTLGROUP* PG_MarginGroup(uint32_t key);

int PG_InitPaperMargins(CTLCALLCTX* context);
void PG_FreePaperMargins(UISESSION* session);
int PG_LoadModelMargins(DDD_MODEL* model, int orientation, PGMARGINPAPER** out, uint32_t* count);
int PG_SetMarginUnitLabels(HWND dialog);
int PG_CurrentPaperIndex(const CTLCALLCTX* context, const PGMARGINSTATE* state);
PGMARGINPAPER* PG_FindPaperEntry(PGMARGINPAPER* array, uint32_t count, uint16_t paper);
int PG_MarginPosition(DDMID id);
int PG_MarginBounds(const CTLCALLCTX* context, int32_t* lower, int32_t* upper);
// -2 outside the position's bounds, -1 the paper's margins do not fit, 1
// fits, 0 error.
int PG_CheckMarginValue(const CTLCALLCTX* context, const PGMARGINSTATE* state, const PGMARGINPAPER* paper,
                        int position, uint32_t value);
int PG_CommitMarginEdit(CTLCALLCTX* context, const CTLENTRY* entry);
int PG_ShowPaperMargin(CTLCALLCTX* context, PGMARGINPAPER* array, uint32_t count, DDMID id);
int PG_WriteMarginSettings(CTLCALLCTX* context, const uint32_t values[4]);
int PG_StoreMarginValue(CTLCALLCTX* context, DDMID id);
// A bound as the range message shows it: sign, whole part, the decimal
// mark and decimals digits of remainder ("-0.05", never "0.-5").
int PG_MarginBoundText(int32_t value, uint32_t decimals, const char16_t* mark, char16_t* out, int chars);
int PG_MarginRangeMessage(CTLCALLCTX* context, const CTLENTRY* entry, int position);
UINT PG_MarginIconId(int32_t controlId, uint32_t orientation);

int PG_G28Group(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int PG_G28ItemList1361(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int PG_G28Radio1674(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int PG_G28Group1661(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int PG_G28Edit1666(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int PG_G28Combo1667(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int PG_G28Button1090(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
