// The in-memory store: keys by their full path (compared without case),
// printers by name.  Thread-safe with one lock; handles from one table.
#include "langmon/tests/doubles/StoreDouble.h"

#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/lasterror/LastError.h"

namespace {

// Folds A to Z only; other letters must match exactly.
std::u16string Lower(std::u16string s) {
  for (char16_t& c : s)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  return s;
}

struct Value {
  std::u16string name;
  DWORD type;
  std::vector<BYTE> data;
};

// A key is found by its lower-case path but keeps the spelling of its first creation, which
// RegEnumKeyExW hands back.
struct Key {
  std::u16string path;                  // as first written, '\' between names
  std::vector<std::u16string> children; // lower-case full paths, creation order
  std::vector<Value> values;
};

struct Printer {
  std::u16string name, driver, port;
};

// Key and printer handles come from the same counter, so a number given to one kind is not given
// to the other.
struct Store {
  std::mutex lock;
  std::map<std::u16string, Key> keys;  // by lower-case full path
  std::map<HKEY, std::u16string> open; // handle -> lower-case path
  std::vector<Printer> printers;
  std::map<HANDLE, size_t> printerHandles;
  uint32_t next = 0x60000;
};

Store& S() {
  static Store s;
  return s;
}

// An empty result tells Resolve that the handle is not a predefined root and must be looked up
// among the open ones.
std::u16string RootName(HKEY k) {
  switch (k) {
    case HKEY_LOCAL_MACHINE: return u"HKLM";
    case HKEY_CURRENT_USER: return u"HKCU";
    case HKEY_CLASSES_ROOT: return u"HKCR";
    default: return u"";
  }
}

// The full path of key + subKey, or empty for an unknown handle.
bool Resolve(Store& s, HKEY key, LPCWSTR subKey, std::u16string* path) {
  std::u16string base = RootName(key);
  if (base.empty()) {
    auto it = s.open.find(key);
    if (it == s.open.end()) return false;
    // The entry exists for every open handle: keys are removed only by STO_Reset, which drops the
    // open handles with them.
    base = s.keys[it->second].path;
  }
  if (subKey != nullptr && *subKey != 0) {
    // Trailing backslashes are cut, or "Software\" and "Software" would become two different keys.
    std::u16string sub(subKey);
    while (!sub.empty() && sub.back() == u'\\') sub.pop_back();
    base += u"\\" + sub;
  }
  *path = base;
  return true;
}

// The caller must hold the store's lock, since the counter is changed here.
HKEY NewHandle(Store& s) { return s.next++; }

// A null name means the unnamed value, kept under an empty name. The returned pointer holds only
// until the key's value list grows.
Value* FindValue(Key& k, LPCWSTR name) {
  const std::u16string want = Lower(name != nullptr ? name : u"");
  for (Value& v : k.values)
    if (Lower(v.name) == want) return &v;
  return nullptr;
}

}  // namespace

LONG RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD, LPWSTR, DWORD, DWORD, void*, HKEY* result,
                     DWORD* disposition) {
  Store& s = S();
  std::lock_guard<std::mutex> g(s.lock);
  std::u16string path;
  if (result == nullptr || !Resolve(s, key, subKey, &path)) return static_cast<LONG>(ERROR_INVALID_HANDLE);
  // Create every missing key down the path.
  bool created = false;
  std::u16string parent;
  size_t pos = 0;
  // Each round takes a longer prefix: HKLM, then HKLM\Software, then HKLM\Software\X. A missing
  // one is added and listed under its parent, so a key enters its parent's list just once.
  for (;;) {
    size_t cut = path.find(u'\\', pos);
    std::u16string here = path.substr(0, cut);
    if (s.keys.count(Lower(here)) == 0) {
      s.keys[Lower(here)].path = here;
      if (!parent.empty()) s.keys[Lower(parent)].children.push_back(Lower(here));
      created = true;
    }
    parent = here;
    if (cut == std::u16string::npos) break;
    pos = cut + 1;
  }
  // 1 means that at least one key on the path was new, 2 that all of them existed.
  if (disposition != nullptr) *disposition = created ? 1 : 2;
  *result = NewHandle(s);
  s.open[*result] = Lower(path);
  return ERROR_SUCCESS;
}

