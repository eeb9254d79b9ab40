// The spooler stand-in's queue, port list, registry callbacks, monitor
// loader and job driver.
#include "platform/spoolhost/SpoolHost.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "platform/codepage/CodePage.h"
#include "platform/store/Printers.h"
#include "platform/store/Registry.h"
#include "platform/store/StoreAdmin.h"
#include "platform/lasterror/LastError.h"

namespace {

// Plays the spooler's part within one process: jobs, ports and call logs sit in one Host behind
// one mutex, while printers come from the settings store and its registry keys. The enumerating
// calls add up the size needed, report it, and fill the caller's buffer only when it is large
// enough. A monitor is loaded or started, a port is opened on it, SPH_PrintJob pushes data
// through, and the port is closed before the monitor is stopped. The mutex is not recursive, so
// the monitor's functions are called with it released.
std::u16string Lower(std::u16string s) {
  for (char16_t& c : s)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  return s;
}

struct Job {
  std::u16string printer, document, user;
  DWORD id, status;
};

struct Port {
  std::u16string name, monitor, description;
};

// An open port of a loaded monitor that answers its printers' "LM_" data.
struct ServedPort {
  std::u16string name;  // lower case
  const MONITOR2* table;
  HANDLE port;
};

// The lock guards every other field. The two logs record calls in the order they arrived, and the
// two counters say how many coming calls are to be refused.
struct Host {
  std::mutex lock;
  std::vector<Job> jobs;
  std::vector<Port> ports;
  std::vector<ServedPort> served;
  std::vector<SPH_SetJobCall> log;
  std::vector<SPH_SetPortCall> portLog;
  // GetJobW calls still to fail with ERROR_INVALID_HANDLE; each one that fails lowers it by one.
  int failGetJob = 0;
  int failSetPort = 0;
};

Host& H() {
  static Host h;
  return h;
}

// The printer a handle of OpenPrinterW was opened for, or false.
bool PrinterOf(HANDLE printer, std::u16string* name) {
  DWORD need = 0;
  // Asked without a buffer, the call only reports the size; a size still 0 afterwards means the
  // handle was not accepted.
  GetPrinterW(printer, 2, nullptr, 0, &need);
  if (need == 0) return false;
  std::vector<BYTE> buf(need);
  if (!GetPrinterW(printer, 2, buf.data(), need, &need)) return false;
  const auto* info = reinterpret_cast<const PRINTER_INFO_2W*>(buf.data());
  *name = info->pPrinterName;
  return true;
}

size_t TextBytes(const std::u16string& s) { return (s.size() + 1) * sizeof(char16_t); }

// Moves tail down by the text and its terminator, copies it there and returns its address. "RAW"
// takes (3 + 1) * 2 = 8 bytes, so a tail at offset 100 becomes 92. The block must have been sized
// with TextBytes for the same texts, or tail would run into the records.
LPWSTR PutText(BYTE*& tail, const std::u16string& s) {
  tail -= TextBytes(s);
  std::memcpy(tail, s.c_str(), TextBytes(s));
  return reinterpret_cast<LPWSTR>(tail);
}

// Must count exactly the texts that FillJob stores; a text added to one has to be added to the
// other.
size_t JobBytes(const Job& j) {
  return sizeof(JOB_INFO_1W) + TextBytes(j.printer) + TextBytes(j.document) + TextBytes(j.user);
}

// Records at the front of the block, texts packed from its end, as the
// spooler lays them out.
void FillJob(const Job& j, JOB_INFO_1W* rec, BYTE*& tail, DWORD position) {
  // Fields not set below read as zero or null.
  std::memset(rec, 0, sizeof *rec);
  rec->JobId = j.id;
  rec->pPrinterName = PutText(tail, j.printer);
  rec->pDocument = PutText(tail, j.document);
  rec->pUserName = PutText(tail, j.user);
  rec->Status = j.status;
  rec->Position = position;
}

// Given to the store as its way to find a port's data function. Names are compared in lower case,
// and a port whose monitor offers no such function is passed over.
bool FindPortServer(const char16_t* portName, STO_PortServer* out) {
  Host& h = H();
  std::lock_guard<std::mutex> g(h.lock);
  const std::u16string name = Lower(portName);
  for (const ServedPort& p : h.served)
    if (p.name == name && p.table->pfnGetPrinterDataFromPort != nullptr) {
      *out = {p.table->pfnGetPrinterDataFromPort, p.port};
      return true;
    }
  return false;
}

}  // namespace

