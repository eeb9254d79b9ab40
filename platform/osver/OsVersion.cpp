// The process-wide version answer behind GetVersionExW.
#include "platform/osver/OsVersion.h"

#include <atomic>
#include <cstring>

#include "platform/lasterror/LastError.h"

namespace {

struct Version {
  DWORD major, minor, build;
  WORD sp;
};

// Packed into one word so a reader never sees half of a change.
std::atomic<uint64_t> g_version{(uint64_t{6} << 56) | (uint64_t{1} << 48) | (uint64_t{7601} << 16) | 1};

Version Load() {
  const uint64_t v = g_version.load();
  return {static_cast<DWORD>(v >> 56), static_cast<DWORD>((v >> 48) & 0xFF),
          static_cast<DWORD>((v >> 16) & 0xFFFFFFFF), static_cast<WORD>(v & 0xFFFF)};
}

}  // namespace

BOOL GetVersionExW(OSVERSIONINFOEXW* info) {
  if (info == nullptr || (info->dwOSVersionInfoSize != kOsVersionInfoSize &&
                          info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOEXW))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const Version v = Load();
  const DWORD size = info->dwOSVersionInfoSize;
  OSVERSIONINFOEXW full{};
  full.dwOSVersionInfoSize = size;
  full.dwMajorVersion = v.major;
  full.dwMinorVersion = v.minor;
  full.dwBuildNumber = v.build;
  full.dwPlatformId = 2;
  if (v.sp != 0) {
    const char16_t text[] = u"Service Pack ";
    size_t n = sizeof(text) / sizeof(text[0]) - 1;
    std::memcpy(full.szCSDVersion, text, n * sizeof(char16_t));
    full.szCSDVersion[n] = static_cast<char16_t>(u'0' + v.sp % 10);
  }
  full.wServicePackMajor = v.sp;
  full.wProductType = 1;
  std::memcpy(info, &full, size);
  return 1;
}

void OSV_SetVersion(DWORD major, DWORD minor, DWORD build, WORD servicePackMajor) {
  g_version.store((uint64_t{major & 0xFF} << 56) | (uint64_t{minor & 0xFF} << 48) |
                  (uint64_t{build & 0xFFFFFFFF} << 16) | servicePackMajor);
}
