// Printer queries made the spooler's way: ask for the size, then fill a
// block of that size.
#pragma once

#include "platform/store/Printers.h"
#include "platform/wintypes/WinTypes.h"

// A GlobalAlloc'ed block with the printer's (or its driver's, for this
// platform's environment) information at that level, or null.
BYTE* sys_GetPrinterInfo(HANDLE printer, DWORD level);
BYTE* sys_GetPrinterDriverInfo(HANDLE printer, DWORD level);