// Forgets open ports without closing them and leaves monitors running; those are ended through
// SPH_CloseServedPort and SPH_StopMonitor.
void SPH_Reset() {
  Host& h = H();
  std::lock_guard<std::mutex> g(h.lock);
  h.jobs.clear();
  h.ports.clear();
  h.served.clear();
  h.log.clear();
  h.portLog.clear();
  h.failGetJob = 0;
  h.failSetPort = 0;
}

void SPH_AddJob(const char16_t* printer, DWORD jobId, const char16_t* document, const char16_t* user) {
  Host& h = H();
  std::lock_guard<std::mutex> g(h.lock);
  // The printer name must not be null; a missing document or user becomes an empty text, and the
  // status starts at 0.
  h.jobs.push_back({printer, document ? document : u"", user ? user : u"", jobId, 0});
}

void SPH_SetJobStatus(DWORD jobId, DWORD status) {
  Host& h = H();
  std::lock_guard<std::mutex> g(h.lock);
  // Ids are not checked for duplicates when added, so each job with this id is changed; an unknown
  // id changes nothing.
  for (Job& j : h.jobs)
    if (j.id == jobId) j.status = status;
}

void SPH_RemoveJob(DWORD jobId) {
  Host& h = H();
  std::lock_guard<std::mutex> g(h.lock);
  h.jobs.erase(std::remove_if(h.jobs.begin(), h.jobs.end(), [&](const Job& j) { return j.id == jobId; }),
               h.jobs.end());
}

void SPH_FailGetJob(int n) {
  Host& h = H();
  std::lock_guard<std::mutex> g(h.lock);
  h.failGetJob = n;
}

std::vector<SPH_SetJobCall> SPH_SetJobLog() {
  Host& h = H();
  std::lock_guard<std::mutex> g(h.lock);
  return h.log;
}

std::vector<SPH_SetPortCall> SPH_SetPortLog() {
  Host& h = H();
  std::lock_guard<std::mutex> g(h.lock);
  return h.portLog;
}

void SPH_FailSetPort(int n) {
  Host& h = H();
  std::lock_guard<std::mutex> g(h.lock);
  h.failSetPort = n;
}

BOOL SetPortW(LPWSTR serverName, LPWSTR portName, DWORD level, BYTE* portInfo) {
  // A null or empty server name means this machine, and only level 3 is understood.
  if ((serverName != nullptr && *serverName != 0) || portName == nullptr || level != 3 || portInfo == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE_;
  }
  const auto* info = reinterpret_cast<const PORT_INFO_3W*>(portInfo);
  Host& h = H();
  std::lock_guard<std::mutex> g(h.lock);
  // Logged before the planned failure is looked at, so refused calls show up in the log too.
  h.portLog.push_back({portName, level, info->dwStatus, info->dwSeverity, info->pszStatus != nullptr});
  if (h.failSetPort > 0) {
    --h.failSetPort;
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE_;
  }
  return TRUE_;
}

bool SPH_SetPrinterDriverKey(const char16_t* printer, const char16_t* driver) {
  if (printer == nullptr || driver == nullptr) return false;
  std::u16string path = u"System\\CurrentControlSet\\control\\Print\\Printers\\";
  // A backslash would split the registry path into subkeys, so it is stored as a comma: \\host\p1
  // becomes the single key name ,,host,p1.
  for (const char16_t* c = printer; *c != 0; ++c) path += *c == u'\\' ? u',' : *c;
  HKEY key = 0;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return false;
  const std::u16string value(driver);
  // The size of a text value is in bytes and includes the terminator: "Drv" is stored as 8.
  const LONG r = RegSetValueExW(key, u"Printer Driver", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                static_cast<DWORD>((value.size() + 1) * sizeof(char16_t)));
  RegCloseKey(key);
  return r == ERROR_SUCCESS;
}

