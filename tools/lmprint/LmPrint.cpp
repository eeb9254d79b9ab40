// vor-lmprint: prints a file through the language monitor, the way the
// spooler would: it loads libvorlm.so, stacks it on the TCP port monitor
// whose port reaches a printer at a numeric loopback address (the
// simulated printer, vor-simprinter), and sends the file as one job.
// Halfway through the job and after it, it asks the monitor for the
// printer's and the job's status values the way the status manager and the
// driver's interface do, through the monitor's printer-data entry, and
// prints one value a line (--no-status leaves them out).  --pjl-status
// also asks the printer for its status and panel text after the job; that
// query goes down the port's connection after the job's bytes, so it is
// left out unless asked for.
//
//   vor-lmprint --tcp-port N [--address 127.0.0.1] [--port USB001]
//               [--printer NAME] [--driver NAME] [--monitor PATH]
//               [--no-status] [--pjl-status] FILE
//
// With --driver the spooler names the printer's driver, so that the monitor
// recognises a printer of that model (and then watches its status).
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/store/Printers.h"
#include "platform/store/Registry.h"
#include "platform/store/StoreAdmin.h"
#include "platform/lasterror/LastError.h"
#include "platform/portmon/PortMon.h"
#include "platform/spoolhost/SpoolHost.h"
#include "tools/ownfolder/OwnFolder.h"

