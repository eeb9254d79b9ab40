// What the raster-library set-up reads from the printer's settings model:
// library paths named by model strings, the driver's directories and the
// paper-code pairs of the model's option records.
#pragma once

#include <cstdint>

#include "platform/wintypes/WinTypes.h"
#include "settings/model/DCF_PairTable.h"

struct DDD_RECORD;

// Driver directory followed by model string kind (GlobalFree), or null.
char16_t* rlb_ModelDllName(HANDLE printer, uint16_t kind);
// Model string kind as the model holds it (GlobalFree), or null.
char16_t* rlb_ModelText(HANDLE printer, uint16_t kind);
// The driver module's directory with its trailing separator; 1 or 0.
int rlb_ModuleDirectory(char16_t* buffer, DWORD sizeBytes);
// The directory the debug-file name is made in; 1 or 0.
int rlb_SystemDirectory(char16_t* buffer, DWORD chars);

// For every option record of the printer's model, its pair table in turn
// (the walk of the paper-code search): fn is called once per record with
// a table read whole; 0, or -1 when the model cannot be opened.
int rlb_ForEachPairTable(HANDLE printer, void (*fn)(void* user, const DCFPAIR* pairs, uint16_t count), void* user);
