// Loader and forwarders of the watermark library.
#include "settings/loaders/GSB_Loader.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/codepage/CodePage.h"
#include "platform/dynload/DynLoad.h"
#include "platform/store/Registry.h"

namespace {

constexpr char kKey[] = "SOFTWARE\\Mira Palem\\GuardStamper Basic";
constexpr char16_t kPrintersKey[] = u"SOFTWARE\\Mira Palem\\GuardStamper Basic\\PRINTERS";
constexpr char kPathValue[] = "DRVIFInstallPath";
constexpr DWORD kPathBytes = 256;
constexpr char16_t kConflictText[] =
    u"An unexpected error occured.\nChanges on Zadoruvir Iriruz settings will be discarded.";
constexpr char16_t kConflictCaption[] = u"Warning";

HMODULE g_library = nullptr;

bool ReadInstallPath(char* path) {
  HKEY key = 0;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, KEY_READ, &key) != 0) return false;
  DWORD type = 0, n = kPathBytes;
  const bool ok = RegQueryValueExA(key, kPathValue, nullptr, &type, reinterpret_cast<BYTE*>(path), &n) == 0 &&
                  (type == REG_SZ || type == REG_EXPAND_SZ) && n > 0;
  RegCloseKey(key);
  if (ok) path[kPathBytes - 1] = '\0';
  return ok;
}

bool FileExists(const char* path) {
  FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return false;
  std::fclose(f);
  return true;
}

// The first occurrence of name in data is not at its start and has a
// double quote right before and right after it.
bool MatchQuoted(const std::string& data, const std::string& name) {
  const size_t at = data.find(name);
  return at != std::string::npos && at > 0 && data[at - 1] == '"' &&
         at + name.size() < data.size() && data[at + name.size()] == '"';
}

template <typename Fn>
Fn Entry(const char* name) {
  return g_library == nullptr ? nullptr : reinterpret_cast<Fn>(GetProcAddress(g_library, name));
}

}  // namespace

int GSB_IsInstalled() {
  char path[kPathBytes] = {};
  return ReadInstallPath(path) && FileExists(path) ? 1 : 0;
}

int GSB_FindPrinterType(const char* printerName) {
  if (printerName == nullptr || *printerName == '\0') return 0;
  HKEY key = 0;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kPrintersKey, 0, KEY_READ, &key) != 0) return 0;
  int found = 0;
  for (DWORD i = 0; !found; ++i) {
    char16_t name[kRegMaxNameChars + 1];
    DWORD chars = kRegMaxNameChars + 1, type = 0, size = 0;
    if (RegEnumValueW(key, i, name, &chars, nullptr, &type, nullptr, &size) != 0) break;
    const std::u16string valueName(name, chars);
    if (valueName.find(u"TYPE_") == std::u16string::npos || valueName.size() < 6 || valueName[5] < u'0' ||
        valueName[5] > u'9')
      continue;
    std::vector<BYTE> data(size + 2, 0);
    DWORD got = size;
    chars = kRegMaxNameChars + 1;
    if (RegEnumValueW(key, i, name, &chars, nullptr, &type, data.data(), &got) != 0) continue;
    if (type != REG_SZ && type != REG_EXPAND_SZ) continue;
    std::u16string text(reinterpret_cast<const char16_t*>(data.data()), got / 2);
    while (!text.empty() && text.back() == 0) text.pop_back();
    std::string ansi;
    if (!CP_FromWide(CP_ACP, text, &ansi)) continue;
    found = MatchQuoted(ansi, printerName) ? 1 : 0;
  }
  RegCloseKey(key);
  return found;
}

GSB_Handle GSB_Load(const char* text1, const char* text2, const char* languageName,
                    int32_t uiLanguage) {
  char path[kPathBytes] = {};
  if (!ReadInstallPath(path)) return 0;
  HMODULE m = LoadLibraryA(path);
  if (m == nullptr) return 0;
  if (g_library != nullptr) FreeLibrary(g_library);
  g_library = m;
  using CreateFn = GSB_Handle (*)(const char*, const char*, const char*, int32_t);
  auto create = Entry<CreateFn>("KELVO_CreateHandle");
  const GSB_Handle h = create != nullptr ? create(text1, text2, languageName, uiLanguage) : 0;
  if (h == 0) {
    FreeLibrary(g_library);
    g_library = nullptr;
  }
  return h;
}

int GSB_ReleaseHandle(GSB_Handle handle) {
  using Fn = int (*)(GSB_Handle);
  auto fn = Entry<Fn>("KELVO_ReleaseHandle");
  const int r = fn != nullptr ? fn(handle) : 0;
  if (g_library != nullptr) FreeLibrary(g_library);
  g_library = nullptr;
  return r;
}

int GSB_SetSettings(GSB_Handle handle, int32_t a, int32_t b, int32_t c, int32_t d) {
  using Fn = int (*)(GSB_Handle, int32_t, int32_t, int32_t, int32_t);
  auto fn = Entry<Fn>("KELVO_SetQLWSettings");
  return fn != nullptr ? fn(handle, a, b, c, d) : 0;
}

int GSB_CheckConflict(void* settings, GSB_Handle handle, GSB_ID_ENTRY* entries, int32_t a,
                      int32_t b, HWND window) {
  using Fn = int (*)(void*, GSB_Handle, GSB_ID_ENTRY*, int32_t, int32_t);
  auto fn = Entry<Fn>("KELVO_CheckConflict");
  const int r = fn != nullptr ? fn(settings, handle, entries, a, b) : -1;
  if (r != -1) return r;
  if (window != 0) MessageBoxW(window, kConflictText, kConflictCaption, MB_OK | MB_ICONWARNING);
  return -1;
}

int GSB_GetNumOfIDs(GSB_Handle handle) {
  using Fn = int (*)(GSB_Handle);
  auto fn = Entry<Fn>("KELVO_GetNumOfIDs");
  return fn != nullptr ? fn(handle) : -1;
}

int GSB_GetIDList(GSB_Handle handle, GSB_ID_ENTRY* entries) {
  using Fn = int (*)(GSB_Handle, GSB_ID_ENTRY*);
  auto fn = Entry<Fn>("KELVO_GetIDList");
  return fn != nullptr ? fn(handle, entries) : 0;
}

int GSB_GetNumOfOutputs(GSB_Handle handle) {
  using Fn = int (*)(GSB_Handle);
  auto fn = Entry<Fn>("KELVO_GetNumOfOutputs");
  return fn != nullptr ? fn(handle) : -1;
}

FARPROC GSB_Entry(const char* name) { return name == nullptr ? nullptr : Entry<FARPROC>(name); }
