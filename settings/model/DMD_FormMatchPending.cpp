// Matching the printer's forms by name or index against the model comes
// with the paper resolution; until then no form matches.
#include "settings/model/DDD_Paper.h"

int dmd_MatchFormByNameOrIndex(DDD_MODEL*, DRV_DEVMODE*, DRV_PRINTER_SETTINGS*, const char16_t*, uint16_t, uint16_t,
                               const DMD_PAPER_SPEC*, DMD_PAPER_SPEC*) {
  return 0;
}
