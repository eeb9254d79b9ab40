// The anti-copy watermark library: an optional outside library that checks
// and applies the watermark settings.  Found through HKLM "SOFTWARE\Mira
// Palem\GuardStamper Basic" (value "DRVIFInstallPath"; its "PRINTERS"
// subkey lists the supported printers) and bound by name at every call.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/dynload/DynLoad.h"
#include "platform/msgbox/MessageBox.h"

using GSB_Handle = uintptr_t;

// One entry of the identifier list, as the library lays it out: the caller
// sets the size to 12 before the library fills in the identifiers (in the
// library's numbering), and writes each setting's value beside them.
struct GSB_ID_ENTRY {
  uint32_t size;
  uint32_t value;
  uint16_t id;
  uint16_t unused;
};
static_assert(sizeof(GSB_ID_ENTRY) == 12, "identifier list entry");
static_assert(offsetof(GSB_ID_ENTRY, value) == 4 && offsetof(GSB_ID_ENTRY, id) == 8, "entry fields");

// 1 when the install path can be read and names a file that opens for
// reading.
int GSB_IsInstalled();
// 1 when a value of "PRINTERS" has a name with "TYPE_" in it and a digit as
// its sixth character, and data holding the printer name (ANSI) in double
// quotes.
int GSB_FindPrinterType(const char* printerName);
// The library's handle from "KELVO_CreateHandle", or 0 (the library is then
// unloaded again).
GSB_Handle GSB_Load(const char* text1, const char* text2, const char* languageName,
                    int32_t uiLanguage);
// "KELVO_ReleaseHandle" (0 when missing); the library is freed after.
int GSB_ReleaseHandle(GSB_Handle handle);
int GSB_SetSettings(GSB_Handle handle, int32_t a, int32_t b, int32_t c, int32_t d);
// "KELVO_CheckConflict" (1 no conflict, 0 conflict); -1, with a warning box
// over the window when one is given, when the entry is missing or fails.
int GSB_CheckConflict(void* settings, GSB_Handle handle, GSB_ID_ENTRY* entries, int32_t a,
                      int32_t b, HWND window);
int GSB_GetNumOfIDs(GSB_Handle handle);
int GSB_GetIDList(GSB_Handle handle, GSB_ID_ENTRY* entries);
int GSB_GetNumOfOutputs(GSB_Handle handle);
// An entry of the library bound by GSB_Load, by name; null while none is
// bound or when it lacks the entry.
FARPROC GSB_Entry(const char* name);