namespace {

constexpr char16_t kSpoolerPrintersKey[] = u"System\\CurrentControlSet\\control\\Print\\Printers";

// The printer names the spooler's key lists, in the order they were added.
std::vector<std::u16string> SpoolerPrinterNames() {
  std::vector<std::u16string> names;
  HKEY key = 0;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSpoolerPrintersKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return names;
  for (DWORD i = 0;; ++i) {
    char16_t name[512];
    // Set anew each round, because the call replaces the buffer's capacity with the length of the
    // name it found.
    DWORD chars = 512;
    const LONG r = RegEnumKeyExW(key, i, name, &chars, nullptr, nullptr, nullptr, nullptr);
    // A name too long for the buffer is skipped rather than ending the list.
    if (r == ERROR_MORE_DATA) continue;
    if (r != ERROR_SUCCESS) break;
    std::u16string printer(name, chars);
    // Turns the stored form back into the printer's name, so ,,host,p1 reads \\host\p1 again.
    std::replace(printer.begin(), printer.end(), u',', u'\\');
    names.push_back(printer);
  }
  RegCloseKey(key);
  return names;
}

struct ListedPrinter {
  std::u16string name, port;
  DWORD attributes;
};

}  // namespace

namespace {

// The driver's interface library (its configuration file) as a path; ""
// when the driver names none.
std::string InterfaceLibrary(const char16_t* printerName) {
  HANDLE printer = 0;
  if (!OpenPrinterW(printerName, &printer, nullptr)) return {};
  DWORD needed = 0;
  // Size query only; needed stays 0 when the driver record cannot be had, and the result is then
  // an empty path.
  GetPrinterDriverW(printer, nullptr, 2, nullptr, 0, &needed);
  std::vector<BYTE> info(needed);
  std::string file;
  if (needed != 0 && GetPrinterDriverW(printer, nullptr, 2, info.data(), needed, &needed)) {
    const auto* d = reinterpret_cast<const DRIVER_INFO_2W*>(info.data());
    // A path that cannot be converted is treated like a missing one, so no half-converted name
    // reaches the loader.
    if (d->pConfigFile == nullptr || !CP_Utf16ToUtf8(d->pConfigFile, &file)) file.clear();
  }
  ClosePrinter(printer);
  return file;
}

// The interface's answer to the initialise event: TRUE when it has no
// library or entry to answer with.
bool TellInitialise(const char16_t* printerName) {
  const std::string file = InterfaceLibrary(printerName);
  HMODULE ui = file.empty() ? nullptr : LoadLibraryA(file.c_str());
  // A library that fails to load counts as agreement, just like a driver that names none.
  if (ui == nullptr) return true;
  const auto event = reinterpret_cast<PFN_DrvPrinterEvent>(GetProcAddress(ui, "DrvPrinterEvent"));
  std::u16string name(printerName);
  // Cleared so that an error read after a refusal was set during the event and is not left from an
  // earlier call.
  SetLastError(ERROR_SUCCESS);
  const bool ok = event == nullptr || event(name.data(), PRINTER_EVENT_INITIALIZE, 0, 0) != FALSE_;
  // The library stays loaded, as the spooler keeps a driver's interface
  // once it has loaded it (a later load gives the same module).
  return ok;
}

}  // namespace

DWORD SPH_AddPrinter(const char16_t* name, const char16_t* driver, const char16_t* port, DWORD attributes) {
  // The store record comes first, then the key, then the event, so the driver's interface can
  // already open the printer when it is told about it.
  const DWORD r = STO_AddPrinter({name, driver, port, nullptr, nullptr, attributes});
  if (r != ERROR_SUCCESS) return r;
  if (!SPH_SetPrinterDriverKey(name, driver)) return ERROR_WRITE_FAULT;
  if (TellInitialise(name)) return ERROR_SUCCESS;
  // Read before the removal below, whose own calls may replace it.
  const DWORD error = GetLastError();
  SPH_RemovePrinter(name);
  // A refusal that set no error still has to be reported as one, since ERROR_SUCCESS would tell
  // the caller the printer was added.
  return error != ERROR_SUCCESS ? error : ERROR_GEN_FAILURE;
}

