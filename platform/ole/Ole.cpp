// The component-object stand-in: a per-thread initialisation count, the
// process's class table and the machine store's in-process servers.
#include "platform/ole/Ole.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "platform/codepage/CodePage.h"
#include "platform/dynload/DynLoad.h"
#include "platform/lasterror/LastError.h"
#include "platform/store/Registry.h"

const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

namespace {

// Counts CoInitialize calls on this thread. CoCreateInstance refuses to work while it is 0, even
// if other threads are initialised.
thread_local int tInitialised = 0;

// A table entry owns one reference to its factory, from CoRegisterClassObject until
// CoRevokeClassObject.
struct OleClass {
  CLSID clsid;
  IUnknown* factory;
  DWORD context;
  DWORD cookie;
};

std::mutex& OleLock() {
  static std::mutex lock;
  return lock;
}

std::vector<OleClass>& OleClasses() {
  static std::vector<OleClass> classes;
  return classes;
}

// The factory the process offers for the class, with a reference, or NULL.
IUnknown* OleRegistered(REFCLSID clsid, DWORD context) {
  // Held across the AddRef, so a revoke on another thread cannot drop the table's reference
  // between finding the factory and taking one for the caller.
  std::lock_guard<std::mutex> hold(OleLock());
  // The earliest registration wins among those for the class that share at least one context bit
  // with the request.
  for (const OleClass& c : OleClasses())
    if (IsEqualGUID(c.clsid, clsid) && (c.context & context) != 0) {
      c.factory->AddRef();
      return c.factory;
    }
  return nullptr;
}

// The library the machine store names for the class: an absolute path.
HRESULT OleServerPath(REFCLSID clsid, std::string* path) {
  // Two braces, 32 hex digits and four hyphens make 38 characters, plus the terminator.
  char16_t id[39];
  OLE_FormatGuid(clsid, id);
  const std::u16string key = u"CLSID\\" + std::u16string(id) + u"\\InprocServer32";
  HKEY k = 0;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return REGDB_E_CLASSNOTREG;
  DWORD type = 0, size = 0;
  std::u16string value;
  // The first query only asks for type and size, so the buffer can be fitted before the second one
  // reads the data.
  LONG rc = RegQueryValueExW(k, nullptr, nullptr, &type, nullptr, &size);
  if (rc == ERROR_SUCCESS && type == REG_SZ && size >= 2) {
    // The size is in bytes and the string in 16-bit units, so 20 bytes need 10 units.
    value.resize(size / 2);
    rc = RegQueryValueExW(k, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &size);
  } else {
    // Turned into an error code rather than returned at once, so the key is still closed below.
    rc = ERROR_FILE_NOT_FOUND;
  }
  RegCloseKey(k);
  if (rc != ERROR_SUCCESS || type != REG_SZ) return REGDB_E_CLASSNOTREG;
  // The stored size normally counts the terminator, so the string is cut at its first NUL to leave
  // just the path.
  value.resize(std::char_traits<char16_t>::length(value.c_str()));
  // Anything but an absolute path is refused, so the library search order never decides which file
  // is loaded.
  if (value.empty() || value[0] != u'/' || !CP_Utf16ToUtf8(value, path)) return REGDB_E_CLASSNOTREG;
  return S_OK;
}

// On success the caller owns the factory's reference. The library stays loaded, because the
// factory's code lives in it.
HRESULT OleStoreFactory(REFCLSID clsid, IClassFactory** factory) {
  std::string path;
  const HRESULT found = OleServerPath(clsid, &path);
  if (FAILED(found)) return found;
  const HMODULE library = LoadLibraryA(path.c_str());
  if (library == nullptr) return CO_E_DLLNOTFOUND;
  const auto entry = reinterpret_cast<DllGetClassObjectFn>(GetProcAddress(library, "DllGetClassObject"));
  if (entry == nullptr) {
    // Nothing from the library is in use yet, so it can be unloaded here.
    FreeLibrary(library);
    return CO_E_ERRORINDLL;
  }
  void* made = nullptr;
  const HRESULT hr = entry(clsid, IID_IClassFactory, &made);
  // A success code without an object becomes CLASS_E_CLASSNOTAVAILABLE, so S_OK from here means a
  // non-null factory.
  if (FAILED(hr) || made == nullptr) return FAILED(hr) ? hr : CLASS_E_CLASSNOTAVAILABLE;
  *factory = static_cast<IClassFactory*>(made);
  return S_OK;
}

}  // namespace