namespace {

std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// The monitor beside the program: in the build tree, or in an installed one.
std::string DefaultMonitor() { return OF_FindBesideProgram({VOR_BUILT_MONITOR, VOR_INSTALLED_MONITOR}); }

int Usage() {
  std::fprintf(stderr,
               "usage: vor-lmprint --tcp-port N [--address 127.0.0.1] [--port USB001] [--printer NAME]\n"
               "                   [--driver NAME] [--monitor PATH] [--no-status] [--pjl-status] FILE\n"
               "  prints FILE as one job; halfway and after it shows the monitor's status values\n"
               "  (--no-status: only the summary line; --pjl-status: the printer's own status and\n"
               "  panel text too, asked after the job); --driver names the printer's driver\n");
  return 2;
}

// ---- the monitor's status values ----
// A command by value name answers FALSE; the last error says whether it
// ran (87, the reply is in the buffer) or wanted room (122, and a size
// query's answer).
constexpr DWORD kCommandRan = 87;
constexpr DWORD kCommandWantsRoom = 122;

struct StatusReply {
  bool ran = false;
  bool sized = false;  // a size query was answered
  std::vector<uint8_t> bytes;
  DWORD returned = 0;
};

StatusReply AskMonitor(const SPH_Monitor& m, HANDLE port, std::u16string name, DWORD size) {
  StatusReply r;
  r.bytes.assign(std::max<DWORD>(size, 4), 0);
  DWORD returned = 0;
  SetLastError(0);
  LPWSTR out = size != 0 ? reinterpret_cast<LPWSTR>(r.bytes.data()) : nullptr;
  const BOOL ok = m.table->pfnGetPrinterDataFromPort(port, 0, name.data(), nullptr, 0, out, size, &returned);
  const DWORD error = GetLastError();
  r.ran = !ok && error == kCommandRan;
  r.sized = !ok && error == kCommandWantsRoom && size == 0;
  r.returned = size == 0 ? returned : std::min(returned, size);
  return r;
}

int32_t Int32At(const std::vector<uint8_t>& b, size_t at) {
  int32_t v = 0;
  if (at + 4 <= b.size()) std::memcpy(&v, b.data() + at, 4);
  return v;
}

// The codes the polling commands answer with.
std::string CommandCode(int32_t code) {
  const char* meaning = nullptr;
  switch (code) {
    case 0: meaning = "done"; break;
    case 1: meaning = "the request did not reach the status manager"; break;
    case -1: meaning = "the printer does not answer"; break;
    case -19: meaning = "not possible now"; break;
    case -37: meaning = "another status word"; break;
    case -38: meaning = "the port is busy with a job"; break;
    case -80: meaning = "another generation"; break;
    case 330: meaning = "the monitor is awake"; break;
    default: break;
  }
  return std::to_string(code) + (meaning != nullptr ? std::string(" (") + meaning + ")" : "");
}

// The outcome of the service-tag and display-language queries.
std::string QueryStatus(int32_t status) {
  const char* meaning = "unknown";
  switch (status) {
    case 0: meaning = "answered"; break;
    case 1: meaning = "not available"; break;
    case 1906: meaning = "busy with queued jobs or no reply"; break;
    case 1167: meaning = "the printer does not answer"; break;
    default: break;
  }
  return std::to_string(status) + " (" + meaning + ")";
}

std::string Printable(const uint8_t* p, size_t n) {
  std::string out;
  for (size_t i = 0; i < n && p[i] != 0; ++i) {
    if (p[i] >= 0x20 && p[i] < 0x7F) {
      out += static_cast<char>(p[i]);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", p[i]);
      out += hex;
    }
  }
  return out;
}

void PrintValue(const char* name, const std::string& text) { std::printf("  %s: %s\n", name, text.c_str()); }

// A printer fact from the option cache: a number of `bytes` bytes, or -1
// when the printer does not answer.
void PrintOption(const SPH_Monitor& m, HANDLE port, const char* name, DWORD bytes) {
  const StatusReply r = AskMonitor(m, port, Wide(name), 4);
  if (!r.ran) {
    PrintValue(name, "no reply");
  } else if (r.returned == 0) {
    PrintValue(name, Int32At(r.bytes, 0) == -1 ? "-1 (the printer does not answer)" : "not known yet");
  } else if (bytes == 2) {
    uint16_t v = 0;
    std::memcpy(&v, r.bytes.data(), 2);
    PrintValue(name, std::to_string(v));
  } else {
    PrintValue(name, std::to_string(static_cast<uint32_t>(Int32At(r.bytes, 0))));
  }
}

void PrintSysName(const SPH_Monitor& m, HANDLE port) {
  const StatusReply r = AskMonitor(m, port, u"LM_SysName", 32);
  if (!r.ran) {
    PrintValue("LM_SysName", "no reply");
  } else if (r.returned == 0) {
    PrintValue("LM_SysName", Int32At(r.bytes, 0) == -1 ? "-1 (the printer does not answer)" : "not known yet");
  } else {
    PrintValue("LM_SysName", "\"" + Printable(r.bytes.data(), r.returned) + "\"");
  }
}

// The tray list: its size first, then a count and eight 32-bit fields a tray.
void PrintTrays(const SPH_Monitor& m, HANDLE port) {
  const StatusReply size = AskMonitor(m, port, u"LM_InputTray", 0);
  if (!size.sized || size.returned < 4 || size.returned > 4096) {
    PrintValue("LM_InputTray", size.ran ? "-1 (the printer does not answer)" : "no reply");
    return;
  }
  const StatusReply r = AskMonitor(m, port, u"LM_InputTray", size.returned);
  if (!r.ran || r.returned < 4) {
    PrintValue("LM_InputTray", "not known yet");
    return;
  }
  const int32_t count = Int32At(r.bytes, 0);
  std::string text = std::to_string(count) + (count == 1 ? " tray" : " trays");
  for (int32_t t = 0; t < count && 4 + 32 * static_cast<size_t>(t + 1) <= r.returned; ++t) {
    const size_t at = 4 + 32 * static_cast<size_t>(t);
    const int32_t kind = Int32At(r.bytes, at + 4);
    text += "; tray " + std::to_string(Int32At(r.bytes, at)) + ": " +
            (kind == 3 ? "250-sheet unit" : kind == 4 ? "500-sheet unit" : "unit kind " + std::to_string(kind)) +
            ", variant " + std::to_string(Int32At(r.bytes, at + 8)) + ", media type " +
            std::to_string(Int32At(r.bytes, at + 12)) + ", capacity " + std::to_string(Int32At(r.bytes, at + 16)) +
            ", size " + std::to_string(Int32At(r.bytes, at + 20)) + " x " + std::to_string(Int32At(r.bytes, at + 24)) +
            ", direction " + std::to_string(Int32At(r.bytes, at + 28));
  }
  PrintValue("LM_InputTray", text);
}

void PrintCode(const SPH_Monitor& m, HANDLE port, const char* label, const std::u16string& name) {
  const StatusReply r = AskMonitor(m, port, name, 4);
  PrintValue(label, r.ran ? CommandCode(Int32At(r.bytes, 0)) : "no reply");
}

void PrintQueryStatus(const SPH_Monitor& m, HANDLE port, const char* name) {
  const StatusReply r = AskMonitor(m, port, Wide(name), 4);
  PrintValue(name, r.ran ? QueryStatus(Int32At(r.bytes, 0)) : "no reply");
}

// "GetPJL:" carries the PJL text as 8-bit characters packed into the wide
// name after the command.
std::u16string PjlCommand(const std::string& pjl) {
  std::u16string name = u"GetPJL:";
  std::string packed = pjl;
  packed.push_back('\0');
  if (packed.size() % 2 != 0) packed.push_back('\0');
  for (size_t i = 0; i < packed.size(); i += 2) {
    char16_t unit = 0;
    std::memcpy(&unit, packed.data() + i, 2);
    name.push_back(unit);
  }
  return name;
}

// The printer's status answer, one field a line ("CODE", "DISPLAY" the
// text on its panel, "ONLINE").
void PrintPjlStatus(const SPH_Monitor& m, HANDLE port) {
  const StatusReply r = AskMonitor(m, port, PjlCommand("\x1B%-12345X@PJL INFO STATUS\r\n\x1B%-12345X"), 1024);
  if (!r.ran || r.returned == 0) {
    PrintValue("GetPJL:@PJL INFO STATUS", "no answer");
    return;
  }
  const std::string answer(reinterpret_cast<const char*>(r.bytes.data()), r.returned);
  size_t at = 0;
  bool any = false;
  while (at < answer.size()) {
    size_t end = answer.find_first_of("\r\n\f", at);
    if (end == std::string::npos) end = answer.size();
    const std::string line = answer.substr(at, end - at);
    at = end + 1;
    const size_t eq = line.find('=');
    if (eq == std::string::npos || line.compare(0, 4, "@PJL") == 0) continue;
    std::string value = line.substr(eq + 1);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    const std::string label = "printer " + line.substr(0, eq);
    PrintValue(label.c_str(), Printable(reinterpret_cast<const uint8_t*>(value.data()), value.size()));
    any = true;
  }
  if (!any) PrintValue("GetPJL:@PJL INFO STATUS", "\"" + Printable(r.bytes.data(), r.returned) + "\"");
}

const char* JobCommandName(DWORD command) {
  switch (command) {
    case JOB_CONTROL_PAUSE: return "pause";
    case JOB_CONTROL_RESUME: return "resume";
    case JOB_CONTROL_CANCEL: return "cancel";
    case JOB_CONTROL_RESTART: return "restart";
    case JOB_CONTROL_DELETE: return "delete";
    case JOB_CONTROL_SENT_TO_PRINTER: return "sent to printer";
    case JOB_CONTROL_LAST_PAGE_EJECTED: return "last page ejected";
    default: return "other";
  }
}

// What the monitor told the spooler about the job and the port.
void PrintSpoolerView(DWORD jobId, const std::u16string& portName) {
  std::string commands;
  for (const SPH_SetJobCall& c : SPH_SetJobLog())
    if (c.jobId == jobId) commands += (commands.empty() ? "" : ", ") + std::string(JobCommandName(c.command));
  PrintValue("job state", commands.empty() ? "no notices" : commands);
  std::string states;
  for (const SPH_SetPortCall& c : SPH_SetPortLog()) {
    if (c.port != portName) continue;
    states += (states.empty() ? "" : ", ") + std::to_string(c.status) +
              (c.severity == PORT_STATUS_TYPE_ERROR     ? " error"
               : c.severity == PORT_STATUS_TYPE_WARNING ? " warning"
                                                        : " info");
  }
  PrintValue("port status", states.empty() ? "unchanged" : states);
}

// The printer's own status answer is asked for only after the job: a PJL
// query written in the middle of the job would land among its bytes.  The two query
// statuses tell how the last service-tag and display-language queries went
// (asked by the driver's interface; 0 before any).
void PrintStatusValues(const SPH_Monitor& m, HANDLE port, const std::u16string& printer, bool jobOpen,
                       bool pjl) {
  std::printf("status %s:\n", jobOpen ? "during the job" : "after the job");
  PrintCode(m, port, "IsWakeup", u"IsWakeup");
  PrintCode(m, port, "Refresh", u"Refresh:" + printer);
  PrintSysName(m, port);
  PrintOption(m, port, "LM_MemorySizeInMByte", 4);
  PrintOption(m, port, "LM_MemorySizeInKByte", 4);
  for (const char* name : {"LM_HardDisk", "LM_RamDisk", "LM_DuplexModule", "LM_Finisher"})
    PrintOption(m, port, name, 2);
  PrintTrays(m, port);
  PrintQueryStatus(m, port, "LM_ServiceTagStatus");
  PrintQueryStatus(m, port, "LM_DisplayLangStatus");
  if (!jobOpen && pjl) PrintPjlStatus(m, port);
}

// The spooler's way with one job, with the status values asked halfway
// through.
SPH_JobResult SendJob(const SPH_Monitor& m, HANDLE port, const std::u16string& printer, DWORD jobId,
                      const std::u16string& document, const std::vector<uint8_t>& data, bool status) {
  constexpr size_t kChunk = 4096;
  constexpr uint64_t kMaxIdleWrites = 100000;
  std::function<void()> halfway;
  if (status) halfway = [&] { PrintStatusValues(m, port, printer, true, false); };
  return SPH_PrintJob(m, port, printer.c_str(), jobId, document.c_str(), data.data(), data.size(), kChunk,
                      kMaxIdleWrites, halfway);
}

}  // namespace

