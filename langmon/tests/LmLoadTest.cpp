// The monitor as the spooler meets it: libvorlm.so loaded by name into a
// host, its one export, and a job through it to the simulated printer.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "langmon/tests/doubles/FreshStore.h"
#include "langmon/tests/doubles/SimPrinterProcess.h"
#include "platform/store/Printers.h"
#include "platform/store/Registry.h"
#include "platform/store/StoreAdmin.h"
#include "platform/lasterror/LastError.h"
#include "platform/portmon/PortMon.h"
#include "platform/spoolhost/SpoolHost.h"

namespace {

// Loads the monitor library by name into a simulated spooler host, prints one job through the
// loaded function table, and then sends a file through the command-line tool. In both tests a
// separate printer process reports the SHA-256 of what it received, and that is compared with the
// hash of the bytes sent. The library and the tool are looked up under VOR_BUILD_DIR, or under the
// current directory when it is unset. In the first test the store, the host and the ports are set
// up before the load, and the port is closed before the monitor is stopped.
std::string Library() {
  const char* build = std::getenv("VOR_BUILD_DIR");
  return std::string(build != nullptr ? build : ".") + "/libvorlm.so";
}

TEST(MonitorLibrary, LoadsOpensAndPrints) {
  lmtest::UseFreshStore();
  SPH_Reset();
  PMN_RemovePorts();
  STO_AddPrinter({u"P1", u"KOVAL QZ-T2260N", u"USB001", nullptr, nullptr, 0});
  SPH_AddJob(u"P1", 3, u"doc", u"user");
  SPH_Monitor monitor;
  ASSERT_TRUE(SPH_LoadMonitor(Library().c_str(), u"TQLMON", &monitor)) << GetLastError();
  ASSERT_NE(monitor.module, nullptr);
  EXPECT_EQ(monitor.table->cbSize, sizeof(MONITOR2));
  // A language monitor sits on top of a port monitor, so it is opened through OpenPortEx, which
  // takes the lower monitor's table. The entries for listing, adding and configuring ports belong
  // to the lower monitor and stay null here.
  for (auto entry : {monitor.table->pfnEnumPorts == nullptr, monitor.table->pfnOpenPort == nullptr,
                     monitor.table->pfnAddPort == nullptr, monitor.table->pfnXcvOpenPort == nullptr})
    EXPECT_TRUE(entry);
  EXPECT_EQ(GetProcAddress(monitor.module, "LmWritePort"), nullptr) << "only the initialiser is the interface";

  SimPrinterProcess printer;
  ASSERT_TRUE(printer.running());
  // The name makes this a USB port to the monitor, while the bytes travel over loopback TCP to the
  // printer process. That process must be running first, because its port number is used here.
  ASSERT_TRUE(PMN_AddPort(u"USB001", "127.0.0.1", printer.port()));
  HANDLE lowerHandle = 0;
  MONITOR2* lower = PMN_Initialize(&lowerHandle);
  // The entry takes writable name pointers, hence strings and not literals. The third name differs
  // from the second only in case, so the busy error below shows that an open port is found
  // whatever the case.
  std::u16string bad = u"NExx:", usb = u"USB001", again = u"usb001", p1 = u"P1";
  HANDLE port = 0;
  EXPECT_FALSE(monitor.table->pfnOpenPortEx(monitor.handle, lowerHandle, bad.data(), p1.data(), &port, lower));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PRINT_MONITOR) << "the monitor's last error reaches the host";
  ASSERT_TRUE(monitor.table->pfnOpenPortEx(monitor.handle, lowerHandle, usb.data(), p1.data(), &port, lower));
  HANDLE second = 0;
  EXPECT_FALSE(monitor.table->pfnOpenPortEx(monitor.handle, lowerHandle, again.data(), p1.data(), &second, lower));
  EXPECT_EQ(GetLastError(), ERROR_BUSY);

  // The fixed seed repeats the same bytes on each run, so a hash mismatch can be reproduced.
  std::mt19937 rng(21);
  std::string data = "\x1B%-12345X@PJL ENTER LANGUAGE=QRVM\r\n";
  for (int i = 0; i < 100000; ++i) data += static_cast<char>(rng());
  const SPH_JobResult r = SPH_PrintJob(monitor, port, u"P1", 3, u"doc", reinterpret_cast<const uint8_t*>(data.data()),
                                       data.size(), 4096, 100);
  EXPECT_TRUE(r.started && r.written && r.ended) << r.error;
  EXPECT_TRUE(monitor.table->pfnClosePort(port));
  SimReport rep;
  ASSERT_TRUE(printer.WaitReport(1, &rep));
  EXPECT_EQ(rep.sha256, Sha256Hex(data)) << "an unrecognised printer gets the job byte for byte";
  size_t ejects = 0;
  // Exactly one ejected notice is wanted for job 3: zero means the call never reached the host,
  // and two would report the job's end twice.
  for (const SPH_SetJobCall& c : SPH_SetJobLog())
    if (c.jobId == 3 && c.command == JOB_CONTROL_LAST_PAGE_EJECTED) ++ejects;
  EXPECT_EQ(ejects, 1u) << "the monitor's SetJobW reached the host's queue";
  SPH_StopMonitor(&monitor);
}

}  // namespace

namespace {

TEST(MonitorLibrary, PrintToolSendsAFile) {
  SimPrinterProcess printer;
  ASSERT_TRUE(printer.running());
  std::mt19937 rng(22);
  std::string data(300000, '\0');
  for (char& c : data) c = static_cast<char>(rng());
  const std::string file = printer.dir() + "/job.prn";
  {
    // The file is closed before the tool starts, since buffered bytes would not yet be visible to
    // another process.
    FILE* f = std::fopen(file.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
  }
  const char* build = std::getenv("VOR_BUILD_DIR");
  const std::string tool = std::string(build != nullptr ? build : ".") + "/tools/lmprint/vor-lmprint";
  const std::string command = tool + " --tcp-port " + std::to_string(printer.port()) + " --monitor " + Library() + " " +
                              file + " > " + printer.dir() + "/out.txt";
  ASSERT_EQ(std::system(command.c_str()), 0);
  SimReport rep;
  ASSERT_TRUE(printer.WaitReport(1, &rep));
  // The length is compared as well as the hash, which tells a cut job from an altered one.
  EXPECT_EQ(rep.bytes, data.size());
  EXPECT_EQ(rep.sha256, Sha256Hex(data));
}

}  // namespace