void OLE_FormatGuid(REFCLSID clsid, char16_t text[39]) {
  char narrow[39];
  // Fields are zero-padded upper-case hex: IID_IClassFactory comes out as
  // {00000001-0000-0000-C000-000000000046}.
  std::snprintf(narrow, sizeof narrow, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", clsid.Data1,
                clsid.Data2, clsid.Data3, clsid.Data4[0], clsid.Data4[1], clsid.Data4[2], clsid.Data4[3],
                clsid.Data4[4], clsid.Data4[5], clsid.Data4[6], clsid.Data4[7]);
  // Copies all 39 characters, terminator included; they are plain ASCII, so widening each one is
  // enough.
  for (int i = 0; i < 39; ++i) text[i] = static_cast<unsigned char>(narrow[i]);
}

HRESULT CoInitialize(void* reserved) {
  if (reserved != nullptr) return E_INVALIDARG;
  // A repeated call answers S_FALSE, which is still a success and needs its own CoUninitialize.
  return tInitialised++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize() {
  // A surplus call is ignored, so the count never goes negative.
  if (tInitialised > 0) --tInitialised;
}

// Looks for a factory in the process's own table first and in the machine store only when the
// table has none, then lets that factory make the object.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (tInitialised == 0) return CO_E_NOTINITIALIZED;
  if (outer != nullptr) return CLASS_E_NOAGGREGATION;
  // Only in-process contexts are served; a request for other kinds alone fails even if the class
  // is registered.
  if ((context & (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER)) == 0) return REGDB_E_CLASSNOTREG;
  IClassFactory* factory = nullptr;
  if (IUnknown* offered = OleRegistered(clsid, context)) {
    void* asked = nullptr;
    const HRESULT hr = offered->QueryInterface(IID_IClassFactory, &asked);
    // Gives back the reference OleRegistered took; a successful query has added its own for the
    // IClassFactory pointer.
    offered->Release();
    if (FAILED(hr) || asked == nullptr) return FAILED(hr) ? hr : E_NOINTERFACE;
    factory = static_cast<IClassFactory*>(asked);
  } else {
    const HRESULT hr = OleStoreFactory(clsid, &factory);
    if (FAILED(hr)) return hr;
  }
  const HRESULT hr = factory->CreateInstance(nullptr, iid, object);
  // The factory is released whether or not it made the object, as both ways of getting it hand
  // over a reference.
  factory->Release();
  // Clears whatever a failing factory may have written, so the caller never sees a pointer next to
  // an error.
  if (FAILED(hr)) *object = nullptr;
  return hr;
}

HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* factory, DWORD context, DWORD flags, DWORD* cookie) {
  (void)flags;
  if (factory == nullptr || cookie == nullptr) return E_INVALIDARG;
  std::lock_guard<std::mutex> hold(OleLock());
  // Guarded by OleLock and raised before use, so the first cookie is 1.
  static DWORD next = 0;
  factory->AddRef();
  *cookie = ++next;
  OleClasses().push_back(OleClass{clsid, factory, context, *cookie});
  return S_OK;
}

HRESULT CoRevokeClassObject(DWORD cookie) {
  // The entry is removed under the lock, but its reference is released after it: Release may run
  // the factory's own cleanup, which would deadlock if it used this table.
  IUnknown* factory = nullptr;
  {
    std::lock_guard<std::mutex> hold(OleLock());
    auto& classes = OleClasses();
    for (auto it = classes.begin(); it != classes.end(); ++it)
      if (it->cookie == cookie) {
        factory = it->factory;
        classes.erase(it);
        break;
      }
  }
  // Reached with null for a cookie that was never issued or is already revoked.
  if (factory == nullptr) return E_INVALIDARG;
  factory->Release();
  return S_OK;
}
