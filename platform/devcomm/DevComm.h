// The device-communication library's exports, as the interface driver
// calls them (vordevcom.so).  Results are 0 for success, except
// QZTKC_OpenDevice, which returns a device handle (0 on failure).
//
// Attributes (QZTKC_SetAttribute, value by pointer):
// - "_QZTKC_LangId", "_QZTKC_Mode" (1 option query, 2 network address),
//   "_QZTKC_SNMPVersion": a 32-bit integer;
// - "_QZTKC_EWSTryAddress", "_QZTKC_CommunityName": an 8-bit text.
// The window is the dialog's handle (a window handle is 32 bits).
// QZTKC_SelectDevice finds the printer: text [0] is the printer's port,
// whose address the port monitor knows; in mode 2 the try address is used.
// Value names are the network library's option keys ("NumberOfInputTray",
// "InputTrayIndex", ...), "PrinterRomVersionMajor" / "Minor" / "Build",
// and "_QZTKC_NetworkAddress", "_QZTKC_CommunityName",
// "_QZTKC_SNMPVersion".  Text answers fill a 256-byte buffer.
#pragma once

#include <cstdint>


constexpr uint32_t kQztkcTextBytes = 256;
constexpr int32_t kQztkcModeOptions = 1;
constexpr int32_t kQztkcModeAddress = 2;

extern "C" {
using QZTKC_OpenDeviceFn = uintptr_t (*)(const char* model, const char* variant, int32_t flags);
using QZTKC_CloseDeviceFn = int32_t (*)(uintptr_t device);
using QZTKC_SelectDeviceFn = int32_t (*)(uintptr_t device, uint32_t window, const char* port, const char* second,
                                         const char* third);
using QZTKC_SetAttributeFn = int32_t (*)(uintptr_t device, const char* name, const void* value);
using QZTKC_GetValueBooleanFn = int32_t (*)(uintptr_t device, const char* name, int32_t tray, int32_t* out);
using QZTKC_GetValueIntegerFn = int32_t (*)(uintptr_t device, const char* name, int32_t tray, int32_t* out);
using QZTKC_GetValueUIntegerFn = int32_t (*)(uintptr_t device, const char* name, int32_t tray, uint32_t* out);
using QZTKC_GetValueStringFn = int32_t (*)(uintptr_t device, const char* name, int32_t tray, char* out);
}
