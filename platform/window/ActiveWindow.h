// The active window of the calling program.
#pragma once

#include "platform/window/Window.h"

// The top-level window that holds the keyboard focus, 0 when no window
// has it.
extern "C" HWND GetActiveWindow();