int main(int argc, char** argv) {
  std::string address = "127.0.0.1", portName = "USB001", printer = "KOVAL QZ-T2260N", monitorPath = DefaultMonitor();
  std::string file, driver;
  int tcpPort = 0;
  bool status = true, pjlStatus = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--tcp-port") tcpPort = std::atoi(value().c_str());
    else if (a == "--address") address = value();
    else if (a == "--port") portName = value();
    else if (a == "--printer") printer = value();
    else if (a == "--monitor") monitorPath = value();
    else if (a == "--driver") driver = value();
    else if (a == "--status") status = true;
    else if (a == "--no-status") status = false;
    else if (a == "--pjl-status") pjlStatus = true;
    else if (!a.empty() && a[0] != '-' && file.empty()) file = a;
    else return Usage();
  }
  if (tcpPort <= 0 || file.empty()) return Usage();
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "vor-lmprint: cannot read %s\n", file.c_str());
    return 1;
  }
  const std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

  // The printer exists for this run only: without VOR_STORE_DB the run keeps
  // it in a private store that goes away when the run ends.
  struct PrivateStore {
    std::string folder;
    ~PrivateStore() {
      std::error_code ignored;
      if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
    }
  } privateStore;
  if (std::getenv("VOR_STORE_DB") == nullptr) {
    char pattern[] = "/tmp/vor-lmprint-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
      std::perror("vor-lmprint: store folder");
      return 1;
    }
    privateStore.folder = pattern;
    ::setenv("VOR_STORE_DB", (privateStore.folder + "/store.db").c_str(), 1);
  }
  const std::u16string wPort = Wide(portName), wPrinter = Wide(printer);
  STO_AddPrinter({wPrinter.c_str(), u"KOVAL QZ-T2260N", wPort.c_str(), nullptr, nullptr, 0});
  if (!driver.empty() && !SPH_SetPrinterDriverKey(wPrinter.c_str(), Wide(driver).c_str())) {
    std::fprintf(stderr, "vor-lmprint: cannot name the driver %s\n", driver.c_str());
    return 1;
  }
  SPH_AddPort(wPort.c_str(), u"USBMON.DLL", u"Virtual printer port");
  constexpr DWORD kJobId = 1;
  SPH_AddJob(wPrinter.c_str(), kJobId, Wide(file).c_str(), u"user");
  if (!PMN_AddPort(wPort.c_str(), address.c_str(), tcpPort)) {
    std::fprintf(stderr, "vor-lmprint: %s is not a numeric address\n", address.c_str());
    return 1;
  }
  SPH_Monitor monitor;
  if (!SPH_LoadMonitor(monitorPath.c_str(), u"TQLMON", &monitor)) {
    std::fprintf(stderr, "vor-lmprint: cannot load the language monitor %s (error %u)\n", monitorPath.c_str(), GetLastError());
    return 1;
  }
  HANDLE lowerHandle = 0;
  MONITOR2* lower = PMN_Initialize(&lowerHandle);
  HANDLE port = 0;
  std::u16string portArg = wPort, printerArg = wPrinter;
  if (!monitor.table->pfnOpenPortEx(monitor.handle, lowerHandle, portArg.data(), printerArg.data(), &port, lower)) {
    std::fprintf(stderr, "vor-lmprint: cannot open port %s (error %u)\n", portName.c_str(), GetLastError());
    SPH_StopMonitor(&monitor);
    return 1;
  }
  const SPH_JobResult r = SendJob(monitor, port, wPrinter, kJobId, Wide(file), data, status);
  if (status) PrintStatusValues(monitor, port, wPrinter, false, pjlStatus);
  monitor.table->pfnClosePort(port);
  // A recognised printer's job ends when the printer reports it, which the
  // monitor hands on as it lets the port go.
  if (status) PrintSpoolerView(kJobId, wPort);
  size_t ejected = 0;
  for (const SPH_SetJobCall& c : SPH_SetJobLog())
    if (c.jobId == kJobId && c.command == JOB_CONTROL_LAST_PAGE_EJECTED) ++ejected;
  SPH_StopMonitor(&monitor);
  std::printf("sent %zu bytes of %s: %llu taken, %llu repeats, %zu eject notices%s\n", data.size(), file.c_str(),
              static_cast<unsigned long long>(r.accepted), static_cast<unsigned long long>(r.idleWrites), ejected,
              r.started && r.written && r.ended ? "" : ", FAILED");
  if (!(r.started && r.written && r.ended)) {
    std::fprintf(stderr, "vor-lmprint: the job failed (error %u)\n", r.error);
    return 1;
  }
  return 0;
}
