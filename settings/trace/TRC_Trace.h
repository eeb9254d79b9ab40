// The developer trace of the settings model: off unless the switch file
// "vor.cfg" beside the library turns it on.  IN/OUT lines of the exports,
// dumps of device modes and of settings by identifier, written to a log
// file in the user's state folder or to the debugger output.  Nothing here
// changes a setting, and every call answers 1 while tracing is off, so
// callers never depend on it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "settings/value/DMA_Value.h"

constexpr uint32_t kTrcOn = 0x1;
constexpr uint32_t kTrcInOut = 0x2;
constexpr uint32_t kTrcPublicDump = 0x4;
constexpr uint32_t kTrcFieldsDump = 0x8;
constexpr uint32_t kTrcStandardItems = 0x10;
constexpr uint32_t kTrcPrivateItems = 0x20;
constexpr uint32_t kTrcCategories = 0x1F0000;
constexpr uint32_t kTrcDebugger = 0x80000000u;
constexpr uint32_t kTrcMaxExtraIds = 256;
// A line of this many characters or more is dropped.
constexpr size_t kTrcLineLimit = 514;

uint32_t trc_IsEnabled();
int trc_ReloadSwitch();
int trc_TraceIn(const char16_t* text);
// printf rules over UTF-8 text (%s takes a narrow UTF-8 text).
int trc_TraceOut(const char* format, ...) __attribute__((format(printf, 1, 2)));
int trc_Print(const char* format, ...) __attribute__((format(printf, 1, 2)));
int trc_DumpPublicDevmode(const char16_t* heading, const DRV_DEVMODE* devmode);
int trc_DumpPrivateItem(const char16_t* heading, DRV_DEVMODE* devmode, DDMID id);
int trc_DumpFields(const char16_t* heading, const DRV_DEVMODE* devmode);
int trc_DumpDevmode(uint32_t category, const char16_t* heading, DRV_DEVMODE* devmode,
                    DRV_PRINTER_SETTINGS* settings);
int trc_DumpValue(DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings, DDMID id);
// Writes one composed line (without CR LF); 0 when dropped or not written.
int trc_WriteLine(const char16_t* line);

// The mask and the extra identifiers as last read (tests).
uint32_t trc_GetMask();
uint16_t trc_GetExtraIds(uint16_t* ids, uint16_t room);
// Uses another switch file (null: "vor.cfg" in the module directory again)
// and forgets what was read, so the next call reads it.
void trc_SetSwitchFileForTests(const char16_t* path);
// The rendering driver's build writes its own log file.
const char16_t* trc_LogFileName();
