// The trays of a local bidirectional printer: tray blobs put at the
// printer-data seam (the store), the reader's bounds, the emulated values,
// and which ports count as local bidirectional ones.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "langmon/tests/doubles/FreshStore.h"
#include "langmon/tests/doubles/SimPrinterProcess.h"
#include "platform/globalmem/GlobalMem.h"
#include "platform/lasterror/LastError.h"
#include "platform/portmon/PortMon.h"
#include "platform/spoolhost/SpoolHost.h"
#include "platform/store/Printers.h"
#include "platform/store/Registry.h"
#include "platform/store/StoreAdmin.h"
#include "ui/pages/DCF_DevComm.h"
#include "ui/pages/TRY_Trays.h"

namespace {

// Given as the printer's attributes; a USB port counts as local and bidirectional only with this
// bit set.
constexpr DWORD kBidi = 0x800;

// Seven of the eight words of a tray record; Blob writes the fifth word as zero, so the order here
// is not quite the order in the record.
struct Tray {
  uint32_t number, kind, variant, media, feed, cross, direction;
};

// "LM_InputTray" as the monitor lays it out: the count, then 32 bytes a tray.
std::vector<uint8_t> Blob(uint32_t count, const std::vector<Tray>& trays) {
  // The size follows the trays given and not the count, so a test can make the two disagree:
  // Blob(4, Trays(2)) is 68 bytes long and claims four trays.
  std::vector<uint8_t> b(4 + 32 * trays.size(), 0);
  std::memcpy(b.data(), &count, 4);
  for (size_t i = 0; i < trays.size(); ++i) {
    // The reader finds fields by position: the feed size lies at byte 20 of a record, the cross
    // size at 24 and the direction at 28.
    const uint32_t w[8] = {trays[i].number, trays[i].kind, trays[i].variant, trays[i].media,
                           0, trays[i].feed, trays[i].cross, trays[i].direction};
    // Records follow the count word directly, so the tray with index 1 starts at byte 4 + 32 = 36.
    std::memcpy(b.data() + 4 + 32 * i, w, 32);
  }
  return b;
}

// Numbers run from 1 while the reader's indexes run from 0, so index 1 answers 2 for
// InputTrayIndex.
std::vector<Tray> Trays(uint32_t n) {
  std::vector<Tray> t;
  for (uint32_t i = 0; i < n; ++i) t.push_back({i + 1, 3, 0, 1, 29700, 21000, 1});
  return t;
}

class TrayReader : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test starts without tray data, which the check for a missing value relies on.
    lmtest::UseFreshStore();
    ASSERT_EQ(STO_AddPrinter({u"P1", u"Vor Sheet 1000", u"USB001", nullptr, nullptr, kBidi}), ERROR_SUCCESS);
    PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    // Full access is needed because the tests write printer data and change the port through this
    // handle.
    ASSERT_TRUE(OpenPrinterW(u"P1", &printer_, &all));
  }
  void TearDown() override { ClosePrinter(printer_); }
  // A second call under the same name replaces the value, so one test can try several blobs in
  // turn. Texts are stored as REG_BINARY too.
  void Put(const char16_t* name, const void* data, DWORD size) {
    ASSERT_EQ(SetPrinterDataW(printer_, name, REG_BINARY, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
  }
  void PutBlob(const std::vector<uint8_t>& b) { Put(u"LM_InputTray", b.data(), static_cast<DWORD>(b.size())); }
  int32_t Int(const char16_t* name, uint32_t tray, int* ok) {
    // The start value is no expected answer, so a read that reports success without writing is
    // caught by the comparison.
    int32_t v = -7;
    *ok = TRY_GetLocalValue(name, &v, kTryTypeInt, printer_, tray);
    return v;
  }
  std::u16string Text(const char16_t* name, uint32_t tray, int* ok) {
    // Zeroed so that the text returned is terminated even when the read is refused and nothing is
    // written.
    char16_t t[kTryTextChars] = {};
    *ok = TRY_GetLocalValue(name, t, kTryTypeText, printer_, tray);
    return t;
  }
  HANDLE printer_ = 0;
};

TEST_F(TrayReader, FieldsOfEachTray) {
  PutBlob(Blob(2, {{1, 3, 1, 29, 29700, 21000, 1}, {2, 4, 0, 31, 21000, 29700, 3}}));
  int ok = 0;
  EXPECT_EQ(Int(u"NumberOfInputTray", 0, &ok), 2);
  EXPECT_EQ(ok, 1);
  struct Case {
    const char16_t* name;
    uint32_t tray;
    int32_t value;
  } cases[] = {{u"InputTrayIndex", 1, 2},
               {u"InputTrayMediaDimFeedDirChosen", 0, 29700},
               {u"InputTrayMediaDimXFeedDirChosen", 0, 21000},
               {u"InputTrayMediaDirection", 1, 3}};
  for (const Case& c : cases) {
    // Only the first ten characters of the name are narrowed for the message; every name in the
    // table is longer than that.
    EXPECT_EQ(Int(c.name, c.tray, &ok), c.value) << std::string(c.name, c.name + 10);
    EXPECT_EQ(ok, 1);
  }
  EXPECT_EQ(Text(u"InputTrayMediaType", 0, &ok), u"special") << "code 29";
  EXPECT_EQ(Text(u"InputTrayMediaType", 1, &ok), u"Anything") << "code 31 is not listed";
  EXPECT_EQ(ok, 1);
  Int(u"InputTrayIndex", 2, &ok);
  EXPECT_EQ(ok, 0) << "a tray index equal to the count";
  Text(u"InputTrayIndex", 0, &ok);
  EXPECT_EQ(ok, 0) << "a number asked for as text";
}

TEST_F(TrayReader, BlobsThatAreNoAnswer) {
  int ok = 1;
  Int(u"NumberOfInputTray", 0, &ok);
  EXPECT_EQ(ok, 0) << "no value";
  PutBlob(Blob(0xFFFFFFFFu, Trays(1)));
  Int(u"NumberOfInputTray", 0, &ok);
  EXPECT_EQ(ok, 0) << "a count of -1 is no information";
  // A pointer that is not null, so the check below shows that the reader clears it when there is
  // no information.
  uint8_t* block = reinterpret_cast<uint8_t*>(1);
  EXPECT_EQ(TRY_ReadInputTrayBlob(printer_, &block), 0u);
  EXPECT_EQ(block, nullptr);
  // A count past the records the blob carries: only the records held are read.
  PutBlob(Blob(4, Trays(2)));
  // The blob ends at byte 68. Index 1 fills bytes 36 to 67 and can be read; index 2 would start at
  // 68 and is refused although the count admits it.
  EXPECT_EQ(Int(u"InputTrayIndex", 1, &ok), 2);
  EXPECT_EQ(ok, 1);
  Int(u"InputTrayIndex", 2, &ok);
  EXPECT_EQ(ok, 0) << "tray 3 of a count of 4 lies past the blob";
  const uint8_t three[3] = {1, 0, 0};
  Put(u"LM_InputTray", three, 3);
  Int(u"NumberOfInputTray", 0, &ok);
  EXPECT_EQ(ok, 0) << "shorter than its count word";
}

TEST_F(TrayReader, EmulatedValues) {
  struct Case {
    uint32_t trays;
    // Three trays set only the first value, four only the second and five both, so the pair tells
    // these counts apart.
    uint16_t ex1, ex2;
  } cases[] = {{1, 0, 0}, {3, 1, 0}, {4, 0, 1}, {5, 1, 1}};
  for (const Case& c : cases) {
    PutBlob(Blob(c.trays, Trays(c.trays)));
    // Neither 0 nor 1, so a first call that wrote nothing would be noticed.
    uint16_t v = 9;
    EXPECT_EQ(TRY_GetEmulatedValue(&v, 0, printer_, 0, u"EMU_InTrayEx1"), 1);
    EXPECT_EQ(v, c.ex1) << c.trays << " trays";
    EXPECT_EQ(TRY_GetEmulatedValue(&v, 0, printer_, 0, u"EMU_InTrayEx2"), 1);
    EXPECT_EQ(v, c.ex2) << c.trays << " trays";
  }
  // Capacity levels: 250-sheet unit 3 (4 in its large variant), 500-sheet
  // unit 5; the second tray reports only whether it is more than the plain
  // 250-sheet unit.
  PutBlob(Blob(4, {{1, 3, 1, 0, 0, 0, 0}, {2, 3, 0, 0, 0, 0, 0}, {3, 4, 0, 0, 0, 0, 0}, {4, 9, 0, 0, 0, 0, 0}}));
  // Index 0 is kind 3 with variant 1 and gives 4, index 1 is a plain kind 3 and gives 0, index 2
  // is kind 4 and gives 5, and the unknown kind 9 gives 0.
  const int32_t want[] = {4, 0, 5, 0};
  for (uint32_t i = 0; i < 4; ++i) {
    int32_t level = -1;
    EXPECT_EQ(TRY_GetEmulatedValue(&level, i, printer_, 0, u"EMU_InputTrayMaxCapacityLevel"), 1);
    EXPECT_EQ(level, want[i]) << "tray index " << i;
  }
  // The same kind 4 that gave 5 at index 2 gives 1 at index 1, because the second tray has its own
  // scale.
  PutBlob(Blob(2, {{1, 3, 0, 0, 0, 0, 0}, {2, 4, 0, 0, 0, 0, 0}}));
  int32_t level = -1;
  EXPECT_EQ(TRY_GetEmulatedValue(&level, 1, printer_, 0, u"EMU_InputTrayMaxCapacityLevel"), 1);
  EXPECT_EQ(level, 1) << "a 500-sheet second tray";
  // A name that is no emulated value answers -1, even one that TRY_GetLocalValue knows.
  EXPECT_EQ(TRY_GetEmulatedValue(&level, 0, printer_, 0, u"NumberOfInputTray"), -1);
}

TEST_F(TrayReader, LmValuesOfExactSizes) {
  // Callers leave out the "LM_" prefix: asking for HardDisk reads the stored LM_HardDisk. The
  // stored size must match the requested type exactly, and nothing is widened or cut.
  const uint16_t two = 0x1234;
  const uint32_t four = 0xCAFE;
  Put(u"LM_HardDisk", &two, 2);
  Put(u"LM_MemorySizeInKByte", &four, 4);
  Put(u"LM_Finisher", &four, 4);
  // Stored as single bytes, 15 characters and then zeros up to 32; the reader hands it out as
  // 16-bit text ending at the first zero.
  char name[32] = "fixture-printer";
  Put(u"LM_SysName", name, sizeof name);
  const char open[4] = {'a', 'b', 'c', 'd'};
  Put(u"LM_Unterminated", open, 4);
  uint16_t s = 0;
  uint32_t l = 0;
  EXPECT_EQ(TRY_GetLocalValue(u"HardDisk", &s, kTryType16, printer_, 0), 1);
  EXPECT_EQ(s, two);
  EXPECT_EQ(TRY_GetLocalValue(u"MemorySizeInKByte", &l, kTryTypeUInt, printer_, 0), 1);
  EXPECT_EQ(l, four);
  EXPECT_EQ(TRY_GetLocalValue(u"Finisher", &s, kTryType16, printer_, 0), 0) << "4 bytes asked for as 2";
  EXPECT_EQ(TRY_GetLocalValue(u"HardDisk", &l, kTryTypeInt, printer_, 0), 0) << "2 bytes asked for as 4";
  int ok = 0;
  EXPECT_EQ(Text(u"SysName", 0, &ok), u"fixture-printer");
  EXPECT_EQ(ok, 1);
  Text(u"Unterminated", 0, &ok);
  EXPECT_EQ(ok, 0) << "no terminator inside the reported bytes";
  EXPECT_EQ(TRY_GetLocalValue(u"HardDisk", &l, 8, printer_, 0), 0) << "an unknown value type";
}

TEST_F(TrayReader, LocalBidirectionalPorts) {
  EXPECT_TRUE(TRY_IsBidiLocalPort(printer_, nullptr));
  struct Case {
    const char16_t* port;
    DWORD attributes;
    bool local;
  } cases[] = {{u"USB001", kBidi, true},  {u"USB001", 0, false},     {u"QZUSB1", kBidi, false},
               {u"LPT1:", kBidi, false},  {u"IP_127.0.0.1", kBidi, false}};
  for (const Case& c : cases) {
    PRINTER_INFO_2W info{};
    DWORD need = 0;
    // The first call has no buffer and only reports the size needed.
    GetPrinterW(printer_, 2, nullptr, 0, &need);
    std::vector<BYTE> buf(need);
    ASSERT_TRUE(GetPrinterW(printer_, 2, buf.data(), need, &need));
    // Only the structure is copied; its strings still point into buf, which therefore has to live
    // until SetPrinterW has run.
    info = *reinterpret_cast<PRINTER_INFO_2W*>(buf.data());
    // A copy that can be written, since pPortName is not a pointer to const.
    std::u16string port = c.port;
    info.pPortName = port.data();
    info.Attributes = c.attributes;
    info.pDevMode = nullptr;
    ASSERT_TRUE(SetPrinterW(printer_, 2, reinterpret_cast<BYTE*>(&info), 0));
    // Without a model the capabilities that admit "LPT" and "QZUSB" ports are off.
    EXPECT_EQ(TRY_IsBidiLocalPort(printer_, nullptr), c.local) << std::string(port.begin(), port.end());
  }
  EXPECT_FALSE(TRY_IsBidiLocalPort(0, nullptr));
}

}  // namespace

