// Jobs through the monitor and the TCP port monitor to the simulated
// printer, checked by the printer's own SHA-256 of what it received.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "langmon/tests/doubles/FreshStore.h"
#include "langmon/LM_Hooks.h"
#include "langmon/LM_Port.h"
#include "langmon/tests/doubles/MonitorFixture.h"
#include "langmon/tests/doubles/SimPrinterProcess.h"
#include "platform/lasterror/LastError.h"
#include "platform/portmon/PortMon.h"

namespace {

// Runs whole print jobs through the monitor and the TCP port monitor below it, with a separate
// simulated printer process for each test. SetUp starts the monitor and queues job 7 for printer
// P1; Open then joins a named port to the simulated printer, and Print feeds data through it as
// the spooler would. Tests that call KnownModel before opening get the monitored path, where the
// job is wrapped in PJL; the byte-for-byte test leaves the hooks alone. The seeds are fixed, so a
// failing job can be repeated with the same bytes.
std::string Bytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

void ModelKnown(const char16_t*, LmPort* port) { port->modelKnown = 1; }

// Holds the state the tests share: the hook table, port list, store and clock mode are global to
// the process, so they are set up and put back around each test.
class TcpJobs : public ::testing::Test {
 protected:
  void SetUp() override {
    saved = LmHooks();
    lmtest::UseFreshStore();
    SPH_Reset();
    PMN_RemovePorts();
    KRN_UseVirtualClock(true);
    ASSERT_TRUE(SPH_StartMonitor(InitializePrintMonitor2, u"TQLMON", &monitor));
    lowerTable = PMN_Initialize(&lowerHandle);
    STO_AddPrinter({u"P1", u"KOVAL QZ-T2260N", u"USB001", nullptr, nullptr, 0});
    SPH_AddJob(u"P1", 7, u"doc", u"user");
  }
  void TearDown() override {
    // Takes the list head again each time instead of following links, because closing a port is
    // expected to remove its entry. It also closes ports that a test left open, before the monitor
    // stops.
    for (LmPort* p = LmPortListHead(); p != nullptr; p = LmPortListHead()) monitor.table->pfnClosePort(p->handle);
    SPH_StopMonitor(&monitor);
    PMN_RemovePorts();
    LmHooks() = saved;
    KRN_UseVirtualClock(false);
  }
  // Uses EXPECT because the fatal ASSERT forms cannot be used in a function that returns a value.
  // The names are copied into local strings as the call takes writable text.
  HANDLE Open(const char16_t* name, const SimPrinterProcess& printer) {
    EXPECT_TRUE(PMN_AddPort(name, "127.0.0.1", printer.port()));
    HANDLE h = 0;
    std::u16string n(name), p(u"P1");
    EXPECT_TRUE(monitor.table->pfnOpenPortEx(monitor.handle, lowerHandle, n.data(), p.data(), &h, lowerTable));
    return h;
  }
  // Must come before Open in a test that wants monitoring. TearDown undoes it by restoring the
  // saved table.
  void KnownModel() {
    LmHooks().readDriverModel = ModelKnown;
    LmHooks().refreshStatus = RefreshByDeviceId;
  }
  // Printer P1 and job 7 must match what SetUp added.
  SPH_JobResult Print(HANDLE port, const std::string& data, size_t chunk = 4096) {
    return SPH_PrintJob(monitor, port, u"P1", 7, u"doc", reinterpret_cast<const uint8_t*>(data.data()), data.size(), chunk,
                        1000);
  }

