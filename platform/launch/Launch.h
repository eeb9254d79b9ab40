// Starting programs: only from an argument vector, with no shell and no
// command line to split, so no text a program is handed can change what
// runs.  Every request is kept (LNC_Requests) for a test or a front end;
// with recording only, nothing is started.
#pragma once

#include <string>
#include <vector>

#include "platform/wintypes/WinTypes.h"

// Starts argv[0] (searched on PATH when it holds no '/') with argv; the
// child's id goes to *pid when given (the caller may wait for it).  False
// for an empty vector or a program that cannot be started.
bool LNC_Spawn(const std::vector<std::string>& argv, int* pid = nullptr);
// Opens a file or an address with the desktop's handler: [xdg-open, target].
bool LNC_Open(const std::string& target, int* pid = nullptr);
// The vectors asked for, oldest first, and their clearing.
std::vector<std::vector<std::string>> LNC_Requests();
void LNC_ClearRequests();
// When on, requests are kept and nothing is started (Spawn and Open
// answer true).
void LNC_SetRecordOnly(bool on);

struct STARTUPINFOW;
struct PROCESS_INFORMATION {
  HANDLE hProcess;
  HANDLE hThread;
  DWORD dwProcessId;
  DWORD dwThreadId;
};
// Starts the program at a plain path: the application name, or else the
// whole command line (one pair of surrounding quotes taken off) names it,
// and it gets no further arguments; a command line that is anything but
// the same path is refused (ERROR_INVALID_PARAMETER), since splitting it
// would be guessing.  Only dwProcessId is filled in; no handles are made.
extern "C" BOOL CreateProcessW(LPCWSTR application, LPWSTR commandLine, void* processAttributes,
                               void* threadAttributes, BOOL inheritHandles, DWORD creationFlags, void* environment,
                               LPCWSTR currentDirectory, STARTUPINFOW* startup, PROCESS_INFORMATION* info);
