// The process-wide version answer behind GetVersionExW.
#include "platform/osver/OsVersion.h"

#include <atomic>
#include <cstring>
#include <initializer_list>

#include "platform/lasterror/LastError.h"

namespace {

// The unpacked form of g_version: major in bits 56 to 63, minor in 48 to 55, build in 16 to 47 and
// service pack in 0 to 15. The default 6.1, build 7601, pack 1 is the word 0x060100001DB10001.
struct Version {
  DWORD major, minor, build;
  WORD sp;
};

// Packed into one word so a reader never sees half of a change.
std::atomic<uint64_t> g_version{(uint64_t{6} << 56) | (uint64_t{1} << 48) | (uint64_t{7601} << 16) | 1};

// Loads the word once and splits that copy; separate loads for each field could mix two settings.
Version Load() {
  const uint64_t v = g_version.load();
  return {static_cast<DWORD>(v >> 56), static_cast<DWORD>((v >> 48) & 0xFF),
          static_cast<DWORD>((v >> 16) & 0xFFFFFFFF), static_cast<WORD>(v & 0xFFFF)};
}

}  // namespace

// Builds the full record locally, then copies only as many bytes as the caller's size word allows.
// A 276-byte caller therefore gets the text but no service-pack numbers or product type, and
// nothing is written past its record.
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
    // The count leaves out the terminator: 13 characters are copied and the digit goes to index
    // 13. The zeroed record ends the string after it.
    size_t n = sizeof(text) / sizeof(text[0]) - 1;
    std::memcpy(full.szCSDVersion, text, n * sizeof(char16_t));
    full.szCSDVersion[n] = static_cast<char16_t>(u'0' + v.sp % 10);
  }
  full.wServicePackMajor = v.sp;
  full.wProductType = 1;
  std::memcpy(info, &full, size);
  return 1;
}

// Major and minor are cut to 8 bits to fit their places in the word. The single store replaces all
// four parts at once.
void OSV_SetVersion(DWORD major, DWORD minor, DWORD build, WORD servicePackMajor) {
  g_version.store((uint64_t{major & 0xFF} << 56) | (uint64_t{minor & 0xFF} << 48) |
                  (uint64_t{build & 0xFFFFFFFF} << 16) | servicePackMajor);
}