bool SPH_SetPrinterAttributes(const char16_t* name, DWORD attributes) {
  // Changing a printer needs more than the rights a plain open asks for.
  PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
  HANDLE printer = 0;
  if (!OpenPrinterW(name, &printer, &all)) return false;
  DWORD need = 0;
  GetPrinterW(printer, 2, nullptr, 0, &need);
  std::vector<BYTE> buf(need);
  bool ok = need != 0 && GetPrinterW(printer, 2, buf.data(), need, &need);
  if (ok) {
    // The whole record is read, edited in place and written back, so the other level 2 fields go
    // back as they were read. Its texts point into buf, which must live until SetPrinterW returns.
    auto* info = reinterpret_cast<PRINTER_INFO_2W*>(buf.data());
    info->Attributes = attributes;
    info->pDevMode = nullptr;
    ok = SetPrinterW(printer, 2, buf.data(), 0) != 0;
  }
  ClosePrinter(printer);
  return ok;
}

bool SPH_RemovePrinter(const char16_t* name) {
  if (name == nullptr) return false;
  std::u16string path = std::u16string(kSpoolerPrintersKey) + u"\\";
  for (const char16_t* c = name; *c != 0; ++c) path += *c == u'\\' ? u',' : *c;
  HKEY key = 0;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
    for (;;) {  // the key's values go first: only an empty key is deleted
      char16_t value[512];
      DWORD chars = 512;
      // Index 0 is asked for each time, because deleting a value moves the next one to the front;
      // counting up would skip every other value.
      if (RegEnumValueW(key, 0, value, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
      if (RegDeleteValueW(key, value) != ERROR_SUCCESS) break;
    }
    RegCloseKey(key);
  }
  // Both removals are tried before the results are combined, so a missing key does not keep the
  // store record alive. True needs both to succeed.
  const bool keyGone = RegDeleteKeyW(HKEY_LOCAL_MACHINE, path.c_str()) == ERROR_SUCCESS;
  const bool printerGone = STO_DeletePrinter(name) == ERROR_SUCCESS;
  return keyGone && printerGone;
}

BOOL EnumPrintersW(DWORD flags, LPWSTR name, DWORD level, BYTE* buffer, DWORD size, DWORD* needed, DWORD* returned) {
  // Only local printers at level 5 are listed; a null or empty name means this machine.
  if ((name != nullptr && *name != 0) || level != 5 || needed == nullptr || returned == nullptr ||
      !(flags & PRINTER_ENUM_LOCAL)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE_;
  }
  std::vector<ListedPrinter> listed;
  // The registry key decides which printers are listed and in what order; the store supplies their
  // details.
  for (const std::u16string& n : SpoolerPrinterNames()) {
    HANDLE printer = 0;
    if (!OpenPrinterW(n.c_str(), &printer, nullptr)) continue;  // a key the store no longer backs
    DWORD need = 0;
    GetPrinterW(printer, 5, nullptr, 0, &need);
    std::vector<BYTE> buf(need);
    if (need != 0 && GetPrinterW(printer, 5, buf.data(), need, &need)) {
      const auto* info = reinterpret_cast<const PRINTER_INFO_5W*>(buf.data());
      listed.push_back({info->pPrinterName, info->pPortName != nullptr ? info->pPortName : u"", info->Attributes});
    }
    ClosePrinter(printer);
  }
  const size_t rec = sizeof(PRINTER_INFO_5W);
  size_t need = 0;
  // One record plus its two texts each: P1 on LPT1: adds the record and 6 + 12 bytes.
  for (const ListedPrinter& p : listed) need += rec + TextBytes(p.name) + TextBytes(p.port);
  *needed = static_cast<DWORD>(need);
  *returned = 0;
  // With no printers need is 0, and a null buffer is then fine: the call succeeds with none
  // returned.
  if (need > size || (need != 0 && buffer == nullptr)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE_;
  }
  // Texts fill the block downwards from need, not from size. With P1 on LPT1: alone, the name
  // lands 12 bytes past the record and the port directly behind the record, so nothing overlaps
  // and no gap is left.
  BYTE* tail = buffer + need;
  for (size_t i = 0; i < listed.size(); ++i) {
    const ListedPrinter& p = listed[i];
    auto* r = reinterpret_cast<PRINTER_INFO_5W*>(buffer) + i;
    r->pPrinterName = PutText(tail, p.name);
    r->pPortName = PutText(tail, p.port);
    r->Attributes = p.attributes;
    r->DeviceNotSelectedTimeout = 15000;
    r->TransmissionRetryTimeout = 45000;
  }
  *returned = static_cast<DWORD>(listed.size());
  return TRUE_;
}

void SPH_AddPort(const char16_t* name, const char16_t* monitorName, const char16_t* description) {
  Host& h = H();
  std::lock_guard<std::mutex> g(h.lock);
  h.ports.push_back({name, monitorName ? monitorName : u"", description ? description : u""});
}

BOOL GetJobW(HANDLE printer, DWORD jobId, DWORD level, BYTE* buffer, DWORD size, DWORD* needed) {
  std::u16string name;
  {
    // The planned failure is taken before any argument is checked. The block ends the lock early,
    // because PrinterOf calls into the store and the lock is taken again below.
    Host& h = H();
    std::lock_guard<std::mutex> g(h.lock);
    if (h.failGetJob > 0) {
      --h.failGetJob;
      if (needed != nullptr) *needed = 0;
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE_;
    }
  }
  if (!PrinterOf(printer, &name)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE_;
  }
  if (level != 1 || needed == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE_;
  }
  Host& h = H();
  std::lock_guard<std::mutex> g(h.lock);
  for (const Job& j : h.jobs) {
    // A job is found only through a handle of its own printer; letter case in the printer names
    // does not matter.
    if (j.id != jobId || Lower(j.printer) != Lower(name)) continue;
    *needed = static_cast<DWORD>(JobBytes(j));
    // needed is already set, so the caller can allocate that much and ask again.
    if (buffer == nullptr || size < *needed) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return FALSE_;
    }
    BYTE* tail = buffer + *needed;
    // Position is reported as 1 wherever the job stands in the queue; EnumJobsW gives the real
    // place.
    FillJob(j, reinterpret_cast<JOB_INFO_1W*>(buffer), tail, 1);
    return TRUE_;
  }
  *needed = 0;
  // An unknown job leaves needed at 0, which tells it apart from a buffer that is too small.
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE_;
}

