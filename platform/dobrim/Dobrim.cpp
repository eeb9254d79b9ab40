// The status-manager stand-in: a per-printer store of named values behind
// the entry points the monitor resolves, with the events registered on
// names, a call log and failures on request (see DobrimControl.h).
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/dobrim/DobrimControl.h"
#include "platform/kernel/Kernel.h"

// Keeps named byte values for each printer and lets callers read them, change them and be woken by
// events when they change. Manager handles lead to a printer name, and the name leads to the
// values, so all managers of one printer share them. Entry points take the one lock, log the call,
// stop there if a failure was requested, and otherwise do the work and correct the logged result.
// The DBM_ control functions reach the same store by printer name, without logging or requested
// failures.
#define DBM_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct Registration {
  // The owner, so that CloseManager can find the registrations to drop.
  HANDLE manager;
  std::u16string printer;
  std::vector<std::pair<std::string, HANDLE>> events;
};

struct Store {
  std::mutex lock;
  std::map<std::u16string, std::map<std::string, std::vector<uint8_t>>> values;
  std::map<HANDLE, std::u16string> managers;
  std::map<HANDLE, Registration> registrations;
  // Managers and registrations draw from the same counter, so one number never names both. An open
  // followed by a registration gives 0x0DB00001 and 0x0DB00002.
  HANDLE next = 0x0DB00001;
  std::vector<DbmCall> log;
  std::map<std::string, int> failures;
};

Store& S() {
  static Store s;
  return s;
}

std::string Narrow(const char16_t* text) {
  std::string s;
  // Characters outside ASCII become '?', and a null text gives an empty string.
  for (; text != nullptr && *text != 0; ++text) s += static_cast<char>(*text < 0x80 ? *text : '?');
  return s;
}

// Logs the call and tells whether a failure was asked for it.  Lock held.
bool Log(Store& s, const char* entry, const std::u16string& printer, const std::string& name, uint32_t size) {
  // Starts zeroed, and each copy stops one short of its field, so long texts are cut but stay
  // terminated.
  DbmCall c{};
  std::strncpy(c.entry, entry, sizeof c.entry - 1);
  const size_t n = std::min(printer.size(), sizeof c.printer / sizeof(char16_t) - 1);
  std::memcpy(c.printer, printer.data(), n * sizeof(char16_t));
  std::strncpy(c.name, name.c_str(), sizeof c.name - 1);
  c.size = size;
  auto f = s.failures.find(entry);
  const bool fail = f != s.failures.end() && f->second > 0;
  // Each failed call uses up one request: a count of 2 fails the next two calls of that entry, and
  // the third works.
  if (fail) --f->second;
  c.result = fail ? DBM_FAILED : DBM_OK;
  s.log.push_back(c);
  return fail;
}

// Log presumes success, so other outcomes are patched in here. The last entry is the caller's own
// because the lock has been held since Log.
void SetResult(Store& s, int result) {
  if (!s.log.empty()) s.log.back().result = result;
}

// Stores the value and sets the events of the name on a change.  Lock held.
void Put(Store& s, const std::u16string& printer, const std::string& name, const uint8_t* bytes, uint32_t size) {
  // Creates the name if it is missing, as an empty value. A first write of zero bytes therefore
  // compares equal and sets no event, yet the name exists from then on.
  std::vector<uint8_t>& v = s.values[printer][name];
  std::vector<uint8_t> now(bytes, bytes + size);
  if (v == now) return;
  v = std::move(now);
  for (const auto& r : s.registrations)
    if (r.second.printer == printer)
      for (const auto& e : r.second.events)
        if (e.first == name) SetEvent(e.second);
}

int Read(Store& s, HANDLE manager, const std::string& name, void* buffer, DWORD size, DWORD* needed) {
  auto m = s.managers.find(manager);
  if (m == s.managers.end()) return DBM_BAD_HANDLE;
  auto& values = s.values[m->second];
  auto v = values.find(name);
  if (v == values.end()) return DBM_NO_VALUE;
  // Written before the size check, so a caller can ask with a null buffer: a 4-byte value gives
  // DBM_MORE_DATA and 4. A bad handle or missing name leaves it untouched.
  if (needed != nullptr) *needed = static_cast<DWORD>(v->second.size());
  if (buffer == nullptr || size < v->second.size()) return DBM_MORE_DATA;
  if (!v->second.empty()) std::memcpy(buffer, v->second.data(), v->second.size());
  return DBM_OK;
}

// Empty means an unknown handle, since OpenManagerExW refuses empty printer names.
std::u16string PrinterOf(Store& s, HANDLE manager) {
  auto m = s.managers.find(manager);
  return m == s.managers.end() ? std::u16string() : m->second;
}

}  // namespace

