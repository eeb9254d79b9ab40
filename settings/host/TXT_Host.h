// What the settings model needs of the property-sheet host while it checks
// rules: storing a resolved value, resolving the value markers of a rule's
// targets, freeing what the host hands out, and the conflict message boxes.
// The boxes belong to the interface driver, which installs them in the
// service table; until it does, every box answers "message could not be
// built" (1).
#pragma once

#include <cstdint>

#include "platform/msgbox/MessageBox.h"
#include "platform/wintypes/WinTypes.h"
#include "settings/value/DMA_Value.h"

struct DDD_MODEL;

// A setting and the form in which resolved values travel: for texts
// (type 6) value is the text itself, for the others it points at the number
// (2 bytes for types 2 and 3, 1 for type 8, 4 for the rest).
struct CNFVALUE {
  DDMID id;
  uint16_t type;
  void* value;
};

// The settings being edited.
struct CNFCONTEXT {
  DDD_MODEL* model;
  DRV_DEVMODE* devmode;
  DRV_PRINTER_SETTINGS* settings;
};

// Value markers of rule targets of types 2 and 3.
constexpr uint16_t kTxtMarkerOwnValue = 0x8000;
constexpr uint16_t kTxtMarkerPaperValue = 0x8001;

// 0 stored; 1 refused (types 7, 9 and outside 1-10, a missing argument);
// otherwise the write's result code.
int TXT_StoreValueRecord(const CNFCONTEXT* context, const CNFVALUE* record);
// 0 replaced or nothing to replace; 1 the model lookup failed or an
// argument is missing (the marker then stays).
int TXT_ResolveMarker(const CNFCONTEXT* context, CNFVALUE* record);
void CTX_FreeMem(void* block);

// The conflict boxes.  record is the rule's conflict record, data the
// caller's conflict data; both are passed through unread.
struct TXT_SERVICES {
  int (*conflictNotice)(HWND owner, DDD_MODEL* model, void* data, const char16_t* text, uint32_t format1,
                        uint32_t format2, void* record);
  int (*conflictConfirm)(HWND owner, DDD_MODEL* model, void* data, const char16_t* text1, const char16_t* text2,
                         uint32_t format1, uint32_t format2, void* record);
  int (*conflictNoticeFixed)(HWND owner, DDD_MODEL* model, void* data, void* record);
  int (*conflictConfirmOption)(HWND owner, DDD_MODEL* model, void* data, void* record);
  int (*conflictNoticeRange)(HWND owner, DDD_MODEL* model, void* data, void* record);
  int (*conflictGroupNotice)(HWND owner, DDD_MODEL* model, void* settings, void* record);
  int (*conflictPrompt)(uint32_t flags, void* sheet, void* item, void* control, uint32_t, uint32_t, uint32_t,
                        const uint16_t* list);
};

// Installs the host's boxes (copied); null, or a null entry, restores the
// default that answers 1.
void txt_SetServices(const TXT_SERVICES* services);

int TXT_ConflictNotice(HWND owner, DDD_MODEL* model, void* data, const char16_t* text, uint32_t format1,
                       uint32_t format2, void* record);
int TXT_ConflictConfirm(HWND owner, DDD_MODEL* model, void* data, const char16_t* text1, const char16_t* text2,
                        uint32_t format1, uint32_t format2, void* record);
int TXT_ConflictNoticeFixed(HWND owner, DDD_MODEL* model, void* data, void* record);
int TXT_ConflictConfirmOption(HWND owner, DDD_MODEL* model, void* data, void* record);
int TXT_ConflictNoticeRange(HWND owner, DDD_MODEL* model, void* data, void* record);
int TXT_ConflictGroupNotice(HWND owner, DDD_MODEL* model, void* settings, void* record);
int TXT_ConflictPrompt(uint32_t flags, void* sheet, void* item, void* control, uint32_t a, uint32_t b, uint32_t c,
                       const uint16_t* list);
