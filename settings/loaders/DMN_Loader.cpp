// Loader and forwarders of the document-monitor client.
#include "settings/loaders/DMN_Loader.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

#include "platform/dynload/DynLoad.h"
#include "platform/globalmem/GlobalMem.h"
#include "platform/osver/OsVersion.h"
#include "platform/store/Registry.h"

namespace {

constexpr char kDocMonKey[] = "SOFTWARE\\Palem\\Moorstacks\\Client\\DocMon";
constexpr char kApiValue[] = "RdmApi";
constexpr DWORD kInstallFileBytes = 260;
constexpr DWORD kApiNameBytes = 128;

using InitFn = void* (*)(intptr_t);
using SessionFn = int (*)(void*);
using TextFn = int (*)(void*, char*);
using DataFn = int (*)(void*, const void*);

enum Entry {
  kSetGroupStyle, kCreateJobId, kSetJobId, kUnInitialize, kInitialize, kSetDestinationCount,
  kSetPortName, kSetFriendlyName, kSetParamStyle, kCreateClientId, kExecDocMon,
  kExecDocMonPreferences, kSetJobDestinations, kSetRdmData,
  kExecDocMonWithStatus, kExecDocMonPreferencesWithStatus, kSetRdmDataEx, kEntryCount
};
constexpr int kRequired = kSetRdmData + 1;
constexpr const char* kEntryNames[kEntryCount] = {
    "RdmSetGroupStyle", "RdmCreateJobId", "RdmSetJobId", "RdmUnInitializeDocMon",
    "RdmInitializeDocMon", "RdmSetDestinationCount", "RdmSetPortName", "RdmSetFriendlyName",
    "RdmSetParamStyle", "RdmCreateClientId", "RdmExecDocMon", "RdmExecDocMonPreferences",
    "RdmSetJobDestinations", "RdmSetRdmData", "RdmExecDocMonWithStatus",
    "RdmExecDocMonPreferencesWithStatus", "RdmSetRdmDataEx"};

struct Binding {
  HMODULE module = nullptr;
  int loads = 0;
  FARPROC entries[kEntryCount] = {};
  bool hasDataEx = false;
  char installFile[kInstallFileBytes] = {};
  char apiName[kApiNameBytes] = {};
};
Binding g_docmon;

// Trace texts of the load steps go to a trace that keeps nothing.
void Trace(const char*) {}

void Clear() {
  for (FARPROC& e : g_docmon.entries) e = nullptr;
  g_docmon.hasDataEx = false;
}

bool ReadText(HKEY key, const char* name, char* out, DWORD size) {
  DWORD type = 0, n = size;
  if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(out), &n) != 0 ||
      (type != REG_SZ && type != REG_EXPAND_SZ) || n == 0)
    return false;
  out[size - 1] = '\0';
  return true;
}

bool IsInstalled() {
  HKEY key = 0;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kDocMonKey, 0, KEY_READ, &key) != 0) return false;
  bool ok = ReadText(key, nullptr, g_docmon.installFile, sizeof g_docmon.installFile);
  struct stat st {};
  ok = ok && stat(g_docmon.installFile, &st) == 0 && S_ISREG(st.st_mode);
  ok = ok && ReadText(key, kApiValue, g_docmon.apiName, sizeof g_docmon.apiName);
  RegCloseKey(key);
  return ok;
}

bool BindApi() {
  HMODULE m = LoadLibraryA(g_docmon.apiName);
  if (m == nullptr) return false;
  FARPROC found[kEntryCount] = {};
  for (int i = 0; i < kEntryCount; ++i) {
    found[i] = GetProcAddress(m, kEntryNames[i]);
    if (found[i] == nullptr && i < kRequired) {
      FreeLibrary(m);
      Clear();
      return false;
    }
  }
  // A second load of the same client shares the entries of the first.
  if (g_docmon.module != nullptr) FreeLibrary(g_docmon.module);
  g_docmon.module = m;
  std::memcpy(g_docmon.entries, found, sizeof found);
  g_docmon.hasDataEx = found[kSetRdmDataEx] != nullptr;
  return true;
}