DBM_EXPORT int OpenManagerExW(const char16_t* printer, const char16_t* device, DWORD, HANDLE* manager) {
  Store& s = S();
  std::lock_guard<std::mutex> g(s.lock);
  const std::u16string p = printer != nullptr ? printer : u"";
  // The device has no field of its own in the log, so it goes in as the name.
  if (Log(s, "OpenManagerExW", p, Narrow(device), 0)) return DBM_FAILED;
  if (printer == nullptr || *printer == 0 || manager == nullptr) {
    SetResult(s, DBM_NO_VALUE);
    return DBM_NO_VALUE;
  }
  auto& values = s.values[p];
  // Defaults fill gaps only, so values a test set before the open survive. They are assigned
  // directly, without Put, and set no events.
  if (values.count("PrinterName") == 0) {
    const auto* b = reinterpret_cast<const uint8_t*>(p.c_str());
    // The size includes the terminating null: "Lab" takes (3 + 1) * 2 = 8 bytes.
    values["PrinterName"].assign(b, b + (p.size() + 1) * sizeof(char16_t));
  }
  if (values.count("Port") == 0) values["Port"].assign(sizeof(char16_t), 0);
  if (values.count("TerminateManager") == 0) values["TerminateManager"].assign(4, 0);
  // Each open gets a new handle, even for a printer that is already open.
  const HANDLE h = s.next++;
  s.managers[h] = p;
  *manager = h;
  return DBM_OK;
}

DBM_EXPORT int CloseManager(HANDLE manager) {
  Store& s = S();
  std::lock_guard<std::mutex> g(s.lock);
  if (Log(s, "CloseManager", PrinterOf(s, manager), "", 0)) return DBM_FAILED;
  // The printer's values stay behind for the next open; just the handle goes.
  if (s.managers.erase(manager) == 0) {
    SetResult(s, DBM_BAD_HANDLE);
    return DBM_BAD_HANDLE;
  }
  // Registrations end with their manager.
  for (auto it = s.registrations.begin(); it != s.registrations.end();) {
    if (it->second.manager == manager) {
      it = s.registrations.erase(it);
    } else {
      ++it;
    }
  }
  return DBM_OK;
}

DBM_EXPORT int GetPrinterStatusA(HANDLE manager, const char* name, void* buffer, DWORD size, DWORD* needed) {
  Store& s = S();
  std::lock_guard<std::mutex> g(s.lock);
  const std::string n = name != nullptr ? name : "";
  if (Log(s, "GetPrinterStatusA", PrinterOf(s, manager), n, size)) return DBM_FAILED;
  const int r = Read(s, manager, n, buffer, size, needed);
  SetResult(s, r);
  return r;
}

DBM_EXPORT int GetPrinterStatusW(HANDLE manager, const char16_t* name, void* buffer, DWORD size, DWORD* needed) {
  Store& s = S();
  std::lock_guard<std::mutex> g(s.lock);
  // Only the name is wide here. The value's bytes come back exactly as GetPrinterStatusA would
  // give them.
  const std::string n = Narrow(name);
  if (Log(s, "GetPrinterStatusW", PrinterOf(s, manager), n, size)) return DBM_FAILED;
  const int r = Read(s, manager, n, buffer, size, needed);
  SetResult(s, r);
  return r;
}

DBM_EXPORT int UpdatePrinterStatusA(HANDLE manager, const char* name, const void* bytes, DWORD size) {
  Store& s = S();
  std::lock_guard<std::mutex> g(s.lock);
  const std::string n = name != nullptr ? name : "";
  const std::u16string p = PrinterOf(s, manager);
  if (Log(s, "UpdatePrinterStatusA", p, n, size)) return DBM_FAILED;
  // An unknown manager, an empty name and missing bytes all get the same answer. Null bytes are
  // accepted with size 0, which stores an empty value.
  if (p.empty() || n.empty() || (bytes == nullptr && size != 0)) {
    SetResult(s, DBM_BAD_HANDLE);
    return DBM_BAD_HANDLE;
  }
  Put(s, p, n, static_cast<const uint8_t*>(bytes), size);
  return DBM_OK;
}

