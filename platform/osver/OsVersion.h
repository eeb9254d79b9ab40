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
extern "C" BOOL GetVersionExW(OSVERSIONINFOEXW* info);

// Sets the answer of every later call, on every thread.
void OSV_SetVersion(DWORD major, DWORD minor, DWORD build, WORD servicePackMajor);

// The ANSI form of the answer (the service-pack text in ASCII).
struct OSVERSIONINFOA {
  DWORD dwOSVersionInfoSize;  // 148
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  char szCSDVersion[128];
};
static_assert(sizeof(OSVERSIONINFOA) == 148, "ANSI version record");
extern "C" BOOL GetVersionExA(OSVERSIONINFOA* info);

// Version tests against the same answer.
constexpr DWORD VER_MINORVERSION = 0x0000001;
constexpr DWORD VER_MAJORVERSION = 0x0000002;
constexpr DWORD VER_BUILDNUMBER = 0x0000004;
constexpr DWORD VER_PLATFORMID = 0x0000008;
constexpr DWORD VER_SERVICEPACKMINOR = 0x0000010;
constexpr DWORD VER_SERVICEPACKMAJOR = 0x0000020;
constexpr BYTE VER_EQUAL = 1;
constexpr BYTE VER_GREATER = 2;
constexpr BYTE VER_GREATER_EQUAL = 3;
constexpr BYTE VER_LESS = 4;
constexpr BYTE VER_LESS_EQUAL = 5;

// Adds the condition for the types in typeMask to a condition mask (three
// bits per type).
extern "C" uint64_t VerSetConditionMask(uint64_t conditionMask, DWORD typeMask, BYTE condition);
// TRUE when the version answer meets every condition of typeMask against
// info's fields.  Major version, minor version and service-pack major are
// compared together, the first that differs deciding, as a version number
// is.  FALSE with ERROR_OLD_WIN_VERSION when a condition fails, with
// ERROR_BAD_ARGUMENTS for a NULL record, an empty type mask or a type
// without condition.
extern "C" BOOL VerifyVersionInfoW(OSVERSIONINFOEXW* info, DWORD typeMask, uint64_t conditionMask);