template <typename Fn>
Fn EntryOf(Entry e) {
  return reinterpret_cast<Fn>(g_docmon.entries[e]);
}

void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t Get32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

}  // namespace

DMN_Session InitializeDocMon(intptr_t argument) {
  Trace("\nRdmLoad Entered InitializeDocMon() ");
  OSVERSIONINFOA v{};
  v.dwOSVersionInfoSize = sizeof v;
  if (!GetVersionExA(&v) || (v.dwPlatformId != 1 && v.dwPlatformId != 2)) return nullptr;
  Trace("\nRdmLoad Correct OS Version ");
  if (!IsInstalled()) return nullptr;
  Trace("\nRdmLoad DocMon Correctly Installed ");
  if (!BindApi()) return nullptr;
  Trace("\nRdmLoad Loaded RdmApi Properly ");
  ++g_docmon.loads;
  void* session = EntryOf<InitFn>(kInitialize)(argument);
  Trace("\nRdmLoad Leaving InitializeDocMon() ");
  return session;
}

int DMN_Unload(DMN_Session session) {
  auto fn = EntryOf<SessionFn>(kUnInitialize);
  if (fn == nullptr) return 0;
  const int r = fn(session);
  if (g_docmon.loads > 0 && --g_docmon.loads == 0) {
    FreeLibrary(g_docmon.module);
    g_docmon.module = nullptr;
    Clear();
  }
  return r;
}

int DMN_ExecDocMon(DMN_Session session) {
  auto fn = EntryOf<SessionFn>(kExecDocMon);
  return fn != nullptr ? fn(session) : 0;
}

int DMN_CreateJobId(DMN_Session session, char* buffer) {
  auto fn = EntryOf<TextFn>(kCreateJobId);
  return fn != nullptr ? fn(session, buffer) : 0;
}

int DMN_CreateClientId(DMN_Session session, char* buffer) {
  auto fn = EntryOf<TextFn>(kCreateClientId);
  return fn != nullptr ? fn(session, buffer) : 0;
}

bool DMN_ConvertRecord(const uint8_t* record, uint8_t** oldBlock, uint32_t* oldSize) {
  if (record == nullptr || oldBlock == nullptr || oldSize == nullptr) return false;
  const uint32_t n = Get32(record + 4);
  if (n > kDmnMaxDestinations) return false;
  const uint32_t size = kDmnOldHead + kDmnOldDestination * n;
  auto* b = static_cast<uint8_t*>(GlobalAlloc(GPTR, size));
  if (b == nullptr) return false;
  Put32(b + 0, n);
  Put32(b + 4, Get32(record + 8) == 3 ? 2 : 0);
  Put32(b + 8, Get32(record + 12));
  std::memcpy(b + 12, record + 16, 260);
  std::memcpy(b + 272, record + 276, 256);
  Put32(b + 528, kDmnOldHead);
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t* d = record + kDmnRecordHead + size_t{kDmnDestination} * i;
    uint8_t* o = b + kDmnOldHead + size_t{kDmnOldDestination} * i;
    Put32(o + 0, kDmnOldDestination);
    Put32(o + 4, Get32(d) == 6 ? 1 : 0);
    Put32(o + 8, Get32(d + 4));
    std::memcpy(o + 12, d + 8, 260);
    std::memcpy(o + 272, d + 268, 64);
    std::memcpy(o + 336, d + 332, 260);
    std::memcpy(o + 596, d + 592, 32);
    std::memcpy(o + 628, d + 624, 32);
  }
  *oldBlock = b;
  *oldSize = size;
  return true;
}

int DMN_SetData(DMN_Session session, const uint8_t* record) {
  if (g_docmon.hasDataEx) return EntryOf<DataFn>(kSetRdmDataEx)(session, record);
  auto fn = EntryOf<DataFn>(kSetRdmData);
  if (fn == nullptr) return 0;
  uint8_t* old = nullptr;
  uint32_t size = 0;
  if (!DMN_ConvertRecord(record, &old, &size)) return 0;
  const int r = fn(session, old);
  GlobalFree(old);
  return r;
}

bool DMN_IsBound() { return g_docmon.entries[kInitialize] != nullptr; }
