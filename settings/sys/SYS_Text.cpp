// Forms, code-page conversions, version tests and file views.
#include "settings/sys/SYS_Text.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "platform/codepage/CodePage.h"
#include "platform/globalmem/GlobalMem.h"
#include "platform/lasterror/LastError.h"
#include "platform/osver/OsVersion.h"
#include "settings/lib/SYS_Lib.h"

namespace {

// Returns a GlobalAlloc'ed copy of n elements. GPTR zeroes the block and one element more than n
// is asked for, so the copy is terminated without a write of its own. With n of 0 the result is an
// empty text, not null; null means out of memory.
template <typename T>
T* Copy(const T* data, size_t n) {
  auto* p = static_cast<T*>(GlobalAlloc(GPTR, (n + 1) * sizeof(T)));
  if (p != nullptr && n != 0) std::memcpy(p, data, n * sizeof(T));
  return p;
}

// A null text becomes an empty view, so a form without a name is copied as an empty string.
std::u16string_view View(const char16_t* text) {
  return text == nullptr ? std::u16string_view() : std::u16string_view(text, CP_WideLength(text));
}

// -1 means not computed yet, 0 and 1 are answers. Both are read and written only under
// kLockVersion.
int8_t g_xp = -1, g_vista = -1;

// Lengths of the live file views by address. munmap needs the length, and sys_UnmapFile is given
// the address alone.
struct Views {
  std::mutex lock;
  std::map<const void*, size_t> sizes;
};
Views& views() {
  static Views v;
  return v;
}

}  // namespace

// Asks for the size first, then fills a block of that size. The three outputs are set together
// only on success; on failure *forms is null and the other two keep their old values.
uint16_t dmd_EnumForms(HANDLE printer, FORM_INFO_1W** forms, DWORD* needed, DWORD* count) {
  if (forms == nullptr || needed == nullptr || count == nullptr) return 3;
  *forms = nullptr;
  DWORD size = 0, n = 0;
  // The size call has no buffer, so it is expected to fail with ERROR_INSUFFICIENT_BUFFER. A
  // success here means there was nothing to list and also gives 3.
  if (EnumFormsW(printer, 1, nullptr, 0, &size, &n) || GetLastError() != ERROR_INSUFFICIENT_BUFFER)
    return 3;
  auto* block = static_cast<BYTE*>(GlobalAlloc(GPTR, size));
  if (block == nullptr) return 10;
  if (!EnumFormsW(printer, 1, block, size, &size, &n)) {
    GlobalFree(block);
    return 3;
  }
  *forms = reinterpret_cast<FORM_INFO_1W*>(block);
  *needed = size;
  *count = n;
  return 1;
}

// Answers 0 for a failed enumeration as well as for a form that is not built in, so callers cannot
// tell the two apart.
uint16_t dmd_IsBuiltinForm(HANDLE printer, DWORD index) {
  FORM_INFO_1W* forms = nullptr;
  DWORD needed = 0, count = 0;
  if (dmd_EnumForms(printer, &forms, &needed, &count) != 1) return 0;
  // The index is tested before use: 0 would wrap in index - 1, and anything above count lies
  // outside the block.
  const bool builtin = index >= 1 && index <= count && (forms[index - 1].Flags & FORM_BUILTIN) != 0;
  GlobalFree(forms);
  return builtin ? 1 : 0;
}

// Index 0 is refused with 10 before *name is touched; on every later failure *name is null. The
// caller owns the copy.
uint16_t dmd_CopyFormName(HANDLE printer, DWORD index, char16_t** name) {
  if (name == nullptr || index == 0) return 10;
  *name = nullptr;
  FORM_INFO_1W* forms = nullptr;
  DWORD needed = 0, count = 0;
  const uint16_t r = dmd_EnumForms(printer, &forms, &needed, &count);
  if (r == 10) return 10;
  if (r != 1) return 3;
  uint16_t result = 2;
  if (index <= count) {
    // pName points into the enumeration block, so the name has to be copied before that block is
    // freed below.
    const std::u16string_view n = View(forms[index - 1].pName);
    *name = Copy(n.data(), n.size());
    result = *name != nullptr ? 1 : 10;
  }
  GlobalFree(forms);
  return result;
}