  LmHookTable saved;
  SPH_Monitor monitor;
  MONITOR2* lowerTable = nullptr;
  HANDLE lowerHandle = 0;
};

TEST_F(TcpJobs, UnmonitoredJobsArriveByteForByte) {
  SimPrinterProcess printer;
  ASSERT_TRUE(printer.running());
  // 300009 bytes with the UEL, so writes of 7000 make 42 full chunks and a last one of 6009. The
  // UEL must arrive too, as nothing is stripped here.
  const std::string data = kUelText + Bytes(300000, 11);
  unsigned jobs = 0;
  for (const char16_t* name : {u"FILE:", u"COM3", u"USB001"}) {
    HANDLE port = Open(name, printer);
    const SPH_JobResult r = Print(port, data, 7000);
    EXPECT_TRUE(r.started && r.written && r.ended) << r.error;
    monitor.table->pfnClosePort(port);
    SimReport rep;
    // Reports are counted over the printer's life, so the three ports wait for reports 1, 2 and 3
    // in turn.
    ASSERT_TRUE(printer.WaitReport(++jobs, &rep));
    EXPECT_EQ(rep.bytes, data.size());
    EXPECT_EQ(rep.sha256, Sha256Hex(data));
  }
}

TEST_F(TcpJobs, MonitoredUsbJobThroughFaults) {
  KnownModel();
  SimPrinterProcess printer({"--rcvbuf", "8192", "--read-chunk", "1024"});
  ASSERT_TRUE(printer.running());
  HANDLE port = Open(u"USB001", printer);
  // Short, one-byte and refused writes with every error the port can give
  // short of a broken connection: the spooler's repeats deliver it all.
  PMN_SetFaults(u"USB001",
                {{PMN_Fault::Half, 0}, {PMN_Fault::OneByte, 0}, {PMN_Fault::Fail, ERROR_TIMEOUT},
                 {PMN_Fault::Fail, ERROR_CANCELLED}, {PMN_Fault::Fail, ERROR_GEN_FAILURE}, {PMN_Fault::Half, 0}},
                true);
  const std::string data = kUelText + "@PJL ENTER LANGUAGE=QRVM\r\n" + Bytes(200000, 12);
  const SPH_JobResult r = Print(port, data, 4096);
  ASSERT_TRUE(r.started && r.written && r.ended) << r.error;
  // Must be read before the port is closed, while the handle still leads to its record.
  const std::string id = LmPortFromHandle(port)->jobIdText;
  ASSERT_EQ(id.size(), 24u);
  // The monitor's header brings its own UEL, so the job's leading 9 bytes are dropped: of 200035
  // bytes, 200026 remain between header and trailer.
  const std::string expected = kUelText +
                               "@PJL USTATUS DEVICE=ON\r\n@PJL USTATUS JOB=ON\r\n@PJL USTATUS PAGE=ON\r\n"
                               "@PJL INFO STATUS\r\n@PJL JOB NAME=\"" + id + "\"\r\n" + data.substr(9) +
                               "@PJL EOJ NAME=\"" + id + "\"\r\n" + kUelText;
  monitor.table->pfnClosePort(port);
  SimReport rep;
  ASSERT_TRUE(printer.WaitReport(1, &rep));
  // One job, however many times the faults made the spooler repeat a write.
  EXPECT_EQ(rep.jobs, 1u);
  EXPECT_EQ(rep.bytes, expected.size());
  EXPECT_EQ(rep.sha256, Sha256Hex(expected));
}

TEST_F(TcpJobs, BrokenConnectionFailsTheWrite) {
  KnownModel();
  SimPrinterProcess printer;
  HANDLE port = Open(u"USB001", printer);
  // The first write passes, so the break comes in the middle of the job: started is true, but
  // written is false.
  PMN_SetFaults(u"USB001", {{PMN_Fault::Pass, 0}, {PMN_Fault::Fail, WSAECONNRESET}}, false);
  const std::string data = Bytes(50000, 13);
  const SPH_JobResult r = Print(port, data);
  EXPECT_TRUE(r.started);
  EXPECT_FALSE(r.written);
  EXPECT_EQ(r.error, WSAECONNRESET);
  // ERROR_PRINT_CANCELLED ends the job with its own code, unlike ERROR_CANCELLED in the test
  // above, which is only retried.
  PMN_SetFaults(u"USB001", {{PMN_Fault::Pass, 0}, {PMN_Fault::Fail, ERROR_PRINT_CANCELLED}}, false);
  const SPH_JobResult r2 = Print(port, data);
  EXPECT_FALSE(r2.written);
  EXPECT_EQ(r2.error, ERROR_PRINT_CANCELLED);
}

TEST_F(TcpJobs, ClosedPrinterIsAReset) {
  SimPrinterProcess printer({"--close-jobs"});
  HANDLE port = Open(u"FILE:", printer);
  // 4 MiB in 64 chunks: a small job could fit in the socket buffers and count as written before
  // the reset was seen.
  const SPH_JobResult r = Print(port, Bytes(4 << 20, 14), 65536);
  EXPECT_FALSE(r.written);
  EXPECT_EQ(r.error, WSAECONNRESET);
}

TEST_F(TcpJobs, SilentPrinterIsNotRecognised) {
  KnownModel();
  SimPrinterProcess printer({"--silent"});
  HANDLE port = Open(u"USB001", printer);
  LmPort* p = LmPortFromHandle(port);
  // The refresh is called directly, without a print job, so the session it talks over is opened
  // here and ended below.
  ASSERT_TRUE(LmOpenSession(p));
  EXPECT_EQ(RefreshByDeviceId(p), 0);
  EXPECT_TRUE(p->state & LM_NOT_RESPONDING);
  LmEndSession(p);
}

}  // namespace
