// vor-lmprint: prints a file through the language monitor, the way the
// spooler would: it loads libvorlm.so, stacks it on the TCP port monitor
// whose port reaches a printer at a numeric loopback address (the
// simulated printer, vor-simprinter), and sends the file as one job.
//
//   vor-lmprint --tcp-port N [--address 127.0.0.1] [--port USB001]
//               [--printer NAME] [--monitor PATH] FILE
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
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

namespace {

std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

std::string DefaultMonitor() {
  char self[4096] = {};
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "libvorlm.so";
  std::string dir(self, static_cast<size_t>(n));
  dir = dir.substr(0, dir.rfind('/'));
  return dir + "/../../libvorlm.so";  // build/<config>/tools/lmprint -> build/<config>
}

int Usage() {
  std::fprintf(stderr,
               "usage: vor-lmprint --tcp-port N [--address 127.0.0.1] [--port USB001] [--printer NAME]\n"
               "                   [--monitor PATH] FILE\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string address = "127.0.0.1", portName = "USB001", printer = "KOVAL QZ-T2260N", monitorPath = DefaultMonitor(), file;
  int tcpPort = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--tcp-port") tcpPort = std::atoi(value().c_str());
    else if (a == "--address") address = value();
    else if (a == "--port") portName = value();
    else if (a == "--printer") printer = value();
    else if (a == "--monitor") monitorPath = value();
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
  const SPH_JobResult r = SPH_PrintJob(monitor, port, wPrinter.c_str(), kJobId, Wide(file).c_str(), data.data(),
                                       data.size(), 4096, 100000);
  monitor.table->pfnClosePort(port);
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
