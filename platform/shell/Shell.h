// The shell's opening of a file or an address (libshell32.so): "open"
// hands the target to the launcher as [xdg-open, target].
#pragma once

#include <cstdint>

#include "platform/window/Window.h"

// Above 32 on success.  Only "open" (or no verb) with no parameters is
// done: parameters would be a command line to split, and are refused
// (SE_ERR_NOASSOC), as are other verbs.
constexpr uintptr_t SE_ERR_FNF = 2, SE_ERR_NOASSOC = 31;
extern "C" uintptr_t ShellExecuteW(HWND owner, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory,
                                   int show);