BOOL SetJobW(HANDLE printer, DWORD jobId, DWORD level, BYTE*, DWORD command) {
  std::u16string name;
  if (!PrinterOf(printer, &name)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE_;
  }
  Host& h = H();
  std::lock_guard<std::mutex> g(h.lock);
  // Recorded before the level and the job are checked, so refused commands are in the log as well.
  // The command is only recorded: it does not change the job's status or remove it.
  h.log.push_back({name, jobId, level, command});
  if (level != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE_;
  }
  // The id alone decides here; the job may belong to another printer than the handle's.
  for (const Job& j : h.jobs)
    if (j.id == jobId) return TRUE_;
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE_;
}

BOOL EnumJobsW(HANDLE printer, DWORD firstJob, DWORD count, DWORD level, BYTE* buffer, DWORD size,
               DWORD* needed, DWORD* returned) {
  std::u16string name;
  if (!PrinterOf(printer, &name)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE_;
  }
  if (level != 1 || needed == nullptr || returned == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE_;
  }
  Host& h = H();
  std::lock_guard<std::mutex> g(h.lock);
  // The pointers into the job list stay good only while the lock is held, which lasts until the
  // records are filled.
  std::vector<const Job*> mine;
  for (const Job& j : h.jobs)
    if (Lower(j.printer) == Lower(name)) mine.push_back(&j);
  std::vector<const Job*> picked;
  // firstJob counts from 0 among this printer's jobs. With five jobs, firstJob 1 and count 2 pick
  // the second and third, which are reported at positions 2 and 3. A start past the end picks none
  // and succeeds.
  for (size_t i = firstJob; i < mine.size() && picked.size() < count; ++i) picked.push_back(mine[i]);
  size_t need = 0;
  for (const Job* j : picked) need += JobBytes(*j);
  *needed = static_cast<DWORD>(need);
  *returned = 0;
  if (need > size || (need != 0 && buffer == nullptr)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE_;
  }
  BYTE* tail = buffer + need;
  auto* recs = reinterpret_cast<JOB_INFO_1W*>(buffer);
  for (size_t i = 0; i < picked.size(); ++i) FillJob(*picked[i], &recs[i], tail, static_cast<DWORD>(firstJob + i + 1));
  *returned = static_cast<DWORD>(picked.size());
  return TRUE_;
}