namespace {

// The whole route: the simulated printer reports one tray in its device
// ID's status block, the real monitor (libvorlm.so, loaded by the spooler
// host over the TCP port monitor) decodes it, and the store hands the
// interface's "LM_" reads to that monitor.
std::string Base64(const uint8_t* b, size_t n) {
  static const char k[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Three bytes make four characters. Bytes missing at the end count as zero and show as "=": the
  // single byte 0x40 gives "QA==".
  for (size_t i = 0; i < n; i += 3) {
    const uint32_t v = uint32_t{b[i]} << 16 | (i + 1 < n ? uint32_t{b[i + 1]} << 8 : 0) | (i + 2 < n ? b[i + 2] : 0);
    out += k[v >> 18 & 63];
    out += k[v >> 12 & 63];
    out += i + 1 < n ? k[v >> 6 & 63] : '=';
    out += i + 2 < n ? k[v & 63] : '=';
  }
  return out;
}

// A ready printer (status 3338) with room in its receive buffer (16 free
// blocks of 64 KB) and one 250-sheet tray of the large variant, as the
// printer writes its 60-byte status record (big-endian), in the 82
// characters of an "STS:" field.
std::string OneTrayStatus() {
  uint8_t r[60] = {};
  // 3338 is 0x0D0A, so the high byte 13 goes first and 10 after it.
  r[2] = 3338 >> 8;
  r[3] = 3338 & 0xFF;
  r[30] = 0x40;
  // Block size in KB and number of free blocks: 16 times 64 KB is 1 MB of room.
  r[56] = 64;
  r[57] = 16;
  std::string s = Base64(r, sizeof r);
  // The 60 bytes give 80 characters without padding. The return goes in after the first 40 and the
  // space in front afterwards, which makes 82; the other order would put the return one character
  // too early.
  s.insert(40, "\r");
  s.insert(0, " ");
  return s;
}

std::string MonitorLibrary() {
  // Without the variable the library is looked for in the current directory.
  const char* build = std::getenv("VOR_BUILD_DIR");
  return std::string(build != nullptr ? build : ".") + "/libvorlm.so";
}

TEST(TrayRoute, OneTrayThroughTheRealMonitor) {
  lmtest::UseFreshStore();
  // The spooler host and the port monitor keep state of their own beside the store, so both are
  // emptied as well.
  SPH_Reset();
  PMN_RemovePorts();
  ASSERT_EQ(STO_AddPrinter({u"P1", u"KOVAL QZ-T2260N", u"USB001", nullptr, nullptr, kBidi}), ERROR_SUCCESS);
  ASSERT_TRUE(SPH_SetPrinterDriverKey(u"P1", u"KOVAL QZ-T2260N"));
  // The same job number 3 is given to SPH_PrintJob below.
  SPH_AddJob(u"P1", 3, u"doc", u"user");
  SimPrinterProcess printer(
      {"--device-id", "MFG:Koval;MDL:Lumitone K2260N;CMD:PJL,ZRWQ-C,ZOKT;STS:" + OneTrayStatus() + ";"});
  ASSERT_TRUE(printer.running());
  // The port number is known only once the simulated printer runs, so the port is added after the
  // process has started.
  ASSERT_TRUE(PMN_AddPort(u"USB001", "127.0.0.1", printer.port()));
  SPH_Monitor monitor;
  ASSERT_TRUE(SPH_LoadMonitor(MonitorLibrary().c_str(), u"TQLMON", &monitor)) << GetLastError();
  HANDLE lowerHandle = 0;
  MONITOR2* lower = PMN_Initialize(&lowerHandle);
  HANDLE port = 0;
  ASSERT_TRUE(SPH_OpenServedPort(monitor, lowerHandle, lower, u"USB001", u"P1", &port)) << GetLastError();
  // The escape sequence at both ends opens and closes the PJL job around the data.
  const std::string job = "\x1B%-12345X@PJL ENTER LANGUAGE=QRVM\r\nJOB BYTES\x1B%-12345X";
  const SPH_JobResult r = SPH_PrintJob(monitor, port, u"P1", 3, u"doc", reinterpret_cast<const uint8_t*>(job.data()),
                                       job.size(), 4096, 100);
  EXPECT_TRUE(r.started && r.written && r.ended) << r.error;

  HANDLE ui = 0;
  ASSERT_TRUE(OpenPrinterW(u"P1", &ui, nullptr));
  EXPECT_TRUE(TRY_IsBidiLocalPort(ui, nullptr));
  int32_t count = 0;
  // No tray blob was stored in this test, so the count can only have come from the monitor.
  EXPECT_EQ(TRY_GetLocalValue(u"NumberOfInputTray", &count, kTryTypeInt, ui, 0), 1);
  EXPECT_EQ(count, 1);
  char16_t media[kTryTextChars] = {};
  EXPECT_EQ(TRY_GetLocalValue(u"InputTrayMediaType", media, kTryTypeText, ui, 0), 1);
  EXPECT_EQ(std::u16string(media), u"Anything");
  int32_t level = 0;
  EXPECT_EQ(TRY_GetEmulatedValue(&level, 0, ui, 0, u"EMU_InputTrayMaxCapacityLevel"), 1);
  // Level 4 is the large 250-sheet unit, so the variant has survived the way from the status
  // record to the interface.
  EXPECT_EQ(level, 4);
  char16_t name[kTryTextChars] = {};
  EXPECT_EQ(TRY_GetLocalValue(u"SysName", name, kTryTypeText, ui, 0), 1) << "the monitor answers its own values";
  ClosePrinter(ui);

  // Clears the bidirectional bit while the port stays the same, so the changed answer below comes
  // from the attribute alone.
  EXPECT_TRUE(SPH_SetPrinterAttributes(u"P1", 0));
  ASSERT_TRUE(OpenPrinterW(u"P1", &ui, nullptr));
  EXPECT_FALSE(TRY_IsBidiLocalPort(ui, nullptr)) << "without bidirectional support the printer is not local";
  ClosePrinter(ui);
  // The port is served by the monitor, so it is closed before the monitor is stopped.
  EXPECT_TRUE(SPH_CloseServedPort(monitor, port));
  SPH_StopMonitor(&monitor);
}

}  // namespace