// Folds all failure codes of dmd_CopyFormName into null. The caller frees the name.
char16_t* dmd_GetFormName(HANDLE printer, DWORD index) {
  char16_t* name = nullptr;
  return dmd_CopyFormName(printer, index, &name) == 1 ? name : nullptr;
}

// The result leaves out the terminator, unlike sys_ToUtf8 and sys_ToAnsiChecked. A lead and trail
// byte followed by one plain letter end the loop with bytes 3 and chars 2.
int sys_ToWideDBCS(UINT codePage, char16_t* out, const char* text, int capacity) {
  if (text == nullptr || capacity < 0) return 0;
  const UINT cp = sys_CheckCodePage(codePage);
  int chars = 0;
  size_t bytes = 0;
  while (text[bytes] != '\0') {
    // A lead byte takes its trail byte along, unless the text ends there.
    if (IsDBCSLeadByteEx(cp, static_cast<BYTE>(text[bytes])) && text[bytes + 1] != '\0') ++bytes;
    ++bytes;
    ++chars;
  }
  // Capacity 0 only counts, so out may be null up to this point.
  if (capacity == 0) return chars;
  if (out == nullptr) return 0;
  std::u16string wide;
  if (!CP_ToWide(cp, std::string_view(text, bytes), &wide)) return 0;
  // The room is checked against the converted length plus terminator, not against the count from
  // the loop above.
  if (wide.size() + 1 > static_cast<size_t>(capacity)) return 0;
  std::memcpy(out, wide.data(), wide.size() * sizeof(char16_t));
  out[wide.size()] = 0;
  return chars;
}

// An empty text gives 1 for its terminator, so 0 can only mean failure.
int sys_ToUtf8(const char16_t* text, char* out, int capacity) {
  std::string utf8;
  if (text == nullptr || capacity < 0 || !CP_Utf16ToUtf8(View(text), &utf8)) return 0;
  const int need = static_cast<int>(utf8.size()) + 1;
  if (capacity == 0) return need;
  if (out == nullptr || need > capacity) return 0;
  std::memcpy(out, utf8.c_str(), static_cast<size_t>(need));
  return need;
}

// *bytes counts the terminator and is written only on success; sys_ToWideAllocChecked reports its
// length without it.
char* sys_ToUtf8Alloc(const char16_t* text, DWORD* bytes) {
  std::string utf8;
  if (text == nullptr || !CP_Utf16ToUtf8(View(text), &utf8)) return nullptr;
  char* p = Copy(utf8.data(), utf8.size());
  if (p != nullptr && bytes != nullptr) *bytes = static_cast<DWORD>(utf8.size() + 1);
  return p;
}

// The converters here pass their page through this first, so an unknown page falls back to the
// ANSI page instead of failing the conversion.
UINT sys_CheckCodePage(UINT codePage) {
  if (codePage == CP_UTF8) return CP_UTF8;
  if (codePage != 0 && IsValidCodePage(codePage)) return codePage;
  return GetACP();
}

int sys_ToAnsiChecked(UINT codePage, const char16_t* text, char* out, int capacity) {
  if (text == nullptr || capacity < 0) return 0;
  const UINT cp = sys_CheckCodePage(codePage);
  std::string bytes;
  // Converting the whole text measures it exactly (one or two bytes a
  // character); nothing is written unless bytes and terminator fit.
  if (!CP_FromWide(cp, View(text), &bytes)) return 0;
  const int need = static_cast<int>(bytes.size()) + 1;
  if (capacity == 0) return need;
  if (out == nullptr || need > capacity) return 0;
  // c_str() supplies the terminator that need already counts.
  std::memcpy(out, bytes.c_str(), static_cast<size_t>(need));
  return need;
}

