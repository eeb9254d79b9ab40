// The saved-settings (FAV_) calls the sheet session makes.  The feature
// behind them is not part of the interface yet: each call keeps the
// bookkeeping the session relies on (the saved-settings state is made and
// freed) and answers success without touching the store.
#pragma once

#include <cstdint>

#include "platform/window/Window.h"
#include "platform/wintypes/WinTypes.h"
#include "settings/value/DMA_Value.h"
#include "ui/UI_Session.h"

struct DDD_MODEL;

// 1 with a zeroed state stored in the session; 0 for a null session or
// without memory.
int FAV_CreateState(UISESSION* session);
// Frees the session's state and clears it; nothing when there is none.
void FAV_FreeState(UISESSION* session);
// Stores the sheet's last-used settings when applied is non-zero, then
// frees the state in every case.
int FAV_StoreLastUsed(UISESSION* session, DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings, uint32_t applied);

