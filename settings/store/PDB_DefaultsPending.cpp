// The model's default private part B comes with the device-mode defaults;
// until then no default can be built, so stored records of older formats
// are refused rather than upgraded.
#include "settings/store/PDB_Blob.h"

int dmd_GetDefaultPrivatePart(HANDLE, uint8_t*) { return 0; }
