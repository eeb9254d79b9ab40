// The device-mode defaults come later; until then none can be built.
#include "settings/store/DMD_DefaultsConvert.h"

DRV_DEVMODE* dmd_AllocDevmode(uint16_t) { return nullptr; }
int dmd_BuildDefaults(DDD_MODEL*, DRV_DEVMODE*, DRV_PRINTER_SETTINGS*, const char16_t*) { return 0; }