// Accepts only the exact ANSI size. It asks for the wide record at full size, which GetVersionExW
// accepts, and narrows the result.
BOOL GetVersionExA(OSVERSIONINFOA* info) {
  if (info == nullptr || info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  OSVERSIONINFOEXW w{};
  w.dwOSVersionInfoSize = sizeof w;
  GetVersionExW(&w);
  OSVERSIONINFOA a{};
  a.dwOSVersionInfoSize = sizeof a;
  a.dwMajorVersion = w.dwMajorVersion;
  a.dwMinorVersion = w.dwMinorVersion;
  a.dwBuildNumber = w.dwBuildNumber;
  a.dwPlatformId = w.dwPlatformId;
  // Stops at 127 characters so that the last element of the zeroed array remains as terminator.
  // The text is ASCII, so the cast loses nothing.
  for (int i = 0; i < 127 && w.szCSDVersion[i] != 0; ++i) a.szCSDVersion[i] = static_cast<char>(w.szCSDVersion[i]);
  *info = a;
  return 1;
}

namespace {

// Turns a single-bit type into its bit number: VER_BUILDNUMBER (4) gives 2. Zero or a combination
// such as 3 gives -1.
int TypeBit(DWORD type) {
  for (int bit = 0; bit < 8; ++bit)
    if (type == (DWORD{1} << bit)) return bit;
  return -1;
}

// Reads the type's three-bit field; VER_SERVICEPACKMAJOR is bit 5, so its field starts at bit 15.
// Zero means that no condition was set.
BYTE ConditionOf(uint64_t mask, DWORD type) {
  const int bit = TypeBit(type);
  return bit < 0 ? 0 : static_cast<BYTE>((mask >> (3 * bit)) & 7);
}

// cmp is the sign of the system's value against the caller's. Codes 0, 6 and 7 name no condition
// and are never met.
bool Meets(int cmp, BYTE condition) {
  switch (condition) {
    case VER_EQUAL: return cmp == 0;
    case VER_GREATER: return cmp > 0;
    case VER_GREATER_EQUAL: return cmp >= 0;
    case VER_LESS: return cmp < 0;
    case VER_LESS_EQUAL: return cmp <= 0;
    default: return false;
  }
}

// Compares rather than subtracts, since an unsigned difference would wrap when a is smaller.
int Compare(uint64_t a, uint64_t b) { return a < b ? -1 : a > b ? 1 : 0; }

}  // namespace

uint64_t VerSetConditionMask(uint64_t conditionMask, DWORD typeMask, BYTE condition) {
  for (int bit = 0; bit < 8; ++bit) {
    if ((typeMask & (DWORD{1} << bit)) == 0) continue;
    // Clears the field first so that a later condition replaces an earlier one instead of mixing
    // bits with it. Setting VER_GREATER_EQUAL (3) for major gives 24, then for minor 27.
    conditionMask &= ~(uint64_t{7} << (3 * bit));
    conditionMask |= uint64_t{condition & 7u} << (3 * bit);
  }
  return conditionMask;
}

BOOL VerifyVersionInfoW(OSVERSIONINFOEXW* info, DWORD typeMask, uint64_t conditionMask) {
  constexpr DWORD kKnown = VER_MINORVERSION | VER_MAJORVERSION | VER_BUILDNUMBER | VER_PLATFORMID |
                           VER_SERVICEPACKMINOR | VER_SERVICEPACKMAJOR;
  if (info == nullptr || typeMask == 0 || (typeMask & ~kKnown) != 0) {
    SetLastError(ERROR_BAD_ARGUMENTS);
    return 0;
  }
  // Each requested type needs its own condition, even minor or service-pack major, whose condition
  // goes unused when a more significant part is also asked for.
  for (int bit = 0; bit < 6; ++bit) {
    const DWORD t = DWORD{1} << bit;
    if ((typeMask & t) != 0 && ConditionOf(conditionMask, t) == 0) {
      SetLastError(ERROR_BAD_ARGUMENTS);
      return 0;
    }
  }
  OSVERSIONINFOEXW now{};
  // The full size is needed here: the service-pack fields lie beyond the short form's 276 bytes.
  now.dwOSVersionInfoSize = sizeof now;
  GetVersionExW(&now);
  bool ok = true;
  // Major, minor and service-pack major form one version number, compared
  // with the condition of the most significant part that is asked for.
  const DWORD versionParts = typeMask & (VER_MAJORVERSION | VER_MINORVERSION | VER_SERVICEPACKMAJOR);
  if (versionParts != 0) {
    uint64_t mine = 0, theirs = 0;
    BYTE condition = 0;
    // The order matters twice: earlier parts end up in higher bits, and the first one requested
    // supplies the condition. With 20 bits a part, 6.1 becomes 6291457 and 6.2 becomes 6291458, so
    // 6.1 fails "at least 6.2". Three parts take 60 bits and fit the word.
    for (DWORD part : {VER_MAJORVERSION, VER_MINORVERSION, VER_SERVICEPACKMAJOR}) {
      if ((versionParts & part) == 0) continue;
      const uint64_t a = part == VER_MAJORVERSION   ? now.dwMajorVersion
                         : part == VER_MINORVERSION ? now.dwMinorVersion
                                                    : now.wServicePackMajor;
      const uint64_t b = part == VER_MAJORVERSION   ? info->dwMajorVersion
                         : part == VER_MINORVERSION ? info->dwMinorVersion
                                                    : info->wServicePackMajor;
      mine = (mine << 20) | (a & 0xFFFFF);
      theirs = (theirs << 20) | (b & 0xFFFFF);
      if (condition == 0) condition = ConditionOf(conditionMask, part);
    }
    ok = Meets(Compare(mine, theirs), condition);
  }
  // The remaining fields are compared separately, each by its own condition, and only while
  // everything before has passed.
  if (ok && (typeMask & VER_BUILDNUMBER) != 0)
    ok = Meets(Compare(now.dwBuildNumber, info->dwBuildNumber), ConditionOf(conditionMask, VER_BUILDNUMBER));
  if (ok && (typeMask & VER_PLATFORMID) != 0)
    ok = Meets(Compare(now.dwPlatformId, info->dwPlatformId), ConditionOf(conditionMask, VER_PLATFORMID));
  if (ok && (typeMask & VER_SERVICEPACKMINOR) != 0)
    ok = Meets(Compare(now.wServicePackMinor, info->wServicePackMinor),
               ConditionOf(conditionMask, VER_SERVICEPACKMINOR));
  if (!ok) {
    SetLastError(ERROR_OLD_WIN_VERSION);
    return 0;
  }
  return 1;
}
