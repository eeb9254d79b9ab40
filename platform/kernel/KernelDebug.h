// Process identity, local time with a seam for tests, and the debugger
// output channel, for the settings model's trace.
//
// There is no debugger channel here: OutputDebugStringW hands the text to
// a hook when one is set, else writes it to standard error as UTF-8
// (standard output may carry a print job).
#pragma once

#include <cstdint>

#include "platform/wintypes/WinTypes.h"

extern "C" DWORD GetCurrentProcessId();

struct KRN_LOCALTIME {
  uint16_t year, month, day, hour, minute, second;
};
// The local time now, or the fixed time a test set.
void KRN_GetLocalTime(KRN_LOCALTIME* out);
// null: the real clock again.
void KRN_SetLocalTimeForTests(const KRN_LOCALTIME* fixed);

using KRN_DebugOutputHook = void (*)(const char16_t* text);
extern "C" void OutputDebugStringW(const char16_t* text);
// null: standard error again.
void KRN_SetDebugOutputHook(KRN_DebugOutputHook hook);
