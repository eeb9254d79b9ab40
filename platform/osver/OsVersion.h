// The operating-system version answer.  Several parts of the package choose
// between an older and a newer system's behaviour by the version they are
// told; here that answer is a process-wide setting (default 6.1, build 7601,
// service pack 1) that tests change to reach either path.
#pragma once

#include "platform/wintypes/WinTypes.h"

struct OSVERSIONINFOEXW {
  DWORD dwOSVersionInfoSize;  // 276 for the short form, 284 for this one
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;         // 2: the NT family
  WCHAR szCSDVersion[128];
  WORD wServicePackMajor;
  WORD wServicePackMinor;
  WORD wSuiteMask;
  BYTE wProductType;          // 1: workstation
  BYTE wReserved;
};
static_assert(sizeof(OSVERSIONINFOEXW) == 284, "extended version record");
constexpr DWORD kOsVersionInfoSize = 276;  // the record without its last five fields

// Fills the record up to the size its first word gives (276 or 284); FALSE
// with ERROR_INVALID_PARAMETER for any other size or a NULL record.
BOOL GetVersionExW(OSVERSIONINFOEXW* info);

// Sets the answer of every later call, on every thread.
void OSV_SetVersion(DWORD major, DWORD minor, DWORD build, WORD servicePackMajor);
