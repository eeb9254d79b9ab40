// Status refresh over the port below: the model check against the
// printer's driver, the ";" and space rules, silent printers, and a
// monitored USB job whose values follow the printer's replies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "langmon/LM_Refresh.h"
#include "langmon/LM_Values.h"
#include "langmon/LM_Write.h"
#include "langmon/tests/doubles/MonitorFixture.h"

namespace {

// The corpus device ID of a K2260N whose status block reports free room.
std::string CorpusDeviceId() {
  // Binary mode keeps the bytes of the status block as they are, without line-end translation.
  std::ifstream in(std::string(VOR_STATUS_CORPUS) + "/did_0", std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  // Drops the first byte of the file. If the file cannot be read the string is empty and substr
  // throws, so a wrong corpus path stops the test instead of passing as a silent printer.
  return s.str().substr(1);
}

class Refresh : public MonitorTest {
 protected:
  // Sets the driver of P1 before opening the port, and keeps the handle in h_ for Close and for
  // the job calls. The returned LmPort belongs to that handle, so it is not to be used after
  // Close.
  LmPort* OpenFor(const char16_t* driver) {
    EXPECT_TRUE(SPH_SetPrinterDriverKey(u"P1", driver));
    h_ = Open(u"USB001");
    return Port(h_);
  }
  void Close() { monitor.table->pfnClosePort(h_); }
  std::vector<DWORD> Words(LmPort* port) {
    LmValueRow* r = LmFindValueEntry("PrinterStatus", static_cast<LmValueRow*>(port->values), port);
    // Filled with 0xFFFFFFFF first, so that a missing row or value cannot be mistaken for three
    // zero words.
    std::vector<DWORD> w(3, 0xFFFFFFFF);
    if (r != nullptr && r->value != nullptr) std::memcpy(w.data(), r->value, 12);
    return w;
  }
  // Counts over the whole log of control calls. Tests clear lower.controlIds first when they want
  // the number for a single refresh.
  size_t DeviceIdRequests() {
    return static_cast<size_t>(std::count(lower.controlIds.begin(), lower.controlIds.end(), LM_CTL_DEVICE_ID));
  }
  HANDLE h_ = 0;
};

TEST_F(Refresh, ModelAndDeviceIdRules) {
  struct Case {
    const char* what;
    const char16_t* driver;
    std::string id;
    int result;
    DWORD known;
    // 0 stands for "as it was before the refresh", not for the value zero; the check below then
    // compares with the word saved earlier.
    DWORD word1;  // PrinterStatus word 1 afterwards
  } cases[] = {
      {"N behind N", u"KOVAL QZ-T2260N", "MFG:Koval;MDL:Lumitone K2260N;CMD:PJL;", 1, 1, 0},
      {"trailing spaces", u"KOVAL QZ-T2260N", "MFG:Koval;MDL:lumitone k2260n;   ", 1, 1, 0},
      {"N behind W", u"KOVAL QZ-T2260W", "MFG:Koval;MDL:Lumitone K2260N;", 0, 0, 512},
      {"unknown model", u"KOVAL QZ-T2260N", "MFG:Koval;MDL:Other 1;", 0, 0, 512},
      {"no ; at the end", u"KOVAL QZ-T2260N", "MFG:Koval;MDL:Lumitone K2260N", 0, 0, 0},
      {"257 spaces", u"KOVAL QZ-T2260N", "MFG:Koval;" + std::string(257, ' ') + "MDL:Lumitone K2260N;", 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LmPort* port = OpenFor(c.driver);
    ASSERT_NE(port, nullptr);
    // Taken before the new ID is put in place, so it holds what opening the port left behind.
    const std::vector<DWORD> before = Words(port);
    lower.deviceId = c.id;
    EXPECT_EQ(LmRefreshStatus(port), c.result);
    EXPECT_EQ(port->modelKnown, c.known);
    EXPECT_EQ(Words(port)[1], c.word1 != 0 ? c.word1 : before[1]);
    // Picks out the last two rows, where the ID breaks a format rule. Here the three words must
    // all stay, while a well-formed ID of the wrong model sets word 1 to 512.
    if (c.result == 0 && c.word1 == 0) {
      EXPECT_EQ(Words(port), before) << "a rejected ID changes nothing";
    }
    EXPECT_EQ((port->state & LM_RECOGNISED) != 0, c.result == 1);
    // The next row opens the same port under its own driver, so this one is closed first.
    Close();
  }
}

TEST_F(Refresh, SilentPrinterAndResetRetries) {
  LmPort* port = OpenFor(u"KOVAL QZ-T2260N");
  ASSERT_EQ(LmRefreshStatus(port), 1);
  // An empty ID is how the lower port plays a printer that does not answer.
  lower.deviceId.clear();
  lower.controlIds.clear();
  // With this flag set the refresh asks three times before giving up. The flag is used up by that
  // refresh, so the second one below asks once.
  port->resetSent = 1;
  EXPECT_EQ(LmRefreshStatus(port), 0);
  EXPECT_EQ(DeviceIdRequests(), 3u);
  EXPECT_EQ(port->resetSent, 0u);
  EXPECT_EQ(Words(port), (std::vector<DWORD>{0, 256, 0}));
  EXPECT_TRUE(port->state & LM_NOT_RESPONDING);
  lower.controlIds.clear();
  EXPECT_EQ(LmRefreshStatus(port), 0);
  EXPECT_EQ(DeviceIdRequests(), 1u);
  lower.deviceId = kKnownDeviceId;
  EXPECT_EQ(LmRefreshStatus(port), 1);
  // The printer was known before it fell silent, yet its return is marked as a new recognition and
  // the not-responding mark goes away.
  EXPECT_TRUE(port->state & LM_NEWLY_RECOGNISED);
  EXPECT_FALSE(port->state & LM_NOT_RESPONDING);
}

TEST_F(Refresh, SilentDuringAJob) {
  LmPort* port = OpenFor(u"KOVAL QZ-T2260N");
  lower.deviceId = CorpusDeviceId();
  std::u16string printer = u"P1";
  DOC_INFO_1W doc{const_cast<LPWSTR>(u"d"), nullptr, nullptr};
  // The open job has the same effect as resetSent in the test above: three requests instead of
  // one. resetSent is not set here.
  ASSERT_TRUE(monitor.table->pfnStartDocPort(h_, printer.data(), 7, 1, reinterpret_cast<BYTE*>(&doc)));
  lower.deviceId.clear();
  lower.controlIds.clear();
  EXPECT_EQ(LmRefreshStatus(port), 0);
  EXPECT_EQ(DeviceIdRequests(), 3u) << "a job is open";
  EXPECT_EQ(Words(port)[0], 0u);
  EXPECT_EQ(Words(port)[1], 256u);
  // The printer answers again before the job is ended, so the silence is limited to the refresh
  // being tested.
  lower.deviceId = CorpusDeviceId();
  EXPECT_TRUE(monitor.table->pfnEndDocPort(h_));
}

TEST_F(Refresh, MonitoredUsbJobFollowsTheReplies) {
  LmPort* port = OpenFor(u"KOVAL QZ-T2260N");
  lower.deviceId = CorpusDeviceId();
  std::u16string printer = u"P1";
  DOC_INFO_1W doc{const_cast<LPWSTR>(u"d"), nullptr, nullptr};
  ASSERT_TRUE(monitor.table->pfnStartDocPort(h_, printer.data(), 7, 1, reinterpret_cast<BYTE*>(&doc)));
  const std::string data = kUelText + "@PJL ENTER LANGUAGE=QRVM\r\n" + std::string(5000, 'x');
  // pfnWritePort takes a non-const pointer, so it gets a copy and data stays as the reference.
  std::string copy = data;
  size_t sent = 0;
  // A write may take fewer bytes than offered, so each round goes on from sent. The limit of 100
  // rounds ends the loop if the port stops taking data.
  for (int i = 0; i < 100 && sent < copy.size(); ++i) {
    DWORD written = 0;
    ASSERT_TRUE(monitor.table->pfnWritePort(h_, reinterpret_cast<BYTE*>(&copy[sent]),
                                            static_cast<DWORD>(copy.size() - sent), &written));
    sent += written;
  }
  EXPECT_EQ(sent, data.size());
  // The printer's replies, read back between writes as the port thread does.
  lower.reads.push_back("@PJL USTATUS JOB\r\nSTART\r\nNAME=\"MSJOB 7\"\r\n\f@PJL USTATUS PAGE\r\n1\r\n\f");
  LmReadBack(port, FALSE_);
  LmValueRow* job = LmFindValueEntry("PrintingJobInfo2", static_cast<LmValueRow*>(port->values), port);
  ASSERT_NE(job->value, nullptr);
  DWORD id = 0, pages = 0;
  // The value is read by byte offset: the job's id at 288 and its page count right after it at
  // 292.
  std::memcpy(&id, static_cast<uint8_t*>(job->value) + 288, 4);
  std::memcpy(&pages, static_cast<uint8_t*>(job->value) + 292, 4);
  EXPECT_EQ(id, 7u);
  EXPECT_EQ(pages, 1u);
  EXPECT_TRUE(monitor.table->pfnEndDocPort(h_));
  // Header, the job's bytes unchanged, then the trailer.
  const std::string& out = lower.printed;
  const size_t header = out.find("@PJL USTATUS DEVICE=ON");
  // Finding 5000 letters in one run also shows that nothing was inserted between the pieces of the
  // job.
  const size_t body = out.find(std::string(5000, 'x'));
  const size_t trailer = out.rfind("@PJL EOJ");
  // The npos checks are needed besides the order checks: npos is the largest size_t, so a missing
  // trailer would still satisfy body < trailer.
  EXPECT_NE(header, std::string::npos);
  EXPECT_NE(body, std::string::npos);
  EXPECT_NE(trailer, std::string::npos);
  EXPECT_LT(header, body);
  EXPECT_LT(body, trailer);
}

}  // namespace
