// The device-options page (group 6, template 503), the paper child dialog
// (group 20, template 532) and the layout sub-dialog's icon (group 14):
// the option and tray lists, the button and check box that read the
// installed options from the printer, the paper list that leaves out the
// sizes the model lacks, and the label chosen by paper and orientation.
#pragma once

#include <cstdint>

#include "ui/CTX_Sheet.h"

// Controls and settings of the device-options page.
constexpr int32_t kPgOptionList = 1046, kPgOptionCombo = 3742, kPgTrayList = 1739, kPgTrayPaper = 1743,
                  kPgTrayPaperSecond = 1744, kPgTrayMedia = 1741, kPgCustomName = 1752, kPgReadButton = 1749,
                  kPgAddressEdit = 1750, kPgAutoQuery = 1753, kPgCustomNameLabel = 1748;
constexpr DDMID kPgIdAddress = 8213, kPgIdCommunity = 8212, kPgIdAutoQuery = 5199, kPgIdTray = 8208,
                kPgIdReadState = 36895;
// The warning after a failed reading from the printer, under caption 265.
constexpr uint32_t kPgQueryFailedText = 5198;

// The control groups built here (6, 14 and 20), or null.
const CTLGROUP* PG_DeviceOptionGroup(uint32_t key);

int PG_G20List1529(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int PG_G20Label1524(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int PG_G20Bitmap1527(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int PG_G14Group1205(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int PG_G6List3742(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int PG_G6ItemList1739(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int PG_G6List1741(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int PG_G6Edit1752(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int PG_G6Edit1750(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int PG_G6Button1749(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int PG_G6Check1753(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);

// The 16-bit values of the model's section 34 (the papers it lists) in a
// new array (GlobalFree) with their count; 1 or 0.
int PG_ReadModelPapers(DDD_MODEL* model, uint16_t** papers, uint32_t* count);
// The string of label 1524 for a paper, orientation and settings 328 and
// 437 (with the alternate pair under capability mask 32); 0 for no text.
uint32_t PG_PaperLabelString(uint32_t paper, uint32_t orientation, uint32_t setting328, uint32_t setting437,
                             bool alternate);
// Reads the installed options from the printer into the working settings;
// 1 on success.
int PG_QueryDeviceOptions(CTLCALLCTX* context);
// At a refresh: with no network address but the query flag set, the flag
// falls back to 0 (and the change is notified).
int PG_ClearAutoQuery(CTLCALLCTX* context);
// 1 when the check box is checked.
int PG_IsChecked(HWND dialog, int32_t controlId);
