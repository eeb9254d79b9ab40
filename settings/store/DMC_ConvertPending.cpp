// The conversion request comes later; until then no conversion succeeds.
#include "settings/store/DMD_DefaultsConvert.h"

int dmc_ConvertForPrinter(const char16_t*, DDD_MODEL*, DRV_DEVMODE*, DRV_DEVMODE*, uint32_t*, int) { return -2; }