BOOL EnumPortsW(LPWSTR serverName, DWORD level, BYTE* buffer, DWORD size, DWORD* needed, DWORD* returned) {
  if ((serverName != nullptr && *serverName != 0) || (level != 1 && level != 2) || needed == nullptr ||
      returned == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE_;
  }
  Host& h = H();
  std::lock_guard<std::mutex> g(h.lock);
  // Level 1 is a plain array of name pointers, level 2 an array of full records; the size sum and
  // the filling below must agree on which texts each level carries.
  const size_t rec = level == 2 ? sizeof(PORT_INFO_2W) : sizeof(LPWSTR);
  size_t need = 0;
  for (const Port& p : h.ports) {
    need += rec + TextBytes(p.name);
    if (level == 2) need += TextBytes(p.monitor) + TextBytes(p.description);
  }
  *needed = static_cast<DWORD>(need);
  *returned = 0;
  if (need > size || (need != 0 && buffer == nullptr)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE_;
  }
  BYTE* tail = buffer + need;
  for (size_t i = 0; i < h.ports.size(); ++i) {
    const Port& p = h.ports[i];
    if (level == 2) {
      auto* r = reinterpret_cast<PORT_INFO_2W*>(buffer) + i;
      r->pPortName = PutText(tail, p.name);
      r->pMonitorName = PutText(tail, p.monitor);
      r->pDescription = PutText(tail, p.description);
      r->fPortType = PORT_TYPE_WRITE | PORT_TYPE_READ;
      r->Reserved = 0;
    } else {
      reinterpret_cast<LPWSTR*>(buffer)[i] = PutText(tail, p.name);
    }
  }
  *returned = static_cast<DWORD>(h.ports.size());
  return TRUE_;
}

// ---- registry callbacks ----
namespace {

// This and the functions after it fit the registry calls to the shape a monitor expects: they
// reorder the arguments, fill in the ones the monitor does not pass and ignore the trailing
// spooler handle.
LONG RegCreate(HANDLE key, LPCWSTR sub, DWORD options, DWORD desired, void* security, HANDLE* result,
               DWORD* disposition, HANDLE) {
  return RegCreateKeyExW(key, sub, 0, nullptr, options, desired, security, result, disposition);
}
LONG RegOpen(HANDLE key, LPCWSTR sub, DWORD desired, HANDLE* result, HANDLE) {
  return RegOpenKeyExW(key, sub, 0, desired, result);
}
LONG RegClose(HANDLE key, HANDLE) { return RegCloseKey(key); }
LONG RegSet(HANDLE key, LPCWSTR name, DWORD type, const BYTE* data, DWORD size, HANDLE) {
  return RegSetValueExW(key, name, 0, type, data, size);
}
LONG RegQuery(HANDLE key, LPCWSTR name, DWORD* type, BYTE* data, DWORD* size, HANDLE) {
  return RegQueryValueExW(key, name, nullptr, type, data, size);
}
// The monitor's last-write-time argument is ignored, so whatever it points to is left untouched.
LONG RegEnum(HANDLE key, DWORD index, LPWSTR name, DWORD* chars, void*, HANDLE) {
  return RegEnumKeyExW(key, index, name, chars, nullptr, nullptr, nullptr, nullptr);
}

// The entries must follow the structure's field order. The null ones are operations not offered:
// deleting a key or value, querying a key's info and enumerating values.
MONITORREG g_reg = {sizeof(MONITORREG), RegCreate, RegOpen, RegClose, nullptr, RegEnum, nullptr,
                    RegSet, nullptr, nullptr, RegQuery};

constexpr HANDLE kSpoolerHandle = 0x5F000001;

// Fills the start record and calls the monitor's entry, which returns its function table, or null
// on failure. The entry is given addresses inside m, so m should stay in place while the monitor
// runs. The root key opened here stays in m even on failure; SPH_StopMonitor closes it.
bool Initialise(PFN_InitializePrintMonitor2 entry, const char16_t* monitorName, SPH_Monitor* m) {
  m->init = {};
  m->init.cbSize = sizeof(MONITORINIT);
  m->init.hSpooler = kSpoolerHandle;
  m->init.hckRegistryRoot = SPH_MonitorRoot(monitorName);
  m->init.pMonitorReg = &g_reg;
  m->init.bLocal = TRUE_;
  m->table = entry(&m->init, &m->handle);
  return m->table != nullptr;
}

}  // namespace

