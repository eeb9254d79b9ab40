// Whole jobs through the monitor's entry points, as the spooler host sends
// them, over the in-memory port monitor and on the virtual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <random>
#include <string>

#include "langmon/LM_Binding.h"
#include "langmon/LM_Hooks.h"
#include "langmon/LM_Util.h"
#include "langmon/LM_Write.h"
#include "langmon/tests/doubles/MonitorFixture.h"
#include "platform/lasterror/LastError.h"

namespace {

// Sends jobs through the monitor's table, and calls its read and write functions directly, over a
// port double that records what was printed and plays queued answers. A test opens a port, starts
// a document, writes and ends it, then compares the recorded bytes with the header, stream and
// trailer it expects. Answers queued in the double must be pushed just before the call they are
// meant for, since any earlier write would use them up. Times are exact because sleeping moves the
// virtual clock. Replacement hooks stand in for binding, status refresh, reply parsing and the
// port thread. Random data has fixed seeds, so runs repeat.
std::string Bytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

// The stream opens with the 9-byte UEL, which a monitored port does not pass on from the job;
// hence the substr(9) in the expected output of the tests.
std::string StreamOfOwnLanguage(size_t payload) {
  return kUelText + "@PJL JOB MODE=PRINTER\r\n@PJL ENTER LANGUAGE=QRVM\r\n" + Bytes(payload, 3);
}

// Searches the whole log, including earlier jobs with the same number, so a test that prints more
// than once compares with the count taken before.
size_t Ejects(DWORD jobId) {
  size_t n = 0;
  for (const SPH_SetJobCall& c : SPH_SetJobLog())
    if (c.jobId == jobId && c.command == JOB_CONTROL_LAST_PAGE_EJECTED && c.level == 0) ++n;
  return n;
}

using MonitorJobs = MonitorTest;

// KnownModel() is not called here, so USB001 too gets neither header nor trailer and keeps the
// stream's own UEL.
TEST_F(MonitorJobs, UnmonitoredPortsPassEveryByte) {
  const std::string data = kUelText + Bytes(20000, 1);
  for (const char16_t* name : {u"FILE:", u"COM1", u"USB001", u"LPT1:", u"\\\\server\\queue"}) {
    lower.printed.clear();
    HANDLE port = Open(name);
    ASSERT_NE(port, 0u);
    const size_t before = Ejects(7);
    const SPH_JobResult r = Print(port, data, 3000);
    EXPECT_TRUE(r.started && r.written && r.ended);
    EXPECT_EQ(r.idleWrites, 0u);
    EXPECT_TRUE(lower.printed == data) << "bytes differ on one port kind";
    EXPECT_EQ(Ejects(7), before + 1) << "the spooler is told the last page was ejected";
    EXPECT_TRUE(monitor.table->pfnClosePort(port));
  }
}

TEST_F(MonitorJobs, PortNamesRefusedAndBusy) {
  DWORD error = 0;
  EXPECT_EQ(Open(u"NExx:", &error), 0u);
  EXPECT_EQ(error, ERROR_INVALID_PRINT_MONITOR);
  HANDLE usb = Open(u"USB001");
  ASSERT_NE(usb, 0u);
  // Port names are compared without regard to case, so this is the port that is already open.
  EXPECT_EQ(Open(u"usb001", &error), 0u);
  EXPECT_EQ(error, ERROR_BUSY);
  EXPECT_NE(Open(u"NEXX:"), 0u) << "only the exact name is refused";
  DWORD written = 7;
  EXPECT_FALSE(monitor.table->pfnWritePort(0, nullptr, 0, &written));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_TRUE(monitor.table->pfnClosePort(usb));
  EXPECT_TRUE(monitor.table->pfnClosePort(usb)) << "an unknown handle closes without work";
  EXPECT_NE(Open(u"usb001"), 0u);
  // The 4-byte size field is padded to pointer size, so the structure has the size of 19 pointers.
  EXPECT_EQ(sizeof(MONITOR2), 19 * sizeof(void*)) << "size word and 18 entries";
  EXPECT_EQ(monitor.table->cbSize, sizeof(MONITOR2));
  // A language monitor is opened through OpenPortEx, which also hands it the port monitor below,
  // so this entry stays empty.
  EXPECT_EQ(monitor.table->pfnOpenPort, nullptr);
  EXPECT_NE(monitor.table->pfnGetPrinterDataFromPort, nullptr);
}

TEST_F(MonitorJobs, StartDocBusyAndIgnoredDocuments) {
  HANDLE port = Open(u"FILE:");
  std::u16string printer = u"P1";
  DOC_INFO_1W doc{const_cast<LPWSTR>(u"d"), nullptr, nullptr};
  ASSERT_TRUE(monitor.table->pfnStartDocPort(port, printer.data(), 7, 1, reinterpret_cast<BYTE*>(&doc)));
  // The first document is still open, and a second job may not take the port from it.
  EXPECT_FALSE(monitor.table->pfnStartDocPort(port, printer.data(), 8, 1, reinterpret_cast<BYTE*>(&doc)));
  EXPECT_EQ(GetLastError(), ERROR_BUSY);
  EXPECT_TRUE(monitor.table->pfnEndDocPort(port));
  // A level 2 document without names is accepted so that the spooler goes on, but nothing of it
  // reaches the port below: the count of started documents stays the same.
  DOC_INFO_2W nameless{};
  const int starts = lower.startDocs;
  EXPECT_TRUE(monitor.table->pfnStartDocPort(port, printer.data(), 9, 2, reinterpret_cast<BYTE*>(&nameless)));
  EXPECT_TRUE(monitor.table->pfnEndDocPort(port));
  EXPECT_EQ(lower.startDocs, starts);
  EXPECT_TRUE(lower.printed.empty());
  lower.failStartDoc = true;
  EXPECT_FALSE(monitor.table->pfnStartDocPort(port, printer.data(), 7, 1, reinterpret_cast<BYTE*>(&doc)));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << "the lower error stands on a port that is not USB";
}

// Reads the monitor's own identifier out of a USB header.
std::string HeaderId(const std::string& printed) {
  const std::string key = "@PJL JOB NAME=\"";
  const size_t at = printed.find(key);
  if (at == std::string::npos) return "";
  // Takes 24 characters without looking for the closing quote. A shorter identifier would carry
  // the quote along, and the comparison of the whole header would then fail.
  return printed.substr(at + key.size(), 24);
}

// Compares the complete output byte by byte, so an extra, missing or misplaced byte at either seam
// between header, stream and trailer shows.
TEST_F(MonitorJobs, MonitoredUsbJobIsHeaderStreamAndTrailer) {
  KnownModel();
  KRN_SetComputerName("PC");
  HANDLE port = Open(u"USB001");
  const std::string data = StreamOfOwnLanguage(50000);
  const SPH_JobResult r = Print(port, data, 4096);
  ASSERT_TRUE(r.started && r.written && r.ended) << r.error;
  const std::string id = HeaderId(lower.printed);
  ASSERT_EQ(id.size(), 24u);
  // PC is 50 43 in hexadecimal, filled up with zeros to five bytes; together with the leading 03
  // that makes the 12 digits.
  EXPECT_EQ(id.substr(0, 12), "035043000000");
  const std::string header = kUelText +
                             "@PJL USTATUS DEVICE=ON\r\n@PJL USTATUS JOB=ON\r\n@PJL USTATUS PAGE=ON\r\n"
                             "@PJL INFO STATUS\r\n@PJL JOB NAME=\"" + id + "\"\r\n";
  const std::string trailer = "@PJL EOJ NAME=\"" + id + "\"\r\n" + kUelText;
  // 15 characters up to the opening quote, 24 of identifier, 3 for the closing quote and line end,
  // and 9 of UEL.
  EXPECT_EQ(trailer.size(), 51u);
  // The header already starts with a UEL, so the stream follows without its own.
  EXPECT_TRUE(lower.printed == header + data.substr(9) + trailer)
      << "printed " << lower.printed.size() << " bytes, expected " << (header.size() + data.size() - 9 + trailer.size());
  EXPECT_EQ(Ejects(7), 1u);
  KRN_SetComputerName(nullptr);
}

TEST_F(MonitorJobs, StreamIdentifierReplacesTheMonitorsOwn) {
  KnownModel();
  HANDLE port = Open(u"USB001");
  const std::string data = kUelText + "@PJL SET JOBATTR=\"@JCID=abc\"\r\n@PJL ENTER LANGUAGE=QRVM\r\n" + Bytes(100, 4);
  ASSERT_TRUE(Print(port, data).ended);
  EXPECT_NE(lower.printed.find("@PJL JOB NAME=\"abc\"\r\n"), std::string::npos);
  // The line with abc is 21 characters and the UEL 9, so the last 30 are the whole trailer.
  EXPECT_EQ(lower.printed.substr(lower.printed.size() - 30), "@PJL EOJ NAME=\"abc\"\r\n" + kUelText);
}

// What the bindingLive hook answers; a test sets it to choose whether the port counts as having a
// live binding.
int g_bindingLive = 0;
// A binding with no manager and no printer: the job goes through its
// paths without a status manager to deliver to.
LmManagerBinding g_fakeBinding{};
// Points the port at a static object, which stays valid however long a port refers to it.
int BindAlways(LmPort* port, const char16_t*) {
  port->currentBinding = &g_fakeBinding;
  return 1;
}
int BindingLive(LmPort*) { return g_bindingLive; }

// Walks through the start of a TCP/IP job: silence, the first answer with its pause, the header,
// and then the data. Each write returns success, and the count alone tells the spooler how much to
// offer again.
TEST_F(MonitorJobs, SilentTcpPrinterWaitsThenPausesOnce) {
  KnownModel();
  LmHooks().bindPrinter = BindAlways;
  LmHooks().bindingLive = BindingLive;
  g_bindingLive = 1;
  SPH_AddPort(u"IP_127.0.0.1", u"TCPMON.DLL", u"Standard TCP/IP Port");
  HANDLE port = Open(u"IP_127.0.0.1");
  ASSERT_EQ(Port(port)->kind, 0x105u);
  lower.deviceId.clear();  // silent
  std::u16string printer = u"P1";
  DOC_INFO_1W doc{const_cast<LPWSTR>(u"d"), nullptr, nullptr};
  ASSERT_TRUE(monitor.table->pfnStartDocPort(port, printer.data(), 7, 1, reinterpret_cast<BYTE*>(&doc)));
  std::string data = StreamOfOwnLanguage(1000);
  DWORD written = 99;
  // Success with 0 bytes written makes the spooler send the same buffer again, so the job waits
  // without failing.
  for (int i = 0; i < 5; ++i) {
    EXPECT_TRUE(monitor.table->pfnWritePort(port, reinterpret_cast<BYTE*>(&data[0]), 4096 > data.size() ? static_cast<DWORD>(data.size()) : 4096, &written));
    EXPECT_EQ(written, 0u);
  }
  EXPECT_TRUE(lower.printed.empty());
  lower.deviceId = kKnownDeviceId;
  const DWORD t0 = GetTickCount();
  EXPECT_TRUE(monitor.table->pfnWritePort(port, reinterpret_cast<BYTE*>(&data[0]), static_cast<DWORD>(data.size()), &written));
  // The write that pauses moves nothing either; the header goes out with the next one.
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(GetTickCount() - t0, 2000u) << "the first answer costs one 2000 ms pause";
  EXPECT_TRUE(monitor.table->pfnWritePort(port, reinterpret_cast<BYTE*>(&data[0]), static_cast<DWORD>(data.size()), &written));
  EXPECT_EQ(written, 9u) << "the stream's own UEL is not sent";
  // Nine bytes were reported, so the caller goes on at offset 9, just as the spooler would.
  ASSERT_TRUE(monitor.table->pfnWritePort(port, reinterpret_cast<BYTE*>(&data[9]), static_cast<DWORD>(data.size() - 9), &written));
  EXPECT_EQ(written, data.size() - 9);
  EXPECT_TRUE(monitor.table->pfnEndDocPort(port));
  const std::string prefix = kUelText + "@PJL SET JOBATTR=\"@JCID=";
  ASSERT_EQ(lower.printed.compare(0, prefix.size(), prefix), 0);
  const size_t close = lower.printed.find("\"\r\n");
  // The identifier between the quotes may have at most 32 characters.
  EXPECT_LE(close - prefix.size(), 32u);
  EXPECT_TRUE(lower.printed.substr(close + 3) == data.substr(9)) << "TCP/IP ports get no trailer";
}

// A USB printer that gives no device ID keeps the write busy for 14 s of virtual time. The call
// then succeeds with 0 written, so no data is lost and no header has gone out.
TEST_F(MonitorJobs, SilentUsbPrinterReportsNothingWritten) {
  KnownModel();
  HANDLE port = Open(u"USB001");
  lower.deviceId.clear();
  std::u16string printer = u"P1";
  DOC_INFO_1W doc{const_cast<LPWSTR>(u"d"), nullptr, nullptr};
  ASSERT_TRUE(monitor.table->pfnStartDocPort(port, printer.data(), 7, 1, reinterpret_cast<BYTE*>(&doc)));
  std::string data = StreamOfOwnLanguage(10);
  DWORD written = 1;
  const DWORD t0 = GetTickCount();
  EXPECT_TRUE(monitor.table->pfnWritePort(port, reinterpret_cast<BYTE*>(&data[0]), static_cast<DWORD>(data.size()), &written));
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(GetTickCount() - t0, 14000u);
  EXPECT_TRUE(lower.printed.empty());
  EXPECT_TRUE(monitor.table->pfnEndDocPort(port));
}

// Checks that pending output keeps its order. One byte of 1000 is taken, 999 stay pending, and a
// trailer queued while the printer refuses everything must come out behind them.
TEST_F(MonitorJobs, OneByteTakenLeavesTheRestPending) {
  HANDLE h = Open(u"USB001");
  LmPort* port = Port(h);
  const std::string data = Bytes(1000, 5);
  // The next lower write takes one byte and reports success.
  lower.answers.push_back({1, TRUE_, 0});
  DWORD written = 0;
  EXPECT_TRUE(LmWriteToPrinter(port, reinterpret_cast<const uint8_t*>(data.data()), 1000, &written, FALSE_, FALSE_));
  EXPECT_EQ(written, 1u);
  EXPECT_EQ(port->pendingLength, 999u);
  EXPECT_NE(port->oneByteTick, 0xFFFFFFFFu);
  // The printer refuses everything: a trailer queued now goes behind.
  lower.refuseAll = true;
  const std::string trailer = "@PJL EOJ\r\n";
  const DWORD t0 = GetTickCount();
  // Queueing on failure is on for this write, so its 10 bytes join the 999 and 1009 are pending.
  EXPECT_FALSE(LmWriteToPrinter(port, reinterpret_cast<const uint8_t*>(trailer.data()), static_cast<DWORD>(trailer.size()),
                                &written, TRUE_, FALSE_));
  // The wait lies between attempts, so 50 attempts have 49 waits of 1000 ms.
  EXPECT_EQ(GetTickCount() - t0, 49000u) << "50 attempts a second apart";
  EXPECT_EQ(port->pendingLength, 999u + trailer.size());
  lower.refuseAll = false;
  // With no data of its own, the call only sends what is pending.
  EXPECT_TRUE(LmWriteToPrinter(port, nullptr, 0, nullptr, FALSE_, FALSE_));
  EXPECT_EQ(port->pendingLength, 0u);
  EXPECT_TRUE(lower.printed == data + trailer);
}

TEST_F(MonitorJobs, FailedUsbWriteDoesNotRepeatMovedBytes) {
  HANDLE h = Open(u"USB001");
  LmPort* port = Port(h);
  const std::string data = Bytes(300, 6);
  // A failed write that still moved 100 bytes. Only the other 200 may be queued; queueing all 300
  // would print the first 100 twice.
  lower.answers.push_back({100, FALSE_, ERROR_TIMEOUT});
  DWORD written = 0;
  EXPECT_FALSE(LmWriteToPrinter(port, reinterpret_cast<const uint8_t*>(data.data()), 300, &written, TRUE_, FALSE_));
  EXPECT_EQ(written, 100u);
  EXPECT_EQ(port->pendingLength, 200u);
  EXPECT_TRUE(LmWriteToPrinter(port, nullptr, 0, nullptr, FALSE_, FALSE_));
  EXPECT_TRUE(lower.printed == data);
}

// The first write leaves 10 bytes below the cap, so 11 more would pass it by one. They are refused
// as a whole, not cut to fit, and the pending length stays as it was.
TEST_F(MonitorJobs, PendingOutputIsCapped) {
  HANDLE h = Open(u"USB001");
  LmPort* port = Port(h);
  lower.refuseAll = true;
  const std::string big(kLmPendingCap - 10, 'x');
  EXPECT_FALSE(LmWriteToPrinter(port, reinterpret_cast<const uint8_t*>(big.data()), static_cast<DWORD>(big.size()), nullptr, TRUE_, FALSE_));
  EXPECT_EQ(port->pendingLength, big.size());
  const std::string more(11, 'y');
  EXPECT_FALSE(LmWriteToPrinter(port, reinterpret_cast<const uint8_t*>(more.data()), 11, nullptr, TRUE_, FALSE_));
  EXPECT_EQ(port->pendingLength, big.size()) << "beyond the cap nothing is queued";
  EXPECT_EQ(GetLastError(), ERROR_OUTOFMEMORY);
}

TEST_F(MonitorJobs, LastBytesAreTheLast80Moved) {
  HANDLE h = Open(u"USB001");
  LmPort* port = Port(h);
  const std::string data = Bytes(10000, 7);
  DWORD written = 0;
  ASSERT_TRUE(LmWritePlain(port, reinterpret_cast<const uint8_t*>(data.data()), 10000, &written));
  EXPECT_EQ(std::string(port->lastBytes, port->lastBytesLength), data.substr(10000 - 80));
  // Only 5000 of the 10000 bytes are taken, so the window must end at byte 4999 and start at 4920,
  // not follow the size that was asked for.
  lower.answers.push_back({5000, TRUE_, 0});
  ASSERT_TRUE(LmWritePlain(port, reinterpret_cast<const uint8_t*>(data.data()), 10000, &written));
  EXPECT_EQ(written, 5000u);
  EXPECT_EQ(std::string(port->lastBytes, port->lastBytesLength), data.substr(4920, 80));
  ASSERT_TRUE(LmWritePlain(port, reinterpret_cast<const uint8_t*>("abc"), 3, &written));
  // Three new bytes push out the three oldest: 77 remain, from 4923 on, followed by abc.
  EXPECT_EQ(std::string(port->lastBytes, port->lastBytesLength), data.substr(4923, 77) + "abc");
  lower.answers.push_back({0, FALSE_, WSAECONNRESET});
  EXPECT_FALSE(LmWritePlain(port, reinterpret_cast<const uint8_t*>("z"), 1, &written));
  EXPECT_EQ(port->lastWriteError, WSAECONNRESET);
}

// For a PostScript job the end-of-job control itself makes the monitor write the trailer. The
// control then returns FALSE and is absent from the list of controls the port below received.
TEST_F(MonitorJobs, PostScriptTrailerGoesWithTheEndOfJobControl) {
  KnownModel();
  HANDLE port = Open(u"USB001");
  LmPort* p = Port(port);
  std::u16string printer = u"P1";
  DOC_INFO_1W doc{const_cast<LPWSTR>(u"d"), nullptr, nullptr};
  ASSERT_TRUE(monitor.table->pfnStartDocPort(port, printer.data(), 7, 1, reinterpret_cast<BYTE*>(&doc)));
  std::string data = "%!PS-Adobe-3.0\n%%EOF\n";
  DWORD written = 0;
  ASSERT_TRUE(monitor.table->pfnWritePort(port, reinterpret_cast<BYTE*>(&data[0]), static_cast<DWORD>(data.size()), &written));
  EXPECT_TRUE(p->postScriptJob);
  // Header and document are out by now, so what comes after this point is the trailer alone.
  const size_t before = lower.printed.size();
  EXPECT_FALSE(LmLowerGetPrinterData(p, LM_CTL_END_OF_JOB, nullptr, nullptr, 0, nullptr, 0, nullptr))
      << "the control is not passed on";
  const std::string id = p->jobIdText;
  EXPECT_EQ(lower.printed.substr(before), kUelText + "@PJL EOJ NAME=\"" + id + "\"\r\n" + kUelText);
  EXPECT_TRUE(std::find(lower.controlIds.begin(), lower.controlIds.end(), LM_CTL_END_OF_JOB) == lower.controlIds.end());
  EXPECT_TRUE(monitor.table->pfnEndDocPort(port));
}

TEST_F(MonitorJobs, UsbReadOfNothingIsAnEmptyRead) {
  HANDLE usb = Open(u"USB001");
  HANDLE file = Open(u"FILE:");
  lower.readError = ERROR_GEN_FAILURE;
  uint8_t buf[1000];
  // Starts at a value no read here gives, so that the 0 below must have been stored by the call.
  DWORD got = 77;
  EXPECT_TRUE(LmLowerRead(Port(usb), buf, sizeof buf, &got));
  EXPECT_EQ(got, 0u) << "not the buffer size";
  EXPECT_FALSE(LmLowerRead(Port(file), buf, sizeof buf, &got));
  // Version 5.0 is Windows 2000, just before XP's 5.1, and there the read error is passed on even
  // for USB.
  LmSetOsVersion(5, 0);  // before XP the failure stands
  EXPECT_FALSE(LmLowerRead(Port(usb), buf, sizeof buf, &got));
  // Set back to 6.1 so that the last read runs under the newer rule again.
  LmSetOsVersion(6, 1);
  lower.readError = 0;
  lower.reads.push_back("ab");
  EXPECT_TRUE(LmLowerRead(Port(usb), buf, sizeof buf, &got));
  EXPECT_EQ(got, 2u);
}

// After a partial write the spooler should offer at least the bytes left over. A shorter buffer
// makes the monitor ask for the job's state, and for a job being deleted it reports the bytes as
// written without sending them.
TEST_F(MonitorJobs, PartialUsbWriteThenShorterBufferChecksForDeletion) {
  KnownModel();
  HANDLE port = Open(u"USB001");
  std::u16string printer = u"P1";
  DOC_INFO_1W doc{const_cast<LPWSTR>(u"d"), nullptr, nullptr};
  ASSERT_TRUE(monitor.table->pfnStartDocPort(port, printer.data(), 7, 1, reinterpret_cast<BYTE*>(&doc)));
  std::string data = Bytes(8000, 8);
  DWORD written = 0;
  ASSERT_TRUE(monitor.table->pfnWritePort(port, reinterpret_cast<BYTE*>(&data[0]), 8000, &written));  // header
  // Queued only after the header is out, or the header would have received this answer.
  lower.answers.push_back({1000, FALSE_, ERROR_TIMEOUT});
  ASSERT_TRUE(monitor.table->pfnWritePort(port, reinterpret_cast<BYTE*>(&data[0]), 8000, &written));
  EXPECT_EQ(written, 1000u);
  // 8000 offered less 1000 moved.
  EXPECT_EQ(Port(port)->partialRemaining, 7000u);
  SPH_SetJobStatus(7, JOB_STATUS_DELETING);
  const size_t before = lower.printed.size();
  // 100 is less than the 7000 expected, which is the case that looks at the job status.
  ASSERT_TRUE(monitor.table->pfnWritePort(port, reinterpret_cast<BYTE*>(&data[1000]), 100, &written));
  EXPECT_EQ(written, 100u) << "a deleted job's data is dropped";
  EXPECT_EQ(lower.printed.size(), before);
  // Cleared so that the job does not end as a deleted one.
  SPH_SetJobStatus(7, 0);
  EXPECT_TRUE(monitor.table->pfnEndDocPort(port));
}

uint8_t g_refreshBlocks = 0;
int RefreshBlocks(LmPort* port) {
  port->freeBlocks = g_refreshBlocks;
  return 1;
}

// Shows how many free blocks a paced write needs after a refresh. With a live binding 2 are enough
// and 1 is not; without one 5 are enough and 3 are not. A write that may go moves 4096 of the 5000
// bytes, and one that may not succeeds with 0 and sets writeBlocked.
TEST_F(MonitorJobs, PacedModeWaitsForFreeBlocks) {
  HANDLE h = Open(u"USB001");
  LmPort* port = Port(h);
  port->portMode = 1 | LM_PORTMODE_PACED;
  port->blockKBytes = 64;
  port->freeBufferBytes = 64 * 1024 * 10;
  port->freeBlocks = 3;
  LmHooks().refreshStatus = RefreshBlocks;
  LmHooks().bindingLive = BindingLive;
  const std::string data = Bytes(5000, 9);
  struct Case {
    int live;
    uint8_t afterRefresh;
    DWORD moved;
  } cases[] = {{0, 3, 0}, {0, 5, 4096}, {1, 2, 4096}, {1, 1, 0}};
  for (const Case& c : cases) {
    g_bindingLive = c.live;
    g_refreshBlocks = c.afterRefresh;
    // Too few in each case, so the outcome depends on what the refresh reports.
    port->freeBlocks = 1;
    DWORD written = 99;
    EXPECT_TRUE(LmWriteCopied(port, reinterpret_cast<const uint8_t*>(data.data()), 5000, &written));
    EXPECT_EQ(written, c.moved) << "live " << c.live << ", blocks " << int(c.afterRefresh);
    EXPECT_EQ(port->writeBlocked, c.moved == 0 ? 1u : 0u);
  }
  g_bindingLive = 0;
}

// A parser double: a reply ends with a form feed; without one it is unfinished.
int g_replies = 0;
std::string g_lastReply;
// Returns done with *used counting the form feed itself, so that it does not start the next reply;
// without one it returns unfinished and leaves *used alone.
int ParseFormFeed(LmPort*, const char* text, size_t length, size_t* used, DWORD* flags, int) {
  const void* ff = std::memchr(text, '\f', length);
  if (ff == nullptr) {
    *flags |= LM_REPLY_OPEN;
    return LM_PARSE_UNFINISHED;
  }
  *used = static_cast<size_t>(static_cast<const char*>(ff) - text) + 1;
  g_lastReply.assign(text, *used);
  ++g_replies;
  *flags = (*flags & ~LM_REPLY_OPEN) | LM_REPLY_JOB_FINISHED;
  return LM_PARSE_DONE;
}

TEST_F(MonitorJobs, ReplySplitOverTwoReadBacksIsParsedOnce) {
  HANDLE h = Open(u"USB001");
  LmPort* port = Port(h);
  LmHooks().parseReply = ParseFormFeed;
  g_replies = 0;
  // The reply breaks off in the middle of NAME, so neither part can be parsed alone.
  lower.reads.push_back("@PJL USTATUS JOB\r\nEND\r\nNA");
  EXPECT_EQ(LmReadBack(port, FALSE_), 1);
  EXPECT_EQ(g_replies, 0);
  EXPECT_TRUE(port->state & LM_REPLY_IN_PROGRESS);
  lower.reads.push_back("ME=\"x\"\r\n\f");
  EXPECT_EQ(LmReadBack(port, FALSE_), 1);
  EXPECT_EQ(g_replies, 1);
  // The text kept from the first read is joined in front of the second with nothing lost or
  // repeated.
  EXPECT_EQ(g_lastReply, "@PJL USTATUS JOB\r\nEND\r\nNAME=\"x\"\r\n\f");
  EXPECT_FALSE(port->state & LM_REPLY_IN_PROGRESS);
  // Once the reply is complete the kept text must be gone, or it would be joined to the next
  // reply.
  EXPECT_EQ(port->replyTail, nullptr);
  EXPECT_FALSE(port->state & LM_LOWER_OPEN) << "the read-back's own session is closed again";
}

struct EndWatcher {
  LmPort* port;
  DWORD after;
};

// Job 7 started and its first buffer written, as a job's end finds it.
bool StartAndWriteJob7(MONITOR2* table, HANDLE port) {
  std::u16string printer = u"P1";
  DOC_INFO_1W doc{const_cast<LPWSTR>(u"d"), nullptr, nullptr};
  if (!table->pfnStartDocPort(port, printer.data(), 7, 1, reinterpret_cast<BYTE*>(&doc))) return false;
  std::string data = StreamOfOwnLanguage(100);
  DWORD written = 0;
  return table->pfnWritePort(port, reinterpret_cast<BYTE*>(&data[0]), static_cast<DWORD>(data.size()), &written) != 0;
}

// The end of a deleted job waits until the printer reports the job end. A second thread reports it
// after 13 s, so EndDocPort must take at least that long and return soon after.
TEST_F(MonitorJobs, DeletedJobWaitsForTheJobEnd) {
  KnownModel();
  HANDLE port = Open(u"USB001");
  LmPort* p = Port(port);
  ASSERT_TRUE(StartAndWriteJob7(monitor.table, port));
  SPH_SetJobStatus(7, JOB_STATUS_DELETING);
  p->state |= LM_THREAD_RUN;  // as if the port thread watched the printer
  EndWatcher w{p, 13000};
  auto watcher = [](void* arg) -> DWORD {
    auto* e = static_cast<EndWatcher*>(arg);
    Sleep(e->after);
    e->port->jobEndSeen = 1;  // the status path saw the job end
    return 0;
  };
  HANDLE th = CreateThread(nullptr, 0, watcher, &w, 0, nullptr);
  const DWORD t0 = GetTickCount();
  const size_t before = lower.printed.size();
  EXPECT_TRUE(monitor.table->pfnEndDocPort(port));
  const DWORD took = GetTickCount() - t0;
  EXPECT_GE(took, 13000u);
  // The upper bound is 17 s: 1 s and four steps of 4 s.
  EXPECT_LE(took, 1000u + 4000u * 4);
  EXPECT_EQ(lower.printed.size(), before) << "no trailer for a deleted job";
  // The watcher uses w on this stack frame, so it has to finish before the test returns.
  WaitForSingleObject(th, INFINITE);
  CloseHandle(th);
  p->state &= ~LM_THREAD_RUN;
}

// Another path keeps the I/O mutex through the whole end of the job: each
// take gives up after its 30 s, the job still ends with its trailer, and the
// wait for a full receive buffer stops at the first take it does not get
// instead of refreshing a port that is not its own, 30 s at a time.
struct IoKeeper {
  HANDLE mutex;
  HANDLE taken;
  HANDLE done;
};
// Takes the mutex without waiting and returns 1 if it is not free; taken is then never set, and
// the test stops at its own wait. The same thread releases the mutex, as only its owner can.
DWORD KeepIo(void* arg) {
  auto* k = static_cast<IoKeeper*>(arg);
  if (WaitForSingleObject(k->mutex, 0) != WAIT_OBJECT_0) return 1;
  SetEvent(k->taken);
  WaitForSingleObject(k->done, INFINITE);
  ReleaseMutex(k->mutex);
  return 0;
}
std::atomic<int> g_fullRefreshes{0};
int RefreshFullBuffer(LmPort* port) {
  ++g_fullRefreshes;
  port->freeBlocks = 0;
  return 1;
}

TEST_F(MonitorJobs, AJobEndsWithinItsBoundWhileAnotherPathKeepsTheIoMutex) {
  KnownModel();
  HANDLE port = Open(u"USB001");
  LmPort* p = Port(port);
  ASSERT_TRUE(StartAndWriteJob7(monitor.table, port));
  ASSERT_TRUE(p->state & LM_LOWER_OPEN);
  IoKeeper k{p->ioMutex, CreateEventA(nullptr, TRUE_, FALSE_, nullptr), CreateEventA(nullptr, TRUE_, FALSE_, nullptr)};
  HANDLE keeper = CreateThread(nullptr, 0, KeepIo, &k, 0, nullptr);
  // The clock is read only once the keeper has the mutex; otherwise EndDocPort might get it first.
  ASSERT_EQ(WaitForSingleObject(k.taken, 5000), WAIT_OBJECT_0);
  LmHooks().refreshStatus = RefreshFullBuffer;
  g_fullRefreshes = 0;
  const size_t before = lower.printed.size();
  const DWORD t0 = GetTickCount();
  EXPECT_TRUE(monitor.table->pfnEndDocPort(port));
  const DWORD took = GetTickCount() - t0;
  EXPECT_GE(took, kLmIoWaitMs);
  // Two failed takes of 30 s and 4 s of allowance, so at most 64 s.
  EXPECT_LE(took, 2 * kLmIoWaitMs + 4000) << "one failed take, one poll, one failed take";
  EXPECT_EQ(g_fullRefreshes, 1) << "no refresh after a take that timed out";
  EXPECT_NE(lower.printed.find("@PJL EOJ NAME=", before), std::string::npos) << "the job still ends";
  // A take by this thread must still fail, which shows that EndDocPort did not release a mutex it
  // had not got.
  EXPECT_EQ(WaitForSingleObject(p->ioMutex, 0), WAIT_TIMEOUT) << "still the keeper's";
  SetEvent(k.done);
  WaitForSingleObject(keeper, INFINITE);
  DWORD code = 99;
  GetExitCodeThread(keeper, &code);
  EXPECT_EQ(code, 0u);
  CloseHandle(keeper);
  // Succeeds only if no other thread has the mutex now that the keeper is done.
  ASSERT_EQ(WaitForSingleObject(p->ioMutex, 0), WAIT_OBJECT_0) << "nobody holds it after the keeper";
  ReleaseMutex(p->ioMutex);
  CloseHandle(k.taken);
  CloseHandle(k.done);
}

std::atomic<int> g_threadsEnded{0};
// Stands in for the port thread and follows its ending: it runs until LM_THREAD_RUN is cleared,
// waking at least once a second, then gives up its wake event, clears the active flag and signals
// threadDone.
DWORD PortThread(void* arg) {
  auto* port = static_cast<LmPort*>(arg);
  while (port->state & LM_THREAD_RUN) WaitForSingleObject(port->threadWake, 1000);
  HANDLE wake = port->threadWake;
  // Cleared before the handle is closed, so the port does not go on naming a closed event.
  port->threadWake = 0;
  CloseHandle(wake);
  port->state &= ~LM_THREAD_ACTIVE;
  // Whoever waits for this may free the port afterwards, so from here on the thread touches only
  // its own counter.
  SetEvent(port->threadDone);
  ++g_threadsEnded;
  return 0;
}
int StartPortThread(LmPort* port) {
  // Set before the thread is created, because the thread's loop would otherwise end at once.
  port->state |= LM_THREAD_RUN;
  port->threadWake = CreateEventA(nullptr, FALSE_, FALSE_, nullptr);
  // Reset before the thread exists; done later, it could wipe out the signal of a thread that
  // ended quickly.
  ResetEvent(port->threadDone);
  port->portThread = CreateThread(nullptr, 16384, PortThread, port, 0, nullptr);
  port->state |= LM_THREAD_ACTIVE;
  SetThreadPriority(port->portThread, THREAD_PRIORITY_LOWEST);
  return 1;
}

TEST_F(MonitorJobs, OpenAndCloseWithAThreadRunningLeaveNothing) {
  KnownModel();
  LmHooks().bindPrinter = BindAlways;
  LmHooks().startPortThread = StartPortThread;
  g_threadsEnded = 0;
  for (int round = 0; round < 3; ++round) {
    HANDLE port = Open(u"USB001");
    std::u16string printer = u"P1";
    DOC_INFO_1W doc{const_cast<LPWSTR>(u"d"), nullptr, nullptr};
    ASSERT_TRUE(monitor.table->pfnStartDocPort(port, printer.data(), 7, 1, reinterpret_cast<BYTE*>(&doc)));
    ASSERT_TRUE(Port(port)->state & LM_THREAD_ACTIVE);
    // Only the second round ends its job. The other two close the port with the document still
    // open, and the thread must end there as well.
    if (round == 1) {
      EXPECT_TRUE(monitor.table->pfnEndDocPort(port));
    }
    EXPECT_TRUE(monitor.table->pfnClosePort(port));
    EXPECT_EQ(LmPortListHead(), nullptr);
    // Read right after ClosePort without a wait, so the thread must have finished before the call
    // returned.
    EXPECT_EQ(g_threadsEnded.load(), round + 1) << "the thread was joined, not abandoned";
  }
}

struct PriorityRun {
  MonitorTest* test;
  const MONITOR2* table;
  HANDLE port;
  int during, after;
};

// The priority from the registry applies to the thread that calls StartDocPort, and EndDocPort
// must put it back. The job has a thread of its own, so the test's thread keeps its priority.
TEST_F(MonitorJobs, PrintingPriorityLastsForTheJobOnly) {
  KnownModel();
  HKEY root = monitor.init.hckRegistryRoot;
  // The constant is -2, so the registry receives it as 0xFFFFFFFE and the monitor must read it
  // back as signed.
  const DWORD lowest = static_cast<DWORD>(THREAD_PRIORITY_LOWEST);
  ASSERT_EQ(RegSetValueExW(root, u"PrintingPriority", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&lowest), 4), 0);
  PriorityRun run{this, monitor.table, Open(u"USB001"), 99, 99};
  auto job = [](void* arg) -> DWORD {
    auto* r = static_cast<PriorityRun*>(arg);
    std::u16string printer = u"P1";
    DOC_INFO_1W doc{const_cast<LPWSTR>(u"d"), nullptr, nullptr};
    r->table->pfnStartDocPort(r->port, printer.data(), 7, 1, reinterpret_cast<BYTE*>(&doc));
    r->during = GetThreadPriority(GetCurrentThread());
    r->table->pfnEndDocPort(r->port);
    r->after = GetThreadPriority(GetCurrentThread());
    return 0;
  };
  HANDLE th = CreateThread(nullptr, 0, job, &run, 0, nullptr);
  // The thread writes its results to run on this stack frame, so it is joined before they are
  // read.
  WaitForSingleObject(th, INFINITE);
  CloseHandle(th);
  EXPECT_EQ(run.during, THREAD_PRIORITY_LOWEST);
  EXPECT_EQ(run.after, THREAD_PRIORITY_NORMAL);
}

