// What the interface draws on the application's pages: the stamp, the
// information texts, and the texts of the overlay record they are made of.
#pragma once

#include "gfx/esc/ESC_Records.h"
#include "platform/gdi/Gdi.h"
#include "settings/value/DMA_Value.h"

struct DDD_MODEL;

// The overlay texts of the job (user, user and computer, document, date
// and time) and whether any is wanted; always 1.
int DOC_BuildInfoTexts(DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings, const char16_t* documentName,
                       DDD_MODEL* model, ESC_OVERLAY* overlay);
// The page's stamp and the information texts: 1, or -1.
int DOC_DrawStamp(HDC dc, const ESC_SHEETPOS& position, DRV_DEVMODE* devmode);
int DOC_DrawInfoStamp(HDC dc, const ESC_SHEETPOS& position, DRV_DEVMODE* devmode);
