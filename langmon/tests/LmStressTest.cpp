// One 1 GiB monitored job to a printer that throttles its receive window
// (a small socket buffer, read in small pieces with pauses).  The printer's
// SHA-256 of what it received must equal that of header, stream without
// its leading UEL, and trailer.  Run once, in the optimised build.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <string>
#include <vector>

#include "langmon/tests/doubles/FreshStore.h"
#include "langmon/LM_Hooks.h"
#include "langmon/LM_Port.h"
#include "langmon/tests/doubles/MonitorFixture.h"
#include "langmon/tests/doubles/SimPrinterProcess.h"
#include "platform/lasterror/LastError.h"
#include "platform/portmon/PortMon.h"

namespace {

// Sends 1 GiB of generated data through the monitor's function table to a simulated printer on
// loopback, then compares the byte count and SHA-256 at the far end. The expected hash grows as
// each chunk is produced, so the whole job is never held in memory. The steps depend on each
// other: start the document, read its job ID for the expected header, write, end the document,
// close the port, and wait for the printer's report.
void ModelKnown(const char16_t*, LmPort* port) { port->modelKnown = 1; }

// The state must not be zero, because shifts and XORs of zero give zero and the stream would stay
// there. The fixed start value makes the job bytes the same on each run.
struct XorShift {
  uint64_t s = 0x9E3779B97F4A7C15ull;
  uint64_t Next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
  }
};

TEST(MonitorStress, OneGigabyteThroughAThrottledWindow) {
  // A copy of the hook table, put back at the end because the table is shared by the whole
  // process.
  const LmHookTable saved = LmHooks();
  LmHooks().readDriverModel = ModelKnown;
  LmHooks().refreshStatus = RefreshByDeviceId;
  lmtest::UseFreshStore();
  SPH_Reset();
  PMN_RemovePorts();
  STO_AddPrinter({u"P1", u"KOVAL QZ-T2260N", u"USB001", nullptr, nullptr, 0});
  SPH_AddJob(u"P1", 9, u"big", u"user");
  SimPrinterProcess printer({"--rcvbuf", "16384", "--read-chunk", "8192", "--pause-us", "20"});
  ASSERT_TRUE(printer.running());
  ASSERT_TRUE(PMN_AddPort(u"USB001", "127.0.0.1", printer.port()));
  SPH_Monitor monitor;
  ASSERT_TRUE(SPH_StartMonitor(InitializePrintMonitor2, u"TQLMON", &monitor));
  HANDLE lowerHandle = 0;
  MONITOR2* lower = PMN_Initialize(&lowerHandle);
  std::u16string usb = u"USB001", p1 = u"P1";
  HANDLE port = 0;
  ASSERT_TRUE(monitor.table->pfnOpenPortEx(monitor.handle, lowerHandle, usb.data(), p1.data(), &port, lower));
  DOC_INFO_1W doc{const_cast<LPWSTR>(u"big"), nullptr, nullptr};
  ASSERT_TRUE(monitor.table->pfnStartDocPort(port, p1.data(), 9, 1, reinterpret_cast<BYTE*>(&doc)));
  // Read once the document has started and copied, since both the header and the trailer expected
  // below carry this ID.
  const std::string id = LmPortFromHandle(port)->jobIdText;
  ASSERT_EQ(id.size(), 24u);

  constexpr uint64_t kTotal = 1ull << 30;
  constexpr size_t kChunk = 65536;
  const std::string head = kUelText + "@PJL ENTER LANGUAGE=QRVM\r\n";
  Sha256 expected;
  const std::string header = kUelText +
                             "@PJL USTATUS DEVICE=ON\r\n@PJL USTATUS JOB=ON\r\n@PJL USTATUS PAGE=ON\r\n"
                             "@PJL INFO STATUS\r\n@PJL JOB NAME=\"" + id + "\"\r\n";
  expected.Add(header.data(), header.size());
  XorShift rng;
  std::vector<uint8_t> buf(kChunk);
  uint64_t sent = 0, repeats = 0, shortWrites = 0;
  bool first = true;
  const auto start = std::chrono::steady_clock::now();
  while (sent < kTotal) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(kChunk, kTotal - sent));
    size_t fill = 0;
    if (first) {
      std::copy(head.begin(), head.end(), buf.begin());
      fill = head.size();
    }
    // Whole 8-byte steps except at the end: the first chunk starts at 35, after the UEL and the
    // 26-byte ENTER line, which leaves 65501 bytes, so its last copy takes 5.
    for (size_t i = fill; i < n; i += 8) {
      const uint64_t v = rng.Next();
      std::memcpy(&buf[i], &v, std::min<size_t>(8, n - i));
    }
    // Hashed once per chunk before the write loop, so repeated writes cannot count bytes twice.
    // The first chunk skips its 9-byte UEL, as the monitor's header already begins with one.
    expected.Add(buf.data() + (first ? 9 : 0), n - (first ? 9 : 0));
    first = false;
    size_t at = 0;
    uint64_t idle = 0;
    while (at < n) {
      DWORD written = 0;
      ASSERT_TRUE(monitor.table->pfnWritePort(port, buf.data() + at, static_cast<DWORD>(n - at), &written)) << GetLastError();
      // Success with nothing written means try the same bytes again. Only zero writes in a row
      // count towards the limit, as any progress resets it.
      if (written == 0) {
        ++repeats;
        ASSERT_LT(++idle, 100000u) << "the monitor stopped taking data";
        continue;
      }
      idle = 0;
      if (written < n - at) ++shortWrites;
      at += written;
    }
    sent += n;
  }
  ASSERT_TRUE(monitor.table->pfnEndDocPort(port));
  const std::string trailer = "@PJL EOJ NAME=\"" + id + "\"\r\n" + kUelText;
  expected.Add(trailer.data(), trailer.size());
  ASSERT_TRUE(monitor.table->pfnClosePort(port));
  SimReport rep;
  ASSERT_TRUE(printer.WaitReport(1, &rep, 120000));
  // The clock stops after the printer's report, so the rate includes the time the printer takes to
  // drain the data.
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::fprintf(stderr, "1 GiB monitored job: %.1f s, %.1f MB/s, %llu short writes, %llu repeated writes, printer got %llu bytes\n",
               seconds, static_cast<double>(kTotal) / seconds / 1e6, static_cast<unsigned long long>(shortWrites),
               static_cast<unsigned long long>(repeats), rep.bytes);
  RecordProperty("seconds", std::to_string(seconds));
  EXPECT_EQ(rep.bytes, header.size() + kTotal - 9 + trailer.size());
  EXPECT_EQ(rep.sha256, expected.Hex());
  SPH_StopMonitor(&monitor);
  PMN_RemovePorts();
  LmHooks() = saved;
}

}  // namespace