LONG RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD, DWORD, HKEY* result) {
  Store& s = S();
  std::lock_guard<std::mutex> g(s.lock);
  std::u16string path;
  if (result == nullptr) return static_cast<LONG>(ERROR_INVALID_PARAMETER);
  if (!Resolve(s, key, subKey, &path)) return static_cast<LONG>(ERROR_INVALID_HANDLE);
  // Looked up with count, because indexing the map would create the key being asked for.
  if (s.keys.count(Lower(path)) == 0) return static_cast<LONG>(ERROR_FILE_NOT_FOUND);
  *result = NewHandle(s);
  s.open[*result] = Lower(path);
  return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY key) {
  Store& s = S();
  std::lock_guard<std::mutex> g(s.lock);
  // Only this handle ends; the key and other handles to it remain, and a second close fails.
  return s.open.erase(key) == 1 ? static_cast<LONG>(ERROR_SUCCESS) : static_cast<LONG>(ERROR_INVALID_HANDLE);
}

LONG RegQueryValueExW(HKEY key, LPCWSTR name, DWORD*, DWORD* type, BYTE* data, DWORD* size) {
  Store& s = S();
  std::lock_guard<std::mutex> g(s.lock);
  auto it = s.open.find(key);
  if (it == s.open.end()) return static_cast<LONG>(ERROR_INVALID_HANDLE);
  Value* v = FindValue(s.keys[it->second], name);
  if (v == nullptr) return static_cast<LONG>(ERROR_FILE_NOT_FOUND);
  // Set before the size check, so a caller learns the type even when the data does not fit.
  if (type != nullptr) *type = v->type;
  const DWORD need = static_cast<DWORD>(v->data.size());
  // Null data is a size query: nothing is copied and the size is reported below. A buffer that is
  // too small also gets the needed size, with ERROR_MORE_DATA and no partial copy.
  if (data != nullptr) {
    if (size == nullptr) return static_cast<LONG>(ERROR_INVALID_PARAMETER);
    if (*size < need) {
      *size = need;
      return static_cast<LONG>(ERROR_MORE_DATA);
    }
    if (need != 0) std::memcpy(data, v->data.data(), need);
  }
  if (size != nullptr) *size = need;
  return ERROR_SUCCESS;
}

LONG RegSetValueExW(HKEY key, LPCWSTR name, DWORD, DWORD type, const BYTE* data, DWORD size) {
  Store& s = S();
  std::lock_guard<std::mutex> g(s.lock);
  auto it = s.open.find(key);
  if (it == s.open.end()) return static_cast<LONG>(ERROR_INVALID_HANDLE);
  // Refused before the value is looked up, so an existing one keeps its type and data.
  if (type == REG_DWORD && size < 4) return static_cast<LONG>(ERROR_INVALID_PARAMETER);
  Key& k = s.keys[it->second];
  Value* v = FindValue(k, name);
  if (v == nullptr) {
    k.values.push_back({name != nullptr ? name : u"", type, {}});
    // Taken after the push, which may move the whole list.
    v = &k.values.back();
  }
  v->type = type;
  v->data.assign(data, data + size);
  return ERROR_SUCCESS;
}

LONG RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, DWORD* nameChars, DWORD*, LPWSTR, DWORD*,
                   FILETIME*) {
  Store& s = S();
  std::lock_guard<std::mutex> g(s.lock);
  auto it = s.open.find(key);
  if (it == s.open.end()) return static_cast<LONG>(ERROR_INVALID_HANDLE);
  const Key& k = s.keys[it->second];
  // Children are only ever appended, so counting up from 0 until this answer visits them in
  // creation order, even if keys are added meanwhile.
  if (index >= k.children.size()) return static_cast<LONG>(ERROR_NO_MORE_ITEMS);
  const std::u16string& full = s.keys[k.children[index]].path;
  // The part after the last backslash: HKLM\Software\X gives X.
  const std::u16string leaf = full.substr(full.rfind(u'\\') + 1);
  if (name == nullptr || nameChars == nullptr) return static_cast<LONG>(ERROR_INVALID_PARAMETER);
  // The count includes the terminator on the way in but not on the way out: "Ports" needs room for
  // 6 and reports 5.
  if (*nameChars < leaf.size() + 1) return static_cast<LONG>(ERROR_MORE_DATA);
  std::memcpy(name, leaf.c_str(), (leaf.size() + 1) * sizeof(char16_t));
  *nameChars = static_cast<DWORD>(leaf.size());
  return ERROR_SUCCESS;
}