char* sys_ToAnsiAllocChecked(UINT codePage, const char16_t* text) {
  std::string bytes;
  if (text == nullptr || !CP_FromWide(sys_CheckCodePage(codePage), View(text), &bytes)) return nullptr;
  // One byte more than needed, as callers expect.
  auto* p = static_cast<char*>(GlobalAlloc(GPTR, bytes.size() + 2));
  if (p != nullptr) std::memcpy(p, bytes.data(), bytes.size());
  return p;
}

char16_t* sys_ToWideAllocChecked(UINT codePage, const char* text, DWORD* chars) {
  std::u16string wide;
  if (text == nullptr || !CP_ToWide(sys_CheckCodePage(codePage), text, &wide)) return nullptr;
  char16_t* p = Copy(wide.data(), wide.size());
  if (p != nullptr && chars != nullptr) *chars = static_cast<DWORD>(wide.size());
  return p;
}

// Goes through UTF-16, as there is no direct step between the two encodings here. *bytes includes
// the terminator, as in sys_ToUtf8Alloc.
char* sys_AnsiToUtf8Alloc(const char* text, DWORD* bytes) {
  std::u16string wide;
  if (text == nullptr || !CP_ToWide(CP_ACP, text, &wide)) return nullptr;
  return sys_ToUtf8Alloc(wide.c_str(), bytes);
}

// The class joins platform and version. Platform 1 gives 256 below 4.0, 257 for 4.0 and 258 above;
// platform 2 gives 512 below major 4, 513 for 4 and 514 above. So 5.1 on platform 2 is 514, and
// 4.10 on platform 1 is 258. Any other platform gives class 0 and still returns 1.
int sys_GetOSVersionClass(uint16_t* versionClass) {
  OSVERSIONINFOEXW v{};
  v.dwOSVersionInfoSize = kOsVersionInfoSize;
  if (versionClass == nullptr || !GetVersionExW(&v)) return -1;
  uint16_t c = 0;
  if (v.dwPlatformId == 1) {
    c = (v.dwMajorVersion > 4 || (v.dwMajorVersion == 4 && v.dwMinorVersion != 0)) ? 258
        : v.dwMajorVersion == 4                                                   ? 257
                                                                                  : 256;
  } else if (v.dwPlatformId == 2) {
    c = v.dwMajorVersion == 4 ? 513 : v.dwMajorVersion < 4 ? 512 : 514;
  }
  *versionClass = c;
  return 1;
}

// On an answer of 0 *level is left as it was, so callers must look at the result before they read
// it.
int sys_CheckOSLevel(uint16_t* level) {
  uint16_t c = 0;
  if (level == nullptr || sys_GetOSVersionClass(&c) != 1) return -1;
  if (c == 256 || c == 257 || c == 512 || c == 513) return 0;
  *level = 512;
  return 1;
}

// Both parts are tested in one call. By the Win32 rules the minor number counts only when the
// major numbers are equal, so 6.0 satisfies 5.1.
BOOL sys_IsOSVersionAtLeast(DWORD major, DWORD minor) {
  OSVERSIONINFOEXW v{};
  v.dwOSVersionInfoSize = sizeof v;
  v.dwMajorVersion = major;
  v.dwMinorVersion = minor;
  uint64_t mask = VerSetConditionMask(0, VER_MAJORVERSION, VER_GREATER_EQUAL);
  mask = VerSetConditionMask(mask, VER_MINORVERSION, VER_GREATER_EQUAL);
  return VerifyVersionInfoW(&v, VER_MAJORVERSION | VER_MINORVERSION, mask);
}

