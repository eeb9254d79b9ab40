// The tools of a dialog's tooltip window (placeholders until the pages'
// tooltip windows exist).
#include "ui/TIP_Tools.h"

int TIP_AddTool(HWND, HWND, uintptr_t, UINT, const char16_t* text) { return text != nullptr ? 1 : 0; }

int TIP_SetText(HWND, HWND, uintptr_t, UINT, const char16_t* text) { return text != nullptr ? 1 : 0; }

int TIP_SetToolRect(HWND, HWND, uintptr_t, UINT, int, int, int, int) { return 1; }
