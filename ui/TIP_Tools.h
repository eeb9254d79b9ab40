// The tools of a dialog's tooltip window: adding one, and setting its text
// and rectangle.
//
// Until the tooltip windows of the pages exist, these answer success
// without sending anything (a null text is still refused), so that the
// labels that register tools run their whole road.
#pragma once

#include <cstdint>

#include "platform/window/Window.h"
#include "platform/wintypes/WinTypes.h"

// TTF_IDISHWND | TTF_SUBCLASS: the tool is a control, found by its window.
constexpr UINT kTipControlTool = 0x11;

// 1, or 0 for a null text.
int TIP_AddTool(HWND dialog, HWND tooltip, uintptr_t toolId, UINT flags, const char16_t* text);
int TIP_SetText(HWND dialog, HWND tooltip, uintptr_t toolId, UINT flags, const char16_t* text);
int TIP_SetToolRect(HWND dialog, HWND tooltip, uintptr_t toolId, UINT flags, int left, int top, int right,
                    int bottom);