BOOL OpenPrinterW(LPCWSTR name, HANDLE* printer, PRINTER_DEFAULTSW*) {
  Store& s = S();
  std::lock_guard<std::mutex> g(s.lock);
  if (name == nullptr || printer == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE_;
  }
  for (size_t i = 0; i < s.printers.size(); ++i) {
    if (Lower(s.printers[i].name) == Lower(name)) {
      *printer = s.next++;
      // The handle stands for a position in the printer list, so removing a printer has to
      // invalidate handles.
      s.printerHandles[*printer] = i;
      return TRUE_;
    }
  }
  SetLastError(ERROR_INVALID_PRINTER_NAME);
  return FALSE_;
}

BOOL ClosePrinter(HANDLE printer) {
  Store& s = S();
  std::lock_guard<std::mutex> g(s.lock);
  if (s.printerHandles.erase(printer) == 1) return TRUE_;
  SetLastError(ERROR_INVALID_HANDLE);
  return FALSE_;
}

BOOL GetPrinterW(HANDLE printer, DWORD level, BYTE* buffer, DWORD size, DWORD* needed) {
  Store& s = S();
  std::lock_guard<std::mutex> g(s.lock);
  auto it = s.printerHandles.find(printer);
  if (it == s.printerHandles.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE_;
  }
  if (level != 2 || needed == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE_;
  }
  const Printer& p = s.printers[it->second];
  const std::u16string* texts[] = {&p.name, &p.port, &p.driver};
  DWORD need = sizeof(PRINTER_INFO_2W);
  // The three texts follow the struct in the caller's buffer, terminators included. For P1, USB001
  // and KOVAL QZ-T2260N that is (3 + 7 + 16) * 2 = 52 bytes more.
  for (const auto* t : texts) need += static_cast<DWORD>((t->size() + 1) * sizeof(char16_t));
  *needed = need;
  // The needed size is already stored, so a first call with a null buffer tells the caller how
  // much to allocate.
  if (buffer == nullptr || size < need) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE_;
  }
  auto* info = reinterpret_cast<PRINTER_INFO_2W*>(buffer);
  // Fields that are not filled below read as null or 0.
  std::memset(info, 0, sizeof *info);
  BYTE* at = buffer + sizeof(PRINTER_INFO_2W);
  // Must keep the order of texts above, as the loop pairs them by index. The pointers lead into
  // the caller's buffer and last as long as it does.
  LPWSTR* slots[] = {&info->pPrinterName, &info->pPortName, &info->pDriverName};
  for (int i = 0; i < 3; ++i) {
    const size_t n = (texts[i]->size() + 1) * sizeof(char16_t);
    std::memcpy(at, texts[i]->c_str(), n);
    *slots[i] = reinterpret_cast<LPWSTR>(at);
    at += n;
  }
  return TRUE_;
}

// The handle counter is left running, so a handle from before the reset does not come to mean
// something new.
void STO_Reset() {
  Store& s = S();
  std::lock_guard<std::mutex> g(s.lock);
  s.keys.clear();
  s.open.clear();
  s.printers.clear();
  s.printerHandles.clear();
}

DWORD STO_AddPrinter(const STO_PrinterSpec& spec) {
  Store& s = S();
  std::lock_guard<std::mutex> g(s.lock);
  if (spec.name == nullptr) return ERROR_INVALID_PARAMETER;
  for (const Printer& p : s.printers)
    if (Lower(p.name) == Lower(spec.name)) return 1802;  // ERROR_PRINTER_ALREADY_EXISTS
  // A missing driver or port name is stored as an empty text.
  s.printers.push_back({spec.name, spec.driverName ? spec.driverName : u"",
                        spec.portName ? spec.portName : u""});
  return ERROR_SUCCESS;
}

DWORD STO_DeletePrinter(const char16_t* name) {
  Store& s = S();
  std::lock_guard<std::mutex> g(s.lock);
  for (size_t i = 0; i < s.printers.size(); ++i) {
    if (name != nullptr && Lower(s.printers[i].name) == Lower(name)) {
      s.printers.erase(s.printers.begin() + static_cast<long>(i));
      // Erasing shifts the later printers down by one, so an old handle for position 1 would now
      // name the wrong printer. Every printer handle is dropped, including those of printers that
      // stay, and must be opened again.
      s.printerHandles.clear();
      return ERROR_SUCCESS;
    }
  }
  // Also the answer for a null name, which matches no printer.
  return ERROR_INVALID_PRINTER_NAME;
}