MONITORREG* SPH_MonitorReg() { return &g_reg; }

// Opens the monitor's key, creating it when absent. The caller owns the returned handle and must
// close it; 0 means it could not be opened.
HANDLE SPH_MonitorRoot(const char16_t* monitorName) {
  std::u16string path = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\";
  path += monitorName != nullptr ? monitorName : u"";
  HKEY key = 0;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                      nullptr) != ERROR_SUCCESS)
    return 0;
  return key;
}

bool SPH_LoadMonitor(const char* library, const char16_t* monitorName, SPH_Monitor* out) {
  *out = SPH_Monitor{};
  out->module = LoadLibraryA(library);
  if (out->module == nullptr) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return false;
  }
  auto entry = reinterpret_cast<PFN_InitializePrintMonitor2>(
      GetProcAddress(out->module, "InitializePrintMonitor2"));
  if (entry == nullptr) {
    FreeLibrary(out->module);
    // Cleared so that a later SPH_StopMonitor does not free the library a second time.
    out->module = nullptr;
    SetLastError(ERROR_PROC_NOT_FOUND);
    return false;
  }
  if (!Initialise(entry, monitorName, out)) {
    // The monitor's reason for refusing is kept across FreeLibrary, which may set an error of its
    // own.
    const DWORD err = GetLastError();
    FreeLibrary(out->module);
    out->module = nullptr;
    SetLastError(err);
    return false;
  }
  return true;
}

bool SPH_StartMonitor(PFN_InitializePrintMonitor2 entry, const char16_t* monitorName, SPH_Monitor* out) {
  *out = SPH_Monitor{};
  // For an entry already in the process: module stays null, so stopping the monitor unloads
  // nothing.
  return entry != nullptr && Initialise(entry, monitorName, out);
}

bool SPH_OpenServedPort(const SPH_Monitor& m, HANDLE lowerMonitor, MONITOR2* lower, const char16_t* portName,
                        const char16_t* printer, HANDLE* port) {
  // The monitor takes writable text, so it gets copies and not the caller's constants.
  std::u16string name(portName), printerName(printer);
  if (m.table == nullptr || m.table->pfnOpenPortEx == nullptr ||
      !m.table->pfnOpenPortEx(m.handle, lowerMonitor, name.data(), printerName.data(), port, lower))
    return false;
  Host& h = H();
  std::lock_guard<std::mutex> g(h.lock);
  // Listed only once the monitor has opened the port, so the finder cannot return a handle that
  // was never filled in.
  h.served.push_back({Lower(name), m.table, *port});
  STO_SetPortServerFinder(FindPortServer);
  return true;
}

bool SPH_CloseServedPort(const SPH_Monitor& m, HANDLE port) {
  {
    Host& h = H();
    std::lock_guard<std::mutex> g(h.lock);
    // Taken off the list before it is closed, so new lookups no longer find a port that is going
    // away. Table and handle are both compared, since two monitors may use the same handle value.
    h.served.erase(std::remove_if(h.served.begin(), h.served.end(),
                                  [&](const ServedPort& p) { return p.table == m.table && p.port == port; }),
                   h.served.end());
  }
  return m.table != nullptr && m.table->pfnClosePort != nullptr && m.table->pfnClosePort(port) != 0;
}

void SPH_StopMonitor(SPH_Monitor* m) {
  {
    Host& h = H();
    std::lock_guard<std::mutex> g(h.lock);
    // All ports of this monitor leave the list first, including those not closed one by one,
    // because their table is about to go.
    h.served.erase(std::remove_if(h.served.begin(), h.served.end(),
                                  [&](const ServedPort& p) { return p.table == m->table; }),
                   h.served.end());
  }
  // The order matters: the monitor may still use its registry root while shutting down, and its
  // code must stay loaded until that call has returned.
  if (m->table != nullptr && m->table->pfnShutdown != nullptr) m->table->pfnShutdown(m->handle);
  if (m->init.hckRegistryRoot != 0) RegCloseKey(m->init.hckRegistryRoot);
  if (m->module != nullptr) FreeLibrary(m->module);
  *m = SPH_Monitor{};
}

