// The HTML help viewer of libhhctrl.so, loaded by name ("hhctrl.dll"): its
// requests join the help record of libuser32.so (platform/window/Help.h).
#pragma once

#include <cstdint>

#include "platform/window/Help.h"

// Records the request; no viewer window is made, so the answer is 0.
extern "C" HWND HtmlHelpW(HWND owner, LPCWSTR file, UINT command, uintptr_t data);
