// Whether a changed setting may stand: its range, the model's rules, a
// stamp rule and the layout items it moves, decided per setting by a table
// of check modes, with the boxes that tell the user about a conflict.  The
// settings model shows its conflict boxes through the seven CNF_Box*
// functions, which libvorui.so installs (txt_SetServices) when it loads.
#pragma once

#include <cstdint>

#include "platform/wintypes/WinTypes.h"
#include "settings/cst/CST_Resolve.h"
#include "settings/host/TXT_Host.h"
#include "ui/CTX_Sheet.h"
#include "ui/TXT_Items.h"

// Check-mode bits.
constexpr uint16_t kCnfNoCheck = 0x01;
constexpr uint16_t kCnfNoAlternative = 0x02;
constexpr uint16_t kCnfRules = 0x04;
constexpr uint16_t kCnfRange = 0x08;
constexpr uint16_t kCnfStamp = 0x10;
constexpr uint16_t kCnfValueRule = 0x20;
constexpr uint16_t kCnfApplyResult = 0x40;
constexpr uint16_t kCnfLayout = 0x80;
// The mode of settings the table does not name.
constexpr uint16_t kCnfDefaultMode = kCnfRules;

struct CNFMODEROW {
  DDMID id;
  uint16_t mode;
  uint16_t alternative;  // applies with a new value unless it has kCnfNoAlternative
};
constexpr size_t kCnfModeRows = 57;
extern const CNFMODEROW kCnfModeTable[kCnfModeRows];
// The mode of setting id, the alternative one when a value is given.
uint16_t CNF_CheckMode(DDMID id, bool hasValue);

// An edit control's precision record (kind 4; `EDITDATA::precision`): the
// decimals its range is told with, and a non-zero second value when its
// value is scaled for display.
struct CNFPRECISIONREC {
  uint16_t decimals;
  uint16_t scaled;
};

// Display-state bits of the range record.
constexpr uint16_t kCnfStateScaled = 0x01;
constexpr uint16_t kCnfStateLength = 0x02;
constexpr uint16_t kCnfStateNoControl = 0x04;

// Filled when a value is out of range.
struct CNFRANGE {
  char16_t message[kTxtItemLineChars];  // empty: the setting's name
  int32_t low;
  int32_t high;
  uint16_t valueType;
  uint16_t wholeOnly;
  uint32_t divisor;
  uint16_t state;
  uint16_t measure;
  uint16_t decimals;
};

// The texts and value records a value rule adds to a report.
struct CNFEXTRA {
  const char16_t* text1;
  const char16_t* text2;
  uint16_t recordCount;
  const CNFVALUE* records;
};

// Report kinds.
constexpr int kCnfReportRules = 1;
constexpr int kCnfReportRange = 2;
constexpr int kCnfReportStamp = 3;
constexpr int kCnfReportApply = 4;

// The first edit control (kind 4) of the session's active group that
// shows setting id, or null.
const CTLENTRY* CNF_FindCtlValue(HWND dialog, DDMID id);
// 9 inside, 11 (report kind 2) outside, 3 without a value, 1 for a setting
// without a range to check.
uint16_t TXT_CheckValueRange(const CNFCONTEXT* context, const CNFVALUE* value, CNFRANGE* range);
// The check of a mode: the result and the report kind for result 11.
uint16_t TXT_DispatchCheck(uint16_t mode, HANDLE printer, const CNFCONTEXT* context, const CNFVALUE* value,
                           CNFRANGE* range, int* reportKind);
// Message 700 over the range; 0 after the box, 1 without.
int TXT_RangeNotice(HWND dialog, const CNFCONTEXT* context, uint32_t divisor, int wholeOnly, DDMID id,
                    const CNFRANGE* range, uint16_t valueType, int32_t low, int32_t high, const UNITSMODE* units);
uint16_t CNF_Report(HWND dialog, void* page, const CNFCONTEXT* context, const CNFVALUE* value, CST_STATE* rule,
                    int kind, const CNFRANGE* range, const CNFEXTRA* extra);
// Stores the value and gathers what the rule's records change: 4, or 1 when
// a step fails.  list and count as cst_AddID grows them.
uint16_t CNF_CollectTargets(const CNFCONTEXT* context, const CNFVALUE* value, const CST_STATE* rule,
                            const CNFEXTRA* extra, uint16_t** list, uint16_t* count);
// Items 267, 320 and 341 recomputed from the layout settings with the new
// value of 7 or 295.  1 done, 0 stopped by a failure.
int CNF_RecalcLayout(const CNFCONTEXT* context, const CNFVALUE* value);

// The control engine's check of a change: a result code and, for 4, a new
// zero-ended array of the changed settings (GlobalFree) in *outList.
uint16_t CNF_CheckChange(HWND dialog, void* page, const CTLENTRY* control, DDD_MODEL* model, DRV_DEVMODE* devmode,
                         DRV_PRINTER_SETTINGS* settings, DDMID id, uint16_t type, const void* value,
                         uint16_t** outList, CST_STATE* rule);
// The range rule first (with a value), then CNF_CheckChange.
uint16_t CNF_OnValueChange(HWND dialog, void* page, const CTLENTRY* control, DDD_MODEL* model, DRV_DEVMODE* devmode,
                           DRV_PRINTER_SETTINGS* settings, DDMID id, uint16_t type, const void* value,
                           uint16_t** outList, CST_STATE* rule);

// Message 712 over the settings a change alters: 0 for OK or an empty
// list, 8 otherwise, 1 on a missing argument, session or text.
int TXT_ConfirmChangedList(HWND dialog, const CNFCONTEXT* context, const uint16_t* list, uint32_t count);
struct CNFCHANGEDLIST {
  HWND dialog;
  const CNFCONTEXT* context;
  const uint16_t* list;
  uint32_t count;
};
int TXT_ConfirmChangedListFor(const CNFCHANGEDLIST* arguments);

// The boxes the settings model shows, with the TXT_SERVICES signatures.
// data is the report's CNFBOXDATA, record the rule state (CST_STATE); the
// prompt's sheet is the CNFBOXDATA.
int CNF_BoxNotice(HWND owner, DDD_MODEL* model, void* data, const char16_t* text, uint32_t format1, uint32_t format2,
                  void* record);
int CNF_BoxConfirm(HWND owner, DDD_MODEL* model, void* data, const char16_t* text1, const char16_t* text2,
                   uint32_t format1, uint32_t format2, void* record);
int CNF_BoxNoticeFixed(HWND owner, DDD_MODEL* model, void* data, void* record);
int CNF_BoxConfirmOption(HWND owner, DDD_MODEL* model, void* data, void* record);
int CNF_BoxNoticeRange(HWND owner, DDD_MODEL* model, void* data, void* record);
int CNF_BoxGroupNotice(HWND owner, DDD_MODEL* model, void* settings, void* record);
int CNF_BoxPrompt(uint32_t flags, void* sheet, void* item, void* control, uint32_t, uint32_t, uint32_t,
                  const uint16_t* list);
// The table libvorui.so installs.
extern const TXT_SERVICES kCnfServices;
