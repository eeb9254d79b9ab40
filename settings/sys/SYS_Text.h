// Forms as the spooler lists them, text conversions that respect
// double-byte characters, the system-version class and cached version
// tests, the driver's directory and read-only file views.  Blocks handed
// out are GlobalAlloc'ed; the caller frees them with GlobalFree.
#pragma once

#include <cstdint>

#include "platform/store/Printers.h"
#include "platform/wintypes/WinTypes.h"

// 1 with a block of the printer's forms (FORM_INFO_1W, in the spooler's
// order), the bytes it holds and the count; 10 out of memory; 3 other
// failure.
uint16_t dmd_EnumForms(HANDLE printer, FORM_INFO_1W** forms, DWORD* needed, DWORD* count);
// 1 when the 1-based form index exists and is built in.
uint16_t dmd_IsBuiltinForm(HANDLE printer, DWORD index);
// 1 with a copy of the name; 2 index beyond the forms; 3 enumeration
// failed; 10 bad argument or out of memory.
uint16_t dmd_CopyFormName(HANDLE printer, DWORD index, char16_t** name);
char16_t* dmd_GetFormName(HANDLE printer, DWORD index);

// The number of characters of a multibyte text (a lead byte and its trail
// byte count once).  With a capacity (characters, terminator included) the
// text is converted and terminated; 0 when it does not fit with its
// terminator or cannot be converted, and nothing is written past capacity.
int sys_ToWideDBCS(UINT codePage, char16_t* out, const char* text, int capacity);
// UTF-8 bytes including the terminator (capacity 0: the size only), 0 on
// failure or when it does not fit.
int sys_ToUtf8(const char16_t* text, char* out, int capacity);
char* sys_ToUtf8Alloc(const char16_t* text, DWORD* bytes);
// CP_UTF8 and valid pages as they are; 0 and invalid pages give the ANSI
// page.
UINT sys_CheckCodePage(UINT codePage);
// ANSI bytes including the terminator (capacity 0: the size only); 0 when a
// character cannot be converted or the bytes and terminator exceed capacity
// (checked before anything is written).
int sys_ToAnsiChecked(UINT codePage, const char16_t* text, char* out, int capacity);
char* sys_ToAnsiAllocChecked(UINT codePage, const char16_t* text);
char16_t* sys_ToWideAllocChecked(UINT codePage, const char* text, DWORD* chars);
char* sys_AnsiToUtf8Alloc(const char* text, DWORD* bytes);

// 1 with the version class (0 other; 256-258 the older family; 512-514 the
// NT family), -1 when the version cannot be read.
int sys_GetOSVersionClass(uint16_t* versionClass);
// 0 for classes 256, 257, 512 and 513; else writes 512 and answers 1; -1 on
// failure.
int sys_CheckOSLevel(uint16_t* level);
BOOL sys_IsOSVersionAtLeast(DWORD major, DWORD minor);
// Computed once (under the version lock) and kept.
BOOL sys_IsWinXPOrLater();
BOOL sys_IsVistaOrLater();
// Forgets the two cached answers (tests).
void sys_ResetVersionCache();

// The directory of the printer's driver file, up to and including the last
// '/' before its ".so" (or ".dll") extension, or NULL.
char16_t* sys_GetDriverDirectory(HANDLE printer);

// 1 with a read-only view of the whole file in *view and *viewAgain (size in
// *size when given); 0 on failure.  sys_UnmapFile releases the view.
int sys_MapFileReadOnly(const char16_t* fileName, const void** view, const void** viewAgain,
                        DWORD* size);
int sys_UnmapFile(const void* view);

int sys_ReturnZero(void*, void*, void*, void*);
int sys_ReturnOne(void*, void*);