TEST_F(MonitorJobs, UsbTimeoutsAndOwnSessions) {
  HANDLE usb = Open(u"USB001");
  LmPort* p = Port(usb);
  ASSERT_TRUE(LmOpenSession(p));
  ASSERT_FALSE(lower.timeouts.empty());
  // Refers to an element of the double's list, so it is read before another call can add to that
  // list.
  const COMMTIMEOUTS& t = lower.timeouts.back();
  EXPECT_EQ(t.ReadIntervalTimeout, 0xFFFFFFFFu);
  EXPECT_EQ(t.ReadTotalTimeoutConstant, 10u);
  EXPECT_EQ(t.WriteTotalTimeoutConstant, 10000u);
  // A session the monitor opens for itself belongs to no spooler job and carries this number
  // instead.
  EXPECT_EQ(lower.startJobIds.back(), 0xFFFFFFFFu);
  EXPECT_TRUE(p->state & LM_LOWER_OPEN);
  EXPECT_TRUE(LmEndSession(p));
  EXPECT_FALSE(p->state & LM_LOWER_OPEN);
  // The QZUSB family answers with a two-byte length prefix, dropped here.
  HANDLE qz = Open(u"QZUSB_1");
  char id[256] = {};
  DWORD got = 0;
  ASSERT_TRUE(LmLowerGetPrinterData(Port(qz), LM_CTL_DEVICE_ID, nullptr, nullptr, 0, id, sizeof id, &got));
  // The text must equal the plain device ID, so both the two prefix bytes and their share of the
  // count have been taken off.
  EXPECT_EQ(std::string(id, got), kKnownDeviceId);
  EXPECT_EQ(lower.controlIds.back(), LM_CTL_DEVICE_ID_PREFIXED);
}

}  // namespace