DBM_EXPORT int SetNotificationEventExA(HANDLE manager, DWORD count, const char* names, const HANDLE* events,
                                       HANDLE* notification) {
  Store& s = S();
  std::lock_guard<std::mutex> g(s.lock);
  const std::u16string p = PrinterOf(s, manager);
  // The size field of the log carries the number of events for this entry.
  if (Log(s, "SetNotificationEventExA", p, names != nullptr ? names : "", count)) return DBM_FAILED;
  if (p.empty() || names == nullptr || events == nullptr || notification == nullptr) {
    SetResult(s, DBM_BAD_HANDLE);
    return DBM_BAD_HANDLE;
  }
  Registration r{manager, p, {}};
  std::string all(names);
  size_t at = 0;
  // Pairs names with events in order. For "Port;PrinterName" and count 2, the first ';' is at 4,
  // so "Port" gets events[0]; the search from 5 finds none, so the rest gets events[1] and the
  // loop ends. With fewer names than count the remaining events go unused; with more, the extra
  // names are ignored.
  for (DWORD i = 0; i < count; ++i) {
    const size_t end = all.find(';', at);
    r.events.emplace_back(all.substr(at, end == std::string::npos ? std::string::npos : end - at), events[i]);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  const HANDLE h = s.next++;
  s.registrations[h] = std::move(r);
  *notification = h;
  return DBM_OK;
}

DBM_EXPORT int KillNotificationEvent(HANDLE manager, HANDLE notification) {
  Store& s = S();
  std::lock_guard<std::mutex> g(s.lock);
  if (Log(s, "KillNotificationEvent", PrinterOf(s, manager), "", 0)) return DBM_FAILED;
  // The notification handle alone picks the registration; the manager serves the log.
  if (s.registrations.erase(notification) == 0) {
    SetResult(s, DBM_BAD_HANDLE);
    return DBM_BAD_HANDLE;
  }
  return DBM_OK;
}

// Resolved by the monitor but never called: they answer as a library that
// offers nothing there would.
DBM_EXPORT int SetReqPrinterStatusEventA(HANDLE, HANDLE) { return DBM_FAILED; }
DBM_EXPORT int ResSetPrinterStatus(HANDLE) { return DBM_FAILED; }
DBM_EXPORT int SetNotificationEventA(HANDLE, const char*, HANDLE) { return DBM_FAILED; }
DBM_EXPORT int SetNotificationCallbackExA(HANDLE, const char*, void*, void*) { return DBM_FAILED; }
DBM_EXPORT int KillNotificationCallback(HANDLE, HANDLE) { return DBM_FAILED; }

// ---- control ----
DBM_EXPORT void DBM_Reset() {
  Store& s = S();
  std::lock_guard<std::mutex> g(s.lock);
  // Managers and registrations stay, so open handles remain valid. Their printers' defaults are
  // gone, though, and reads answer DBM_NO_VALUE until a value is set or the printer is opened
  // again.
  s.values.clear();
  s.log.clear();
  s.failures.clear();
}

DBM_EXPORT int DBM_SetValue(const char16_t* printer, const char* name, const void* bytes, uint32_t size) {
  if (printer == nullptr || name == nullptr || (bytes == nullptr && size != 0)) return DBM_FAILED;
  Store& s = S();
  std::lock_guard<std::mutex> g(s.lock);
  // Goes through Put, so a changed value wakes registered callers just as UpdatePrinterStatusA
  // does.
  Put(s, printer, name, static_cast<const uint8_t*>(bytes), size);
  return DBM_OK;
}

DBM_EXPORT int DBM_GetValue(const char16_t* printer, const char* name, void* bytes, uint32_t size, uint32_t* needed) {
  if (printer == nullptr || name == nullptr) return DBM_FAILED;
  Store& s = S();
  std::lock_guard<std::mutex> g(s.lock);
  if (needed != nullptr) *needed = 0;
  // Looks up with find rather than [], so asking never creates a printer or a name.
  auto p = s.values.find(printer);
  if (p == s.values.end()) return DBM_NO_VALUE;
  auto v = p->second.find(name);
  if (v == p->second.end()) return DBM_NO_VALUE;
  if (needed != nullptr) *needed = static_cast<uint32_t>(v->second.size());
  if (bytes == nullptr || size < v->second.size()) return DBM_MORE_DATA;
  if (!v->second.empty()) std::memcpy(bytes, v->second.data(), v->second.size());
  return DBM_OK;
}

// Sets the events of a name without touching its value, which Put would not do for an unchanged
// one.
DBM_EXPORT void DBM_Signal(const char16_t* printer, const char* name) {
  if (printer == nullptr || name == nullptr) return;
  Store& s = S();
  std::lock_guard<std::mutex> g(s.lock);
  for (const auto& r : s.registrations)
    if (r.second.printer == printer)
      for (const auto& e : r.second.events)
        if (e.first == name) SetEvent(e.second);
}

DBM_EXPORT uint32_t DBM_CallCount() {
  Store& s = S();
  std::lock_guard<std::mutex> g(s.lock);
  return static_cast<uint32_t>(s.log.size());
}

// Index 0 is the oldest call since the last reset. The entry is copied out under the lock, so
// later calls cannot alter it.
DBM_EXPORT int DBM_CallAt(uint32_t index, DbmCall* call) {
  Store& s = S();
  std::lock_guard<std::mutex> g(s.lock);
  if (call == nullptr || index >= s.log.size()) return DBM_FAILED;
  *call = s.log[index];
  return DBM_OK;
}

DBM_EXPORT void DBM_FailCalls(const char* entry, int count) {
  if (entry == nullptr) return;
  Store& s = S();
  std::lock_guard<std::mutex> g(s.lock);
  // Replaces any earlier count, and 0 cancels it. The entry must be spelled as the function logs
  // itself, so "GetPrinterStatusA" leaves GetPrinterStatusW working.
  s.failures[entry] = count;
}

// Counts opens not yet matched by a successful CloseManager; DBM_Reset does not lower it.
DBM_EXPORT uint32_t DBM_OpenHandles() {
  Store& s = S();
  std::lock_guard<std::mutex> g(s.lock);
  return static_cast<uint32_t>(s.managers.size());
}

// Falls through KillNotificationEvent, and through CloseManager for every registration of that
// manager.
DBM_EXPORT uint32_t DBM_Registrations() {
  Store& s = S();
  std::lock_guard<std::mutex> g(s.lock);
  return static_cast<uint32_t>(s.registrations.size());
}
