// The saved-settings (FAV_), status-monitor registration (SMN_) and
// summary (SUM_) calls the sheet session makes.  The features behind them
// (the pages' saved settings, the status tool and its registration) are not
// part of the interface yet: each call keeps the bookkeeping the session
// relies on (the saved-settings state is made and freed, a registration
// record is made and freed) and answers success without touching the store
// or starting anything.
#pragma once

#include <cstdint>

#include "platform/window/Window.h"
#include "platform/wintypes/WinTypes.h"
#include "settings/value/DMA_Value.h"
#include "ui/CTX_Sheet.h"
#include "ui/UI_Session.h"

struct DDD_MODEL;

// A status-monitor registration: its reference counter and five texts
// (device address, community, SNMP version, data file, tool file).
constexpr uint32_t kSmnTexts = 5;
struct SMN_Registration {
  uint32_t referenceCounter;
  char16_t* texts[kSmnTexts];  // GlobalAlloc'ed or null
};

// 1 with a zeroed state stored in the session; 0 for a null session or
// without memory.
int FAV_CreateState(UISESSION* session);
// Frees the session's state and clears it; nothing when there is none.
void FAV_FreeState(UISESSION* session);
// Stores the sheet's last-used settings when applied is non-zero, then
// frees the state in every case.
int FAV_StoreLastUsed(UISESSION* session, DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings, uint32_t applied);

// A new registration record (GlobalAlloc'ed, freed with SUM_FreeTexts); 0
// without a model or memory.
int SMN_ReadRegistration(HANDLE printer, DDD_MODEL* model, DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings,
                         SMN_Registration** record);
int SMN_Register(HANDLE printer, DDD_MODEL* model, const SMN_Registration* record);
int SMN_Release(HANDLE printer, DDD_MODEL* model);
int SMN_StartTool(HANDLE printer, HWND window, int update);
// name: room for 260 characters, or null.
int SMN_WritePrinterData(HANDLE printer, DDD_MODEL* model, char16_t* name);
// Frees the record's texts and the record; nothing for null.
void SUM_FreeTexts(SMN_Registration* record);

// The text of a stored number list (settings items[0..count-1], zeros
// before the first number passed over, ended by the first 0): answers 0
// with an empty text until the saved-settings pages supply it.
int PG_TextListText(char16_t* text, uint32_t size, HWND dialog, DRV_DEVMODE* devmode, const CTLITEM* items,
                    uint32_t count);