SPH_JobResult SPH_PrintJob(const SPH_Monitor& m, HANDLE port, const char16_t* printer, DWORD jobId,
                           const char16_t* document, const uint8_t* data, size_t size, size_t chunk,
                           uint64_t maxIdleWrites) {
  // An empty callback counts as already run, so the data goes through without a stop.
  return SPH_PrintJob(m, port, printer, jobId, document, data, size, chunk, maxIdleWrites, {});
}

SPH_JobResult SPH_PrintJob(const SPH_Monitor& m, HANDLE port, const char16_t* printer, DWORD jobId,
                           const char16_t* document, const uint8_t* data, size_t size, size_t chunk,
                           uint64_t maxIdleWrites, const std::function<void()>& halfway) {
  SPH_JobResult r;
  std::u16string printerName(printer), docName(document ? document : u"");
  DOC_INFO_1W doc{docName.data(), nullptr, const_cast<LPWSTR>(u"RAW")};
  // When the monitor refuses the document, nothing is written and the end call is not made.
  if (!m.table->pfnStartDocPort(port, printerName.data(), jobId, 1, reinterpret_cast<BYTE*>(&doc))) {
    r.error = GetLastError();
    return r;
  }
  r.started = true;
  r.written = true;
  size_t at = 0;
  bool halfDone = !halfway;
  // The second condition keeps the loop going for the callback even when there is no data left or
  // none at all: with size 0 it runs once and the loop ends.
  while (at < size || !halfDone) {
    // Checked between pieces, so it runs at the first boundary at or past the middle. With size 10
    // and chunk 4, fully accepted, offsets go 0, 4, 8 and the callback comes at 8, since 4 is
    // below 5.
    if (!halfDone && at >= size / 2) {
      halfway();
      halfDone = true;
      continue;
    }
    const DWORD piece = static_cast<DWORD>(std::min(chunk, size - at));
    uint64_t idle = 0;
    DWORD done = 0;
    for (;;) {
      // Reset before each try, so a monitor that leaves the count alone is seen as having taken
      // nothing.
      done = 0;
      if (!m.table->pfnWritePort(port, const_cast<BYTE*>(data + at), piece, &done)) {
        r.error = GetLastError();
        r.written = false;
        break;
      }
      if (done != 0) break;
      ++r.idleWrites;
      // Counts empty writes in a row for this piece, while r.idleWrites adds them up for the whole
      // job. With a limit of 2, the third one in a row ends the job with ERROR_TIMEOUT.
      if (++idle > maxIdleWrites) {
        r.error = ERROR_TIMEOUT;
        r.written = false;
        break;
      }
    }
    if (!r.written) break;
    r.accepted += done;
    // A short write moves on by what was taken and the rest is offered again. A count larger than
    // the piece moves on by the piece only: piece 4 and done 6 add 6 to accepted but 4 to the
    // offset, so no data is skipped.
    at += std::min<size_t>(done, piece);
  }
  // Called after a failed write too, so the port is not left inside a document.
  r.ended = m.table->pfnEndDocPort(port) != 0;
  // The first error is kept; the end call's error is used only when nothing failed before it.
  if (!r.ended && r.error == 0) r.error = GetLastError();
  return r;
}

#include <cstdlib>

namespace {
std::mutex g_driverDirLock;
std::string g_driverDir;
}  // namespace

std::string SPH_DriverDirectory() {
  std::lock_guard<std::mutex> hold(g_driverDirLock);
  // A directory set by SPH_SetDriverDirectory wins, then the environment variable, then the
  // built-in path. The variable is read at each call, so a change to it takes effect without a
  // restart.
  if (!g_driverDir.empty()) return g_driverDir;
  const char* env = std::getenv("VOR_DRIVER_DIR");
  return env != nullptr && *env != 0 ? env : "/usr/lib/vor/drivers";
}

void SPH_SetDriverDirectory(const std::string& directory) {
  std::lock_guard<std::mutex> hold(g_driverDirLock);
  // Setting an empty directory brings back the choice between the variable and the built-in path.
  g_driverDir = directory;
}