BOOL sys_IsWinXPOrLater() {
  sys_EnterLock(kLockVersion);
  if (g_xp < 0) g_xp = sys_IsOSVersionAtLeast(5, 1) ? 1 : 0;
  // The answer is copied while the lock is held; a reset on another thread could otherwise turn it
  // into -1 before the return.
  const BOOL r = g_xp;
  sys_LeaveLock(kLockVersion);
  return r;
}

BOOL sys_IsVistaOrLater() {
  sys_EnterLock(kLockVersion);
  if (g_vista < 0) g_vista = sys_IsOSVersionAtLeast(6, 0) ? 1 : 0;
  const BOOL r = g_vista;
  sys_LeaveLock(kLockVersion);
  return r;
}

void sys_ResetVersionCache() {
  sys_EnterLock(kLockVersion);
  g_xp = g_vista = -1;
  sys_LeaveLock(kLockVersion);
}

// For a driver path of /opt/drv/Model.SO the result is /opt/drv/. Null when the driver cannot be
// queried, the path has neither extension, or no slash comes before it.
char16_t* sys_GetDriverDirectory(HANDLE printer) {
  DWORD needed = 0;
  GetPrinterDriverW(printer, nullptr, 2, nullptr, 0, &needed);
  if (needed == 0) return nullptr;
  std::string block(needed, '\0');
  if (!GetPrinterDriverW(printer, nullptr, 2, reinterpret_cast<BYTE*>(block.data()), needed, &needed))
    return nullptr;
  const auto* info = reinterpret_cast<const DRIVER_INFO_2W*>(block.data());
  std::u16string path(View(info->pDriverPath));
  // Only ASCII letters are lowered, one for one, so a position found in the lowered copy is valid
  // in path too.
  std::u16string lower = path;
  for (char16_t& c : lower)
    if (c >= u'A' && c <= u'Z') c = c + 32;
  size_t ext = lower.rfind(u".so");
  if (ext == std::u16string::npos) ext = lower.rfind(u".dll");
  if (ext == std::u16string::npos) return nullptr;
  const size_t slash = path.rfind(u'/', ext);
  if (slash == std::u16string::npos) return nullptr;
  return Copy(path.data(), slash + 1);
}

// Only regular files are mapped. Both outputs get the same address, so one sys_UnmapFile call
// releases them and a second call finds no entry and answers 0.
int sys_MapFileReadOnly(const char16_t* fileName, const void** view, const void** viewAgain,
                        DWORD* size) {
  std::string path;
  if (fileName == nullptr || view == nullptr || viewAgain == nullptr ||
      !CP_Utf16ToUtf8(View(fileName), &path))
    return 0;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  struct stat st {};
  // An empty file has no view; one of 4 GB or more does not fit the size.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 || st.st_size > 0xFFFFFFFFll) {
    close(fd);
    return 0;
  }
  void* p = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
  // The mapping stays valid after its descriptor is closed, so no descriptor has to be kept.
  close(fd);
  if (p == MAP_FAILED) return 0;
  {
    std::lock_guard<std::mutex> g(views().lock);
    views().sizes[p] = static_cast<size_t>(st.st_size);
  }
  *view = p;
  *viewAgain = p;
  if (size != nullptr) *size = static_cast<DWORD>(st.st_size);
  return 1;
}

// Accepts only addresses that sys_MapFileReadOnly recorded; anything else, null included, gives 0.
int sys_UnmapFile(const void* view) {
  size_t n = 0;
  {
    std::lock_guard<std::mutex> g(views().lock);
    auto it = views().sizes.find(view);
    if (it == views().sizes.end()) return 0;
    n = it->second;
    // The entry goes before munmap. Once unmapped, the address may be given to a new view on
    // another thread, and a later erase would remove that view's entry.
    views().sizes.erase(it);
  }
  return munmap(const_cast<void*>(view), n) == 0 ? 1 : 0;
}

int sys_ReturnZero(void*, void*, void*, void*) { return 0; }
int sys_ReturnOne(void*, void*) { return 1; }
