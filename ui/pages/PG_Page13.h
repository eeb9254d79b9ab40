// The thin dialog procedures of the pages, child-sheet pages and
// sub-dialogs (each hands its messages to the dialog framework under its
// group and kind, a few adjusting a control or taking one slot first), the
// callbacks of page 13 (template 504, group 13: a list of settings edited
// in one combo box, the scale field with its range box, the job-name pair
// whose text must not stay empty while its check box is set) and the
// control tables of groups 13, 10, 21 and 8.
#pragma once

#include <cstdint>

#include "ui/DLG_Frame.h"

// The control group the page code defines for a key, or null for a group
// whose page is not built here (its table stays empty).
const CTLGROUP* PG_PageGroup(uint32_t key);

// The dialog definitions of page 13's sub-dialogs: 869 (fonts, group 4)
// and 510 (the information dialog, group 8).
extern const DLGDEF kPgDialog869;
extern const DLGDEF kPgDialog510;

// The whole of a thin procedure: the message's handler looked up for the
// kind, own taking slot ownSlot when given, run for the group.
INT_PTR PG_RunDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, int32_t group, uint16_t kind,
                     DLGSLOTPROC own = nullptr, uint16_t ownSlot = 0);

// Dialog procedures, named after their templates.
INT_PTR DLG_Proc504(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR DLG_Proc534(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR DLG_Proc2440(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR DLG_Proc869(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR DLG_Proc513(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR DLG_Proc536(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR DLG_Proc501(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR DLG_Proc3580(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR DLG_Proc3520(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR DLG_Proc506(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR DLG_Proc2590(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR DLG_Proc2231(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR DLG_Proc532(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR DLG_Proc509(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR DLG_Proc503(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR DLG_Proc510(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// One procedure of the family as data, for the checks that hold the
// groups and their templates together.
struct PGPROCDEF {
  DLGPROC proc;
  uint32_t templateId;
  int32_t group;
  uint16_t kind;
};
const PGPROCDEF* PG_ProcTable(uint32_t* count);

// Page 13's controls and texts.
constexpr int32_t kPgItemList = 3300, kPgItemCombo = 3303, kPgItemLabel = 3304, kPgScaleEdit = 1010,
                  kPgScaleFocus = 1185, kPgNameCheck = 3292, kPgNameEdit = 3294, kPgFontsButton = 3311,
                  kPgAboutButton = 3312, kPgDefaultsButton = 1090;
constexpr DDMID kPgScale = 11, kPgSpoolMode = 5146, kPgJobName = 5147, kPgNoSetting = 36921;
constexpr UINT kPgStrFixed = 392, kPgStrRange = 700, kPgStrNameWarning = 739, kPgStrNeeded = 740,
               kPgStrMissing = 742;

// Page 13's callbacks.
int PG_G13ItemList3300(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int PG_G13List3303(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int PG_G13Edit1010(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int PG_G13Edit3294(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int PG_G13Button3311(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int PG_G13Button3312(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int PG_G13Button1090(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);

// 1 with the value id of control 3300's current item.
int PG_SelectedFeature(const CTLCALLCTX* context, uint16_t* id);
// 1 when control 3294 is disabled or holds text.
uint16_t PG_NameTextFilled(const CTLCALLCTX* context);
int PG_WarnEmptyName(const CTLCALLCTX* context);
// 0 when the edit holds a valid number equal to the control's current
// value, 1 otherwise; *value receives the number whenever it parsed.
int PG_ReadEditNumber(const EDITDESC* desc, int32_t* value, HWND dialog, const CTLENTRY* entry);
int PG_ShowFeatureControls(CTLCALLCTX* context);
