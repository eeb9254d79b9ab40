// The item definitions are built beside this code; until they join, no
// item validates, no paper has extents and no value turns into a variant.
#include "settings/store/VST_Bridge.h"

int dmd_CallItemHandler(DDD_MODEL*, DDMID, DRV_DEVMODE*, DRV_PRINTER_SETTINGS*, int) { return 0; }
int dmd_GetPaperExtentsWithMargins(DDD_MODEL*, uint16_t, uint16_t*, uint16_t*, uint16_t*, uint16_t*) { return 0; }
int ddd_ValueToVariant(uint16_t, void*, const void*) { return 0; }
