// The printer-data commands through the monitor's GetPrinterDataFromPort:
// replies and last errors, the "LM_" option cache, the PJL queries,
// refresh requests, re-binding as printers come and go, and the ToolBox
// pass-through over the port below and over the raw print port.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "langmon/LM_Binding.h"
#include "langmon/LM_Query.h"
#include "langmon/LM_Rebind.h"
#include "langmon/LM_Values.h"
#include "langmon/tests/doubles/BarePort.h"
#include "langmon/tests/doubles/MonitorFixture.h"
#include "langmon/tests/doubles/RawPortPeer.h"
#include "platform/lasterror/LastError.h"

namespace {

// Sends commands to the monitor's printer-data entry by name, as the spooler does, and checks the
// reply, the last error, the returned count and the bytes that reached the port below. The fixture
// opens USB001 for printer P1; tests that need a manager attach a fake binding, which supplies the
// request values and records what is delivered. An outcome can therefore show in the caller's
// buffer, in the last error or in the delivered "RWResult". Printer options come from a cache, so
// tests sleep for its freshness time before they expect a new read. Hooks, port state and the
// printer's canned answers are staged directly to reach each refusal.
std::string CorpusDeviceId() {
  std::ifstream in(std::string(VOR_STATUS_CORPUS) + "/did_0", std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str().substr(1);
}

// A command can return FALSE with error 87 and still have written its reply, so ok alone says
// little; tests look at the error and the buffer.
struct Answer {
  BOOL ok;
  DWORD error;
  std::vector<uint8_t> out;
  DWORD returned;
};

// Gives 0 for a buffer under four bytes, so a 0 counts as a success reply only when at least four
// were asked for.
int32_t Word(const Answer& a) {
  int32_t w = 0;
  if (a.out.size() >= 4) std::memcpy(&w, a.out.data(), 4);
  return w;
}

// Later deliveries of the same name replace earlier ones. An empty result means either that
// nothing was delivered or that the delivery had no bytes.
std::vector<uint8_t> DeliveredLast(const char* name) {
  std::vector<uint8_t> last;
  for (const auto& d : lmtest::Deliveries())
    if (d.name == name) last = d.bytes;
  return last;
}

// Returns 0x7FFFFFFF unless the last "RWResult" had exactly four bytes, so a missing result can't
// pass for the 0 of a success.
int32_t RwResult() {
  const std::vector<uint8_t> b = DeliveredLast("RWResult");
  int32_t w = 0x7FFFFFFF;
  if (b.size() == 4) std::memcpy(&w, b.data(), 4);
  return w;
}

// The members are public because the case tables' plain functions and the thread function below
// reach the fixture through a pointer.
class Queries : public MonitorTest {
 public:
  void SetUp() override {
    MonitorTest::SetUp();
    ASSERT_TRUE(SPH_SetPrinterDriverKey(u"P1", u"KOVAL QZ-T2260N"));
    ASSERT_TRUE(SPH_SetPrinterAttributes(u"P1", PRINTER_ATTRIBUTE_ENABLE_BIDI));
    h_ = Open(u"USB001");
    ASSERT_NE(h_, 0u);
    port_ = Port(h_);
    // Deliveries made while the port was opened are dropped, so a test sees only those its own
    // commands cause.
    lmtest::Deliveries().clear();
  }
  void TearDown() override {
    // Fake bindings are released on each listed port before the base class takes the monitor down,
    // as they came from the test helper.
    for (LmPort* p = LmPortListHead(); p != nullptr; p = p->next) lmtest::FreeFakeBindings(p);
    MonitorTest::TearDown();
  }
  // A manager binding for P1 that records what it is given.
  LmManagerBinding* Bind(LmPort* port, DWORD v1 = 2) {
    // The default 2 agrees with the generation that the refresh stubs below copy into the port;
    // the refusal test shows -80 when the two differ.
    return lmtest::AddFakeBinding(port, lmtest::FakeKind::Open, 0, v1, 0x4D000001);
  }
  Answer Ask(HANDLE h, const std::u16string& name, DWORD size, DWORD fill = 0xAB) {
    Answer a{};
    // The 0xAB filling and the 0xEEEE count make an untouched output visible. A size of 0 passes a
    // null buffer, which is how a caller asks for the needed size.
    a.out.assign(size, static_cast<uint8_t>(fill));
    a.returned = 0xEEEE;
    std::u16string n = name;
    // Cleared first, so that an error left by an earlier call can't satisfy an expectation.
    SetLastError(0);
    a.ok = monitor.table->pfnGetPrinterDataFromPort(h, 0, n.data(), nullptr, 0,
                                                    size != 0 ? reinterpret_cast<LPWSTR>(a.out.data()) : nullptr,
                                                    size, &a.returned);
    a.error = GetLastError();
    return a;
  }
  Answer Ask(const std::u16string& name, DWORD size) { return Ask(h_, name, size); }
  // Writes the port's status row directly, so refusals that depend on single bits can be staged
  // without a printer reporting them.
  void SetStatusWords(DWORD w0, DWORD w1, DWORD w2) {
    const DWORD w[3] = {w0, w1, w2};
    LmStoreValue(LmFindValueEntry("PrinterStatus", static_cast<LmValueRow*>(port_->values), port_), w, 1);
  }
  // Each device-id control that reached the port below counts as one read of the printer. The log
  // grows until it is cleared, so clear it before counting.
  size_t DeviceIdRequests() {
    return static_cast<size_t>(std::count(lower.controlIds.begin(), lower.controlIds.end(), LM_CTL_DEVICE_ID));
  }

  HANDLE h_ = 0;
  LmPort* port_ = nullptr;
};

TEST_F(Queries, CommandRepliesAndLastErrors) {
  Bind(port_);
  port_->displayLangStatus = 1167;
  // Error 87 accompanies the replies as well as the unknown names, and only the reply column tells
  // them apart; 122 means that the buffer was too short and nothing was written. The LM_ query
  // accepts a longer name by its prefix, while IsWakeup must match exactly.
  struct Case {
    const char* what;
    std::u16string name;
    DWORD size;
    void (*before)(LmPort*);
    BOOL ok;
    DWORD error;
    int32_t reply;  // 0x7FFFFFFF: the buffer is left as it was
  } cases[] = {
      {"prefix of a status query", u"LM_DisplayLangStatusX", 4, nullptr, FALSE_, 87, 1167},
      {"wake-up probe", u"IsWakeup", 4, nullptr, FALSE_, 87, 330},
      {"wake-up probe, short buffer", u"IsWakeup", 2, nullptr, FALSE_, 122, 0x7FFFFFFF},
      {"exact names only", u"IsWakeupX", 4, nullptr, FALSE_, 87, 0x7FFFFFFF},
      {"stop without wake-up", u"Stop Polling", 4, nullptr, FALSE_, 87, -19},
      {"refresh while busy", u"Refresh:P1", 4, [](LmPort* p) { p->jobInProgress = 1; }, FALSE_, 87, -38},
      {"refresh, short buffer", u"Refresh:P1", 3, nullptr, FALSE_, 122, 0x7FFFFFFF},
      {"suspend during a job", u"Suspend", 4, [](LmPort* p) { p->state |= LM_DOC_STARTED; }, FALSE_, 87, -19},
      {"single exchange while busy", u"ToolBox:P1", 4, [](LmPort* p) { p->state |= LM_DOC_STARTED; }, FALSE_, 87, -38},
      {"single exchange, short buffer", u"ToolBox:P1", 2, nullptr, FALSE_, 122, 0x7FFFFFFF},
      {"unknown name", u"NoSuchValue", 4, nullptr, FALSE_, 87, 0x7FFFFFFF},
      {"conversation end", u"ToolBoxUstatusEnd:P1", 4, [](LmPort* p) { p->jobInProgress = 1; }, TRUE_, 0, 0x7FFFFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Undoes what the previous case staged, so that a job flag doesn't turn the next case into a
    // busy reply.
    port_->state &= ~LM_DOC_STARTED;
    port_->jobInProgress = 0;
    if (c.before != nullptr) c.before(port_);
    const Answer a = Ask(c.name, c.size);
    EXPECT_EQ(a.ok, c.ok);
    // The last error is compared only on failure; a successful call makes no promise about it.
    if (c.ok == FALSE_) {
      EXPECT_EQ(a.error, c.error);
    }
    if (c.reply == 0x7FFFFFFF) {
      EXPECT_TRUE(std::all_of(a.out.begin(), a.out.end(), [](uint8_t b) { return b == 0xAB; }));
    } else {
      EXPECT_EQ(Word(a), c.reply);
      EXPECT_EQ(a.returned, 4u);
    }
  }
  EXPECT_EQ(port_->jobInProgress, 0u) << "the conversation's end frees the port";
  port_->state &= ~LM_DOC_STARTED;
  EXPECT_EQ(RwResult(), 0) << "the conversation's end reports its outcome";
  DWORD r = 0;
  std::u16string n = u"IsWakeup";
  SetLastError(0);
  EXPECT_FALSE(monitor.table->pfnGetPrinterDataFromPort(0x1234, 0, n.data(), nullptr, 0, nullptr, 0, &r));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER) << "an unknown port";
}

// The value is a count word followed by 32-byte records, so its size is 4 + 32 * n. The 164 bytes
// asked for without a status block equal 4 + 5 * 32, while the sample device id gives 4 or 36.
TEST_F(Queries, InputTrayBeforeAndAfterAStatusBlock) {
  // A known model without a status block: nothing is known of the trays.
  Answer a = Ask(u"LM_InputTray", 0);
  EXPECT_EQ(a.error, ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(a.returned, 164u);
  a = Ask(u"LM_InputTray", 164);
  EXPECT_EQ(a.error, ERROR_INVALID_PARAMETER);
  EXPECT_TRUE(std::all_of(a.out.begin(), a.out.end(), [](uint8_t b) { return b == 0xAB; })) << "nothing written";

  lower.deviceId = CorpusDeviceId();
  Sleep(kLmOptionFreshMs);  // the cache is stale: the next query reads the printer
  a = Ask(u"LM_InputTray", 0);
  ASSERT_EQ(a.error, ERROR_INSUFFICIENT_BUFFER);
  const DWORD size = a.returned;
  // This also guards the copy below: words holds nine DWORDs, which is 36 bytes.
  ASSERT_TRUE(size == 4 || size == 36) << size;
  // The buffer is larger than the value on purpose: returned must give the bytes copied, and the
  // byte after them must keep its filling.
  a = Ask(u"LM_InputTray", 200);
  EXPECT_EQ(a.error, ERROR_INVALID_PARAMETER);
  EXPECT_EQ(a.returned, size) << "returned counts the bytes copied";
  DWORD words[9] = {};
  std::memcpy(words, a.out.data(), size);
  EXPECT_EQ(words[0], (size - 4) / 32);
  if (words[0] == 1) {
    const DWORD record[8] = {1, 3, 1, 0, 10000, 0xFFFFFFFF, 0xFFFFFFFF, 3};
    EXPECT_EQ(std::memcmp(words + 1, record, sizeof record), 0);
  }
  EXPECT_EQ(a.out[size], 0xAB) << "nothing beyond the value";
  // A buffer shorter than the value gets as many bytes as fit, here the first half of the count
  // word, and no size error.
  a = Ask(u"LM_InputTray", 2);
  EXPECT_EQ(a.returned, 2u);
  EXPECT_EQ(std::memcmp(a.out.data(), words, 2), 0);
  a = Ask(u"LM_MemorySizeInKByte", 4);
  DWORD kb = 0;
  std::memcpy(&kb, a.out.data(), 4);
  a = Ask(u"LM_MemorySizeInMByte", 4);
  DWORD mb = 0;
  std::memcpy(&mb, a.out.data(), 4);
  EXPECT_EQ(kb, mb * 1024);

  // With no device id the next stale read fails, and a text option then holds -1 in its first four
  // bytes in place of text.
  lower.deviceId.clear();
  Sleep(kLmOptionFreshMs);
  a = Ask(u"LM_SysName", 32);
  EXPECT_EQ(a.error, ERROR_INVALID_PARAMETER);
  EXPECT_EQ(Word(a), -1) << "a printer that does not answer";
}

TEST_F(Queries, OptionsWithinASecondReadThePrinterOnce) {
  lower.deviceId = CorpusDeviceId();
  // Lets anything cached while the port was opened go stale, so the first query below has to read
  // the printer.
  Sleep(kLmOptionFreshMs);
  lower.controlIds.clear();
  Ask(u"LM_SysName", 32);
  // A different option within the freshness time is served from the same read, so the cache covers
  // the options together and not each name alone.
  Ask(u"LM_MemorySizeInMByte", 4);
  EXPECT_EQ(DeviceIdRequests(), 1u);
  Sleep(kLmOptionFreshMs);
  Ask(u"LM_SysName", 32);
  EXPECT_EQ(DeviceIdRequests(), 2u);
}

TEST_F(Queries, OptionsOutliveThePortThatFedThem) {
  lower.deviceId = CorpusDeviceId();
  // The cache is shared between ports: the first port fills it, and the second then asks after the
  // first is closed.
  HANDLE second = Open(u"USB002");
  ASSERT_NE(second, 0u);
  Sleep(kLmOptionFreshMs);
  ASSERT_EQ(Ask(u"LM_InputTray", 0).error, ERROR_INSUFFICIENT_BUFFER);  // fed by USB001
  // The fixture's cleanup walks the port list, so bindings of a port that is closed early must be
  // released before the close.
  lmtest::FreeFakeBindings(port_);
  monitor.table->pfnClosePort(h_);
  h_ = 0;
  lower.deviceId = kKnownDeviceId;  // no status block from now on
  const Answer size = Ask(second, u"LM_InputTray", 0);
  // 164 is again the size for a model without a status block. The 4 or 36 fed by the closed port
  // would mean that its values were still in use.
  EXPECT_EQ(size.returned, 164u) << "the closed port's values went with it";
  const Answer read = Ask(second, u"LM_InputTray", 164);
  EXPECT_EQ(read.error, ERROR_INVALID_PARAMETER);
  EXPECT_EQ(read.out[0], 0xAB);
}

TEST_F(Queries, ServiceTagAndDisplayLanguage) {
  // Each pair gives a text to look for in a write and the reply to hand back. The replies repeat
  // the command line first and end with a form feed, as PJL answers do.
  lower.answerWrites = {{"@PJL INFO SERVICETAG", "@PJL INFO SERVICETAG\r\nQ7R8S9T\r\n\f"},
                        {"@PJL DINQUIRE LANG", "@PJL DINQUIRE LANG\r\nFRENCH\r\n\f"}};
  lower.printed.clear();
  Answer a = Ask(u"LM_ServiceTag", 16);
  EXPECT_EQ(a.error, ERROR_INVALID_PARAMETER);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(a.out.data())), "Q7R8S9T");
  EXPECT_EQ(lower.printed, kUelText + "@PJL INFO SERVICETAG\r\n" + kUelText);
  EXPECT_EQ(Word(Ask(u"LM_ServiceTagStatus", 4)), 0);
  a = Ask(u"LM_DisplayLang", 4);
  WORD lang = 0;
  std::memcpy(&lang, a.out.data(), 2);
  EXPECT_EQ(lang, 2u);
  EXPECT_EQ(Word(Ask(u"LM_DisplayLangStatus", 4)), 0);
  // The tag needs eight bytes with its terminator, so three are refused with a size error.
  a = Ask(u"LM_ServiceTag", 3);
  EXPECT_EQ(a.error, ERROR_INSUFFICIENT_BUFFER);

  // A queued job keeps the query away from the printer: the text comes back empty, the status is
  // 1906 and nothing is written below.
  LmHooks().queueJob(port_, 21);
  lower.printed.clear();
  a = Ask(u"LM_ServiceTag", 16);
  EXPECT_EQ(a.out[0], 0) << "an empty text while jobs are queued";
  EXPECT_EQ(Word(Ask(u"LM_ServiceTagStatus", 4)), 1906);
  EXPECT_TRUE(lower.printed.empty());
  LmHooks().dropJobs(port_);
  // Both sources of an answer are removed, the canned reply and the device id, so the query finds
  // a silent printer.
  lower.answerWrites.clear();
  lower.deviceId.clear();
  Ask(u"LM_ServiceTag", 16);
  EXPECT_EQ(Word(Ask(u"LM_ServiceTagStatus", 4)), 1167) << "a printer that does not answer";
}

TEST_F(Queries, GetPjlPassesThePackedTextAndRespectsTheBuffer) {
  // The even length matters, because the text is packed two bytes to a UTF-16 unit: 14 bytes fill
  // exactly seven units after the colon.
  const std::string pjl = "@PJL INFO ID\r\n";  // 14 bytes, no terminator of its own
  std::u16string name = u"GetPJL:";
  std::u16string packed(pjl.size() / 2, u'\0');
  std::memcpy(&packed[0], pjl.data(), pjl.size());
  name += packed;
  lower.answerWrites = {{"@PJL INFO ID", "@PJL INFO ID\r\n\"Lumitone K2260N\"\r\n\f"}};
  lower.printed.clear();
  // The reply is longer than ten bytes and is cut there without a terminator, so the check below
  // builds its string with an explicit length.
  Answer a = Ask(name, 10);
  EXPECT_EQ(a.error, ERROR_INVALID_PARAMETER);
  EXPECT_EQ(lower.printed, pjl) << "the text ends with the name";
  EXPECT_EQ(a.returned, 10u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(a.out.data()), 10), "@PJL INFO ");
}

TEST_F(Queries, RefreshRequestAsksForTheWantedGroups) {
  Bind(port_);
  // The manager's "RefreshStatus" value lists the wanted groups, separated by semicolons.
  // PrinterStatus adds no PJL query of its own, and the others share one pair of escape sequences.
  struct Case {
    const char* what;
    const char* wanted;
    std::string sent;
  } cases[] = {
      {"status and tag", "PrinterStatus;ServiceTag", kUelText + "@PJL INFO SERVICETAG\r\n" + kUelText},
      {"display, status, tag", "PrinterDisplay;ServiceTag;PrinterStatus",
       kUelText + "@PJL INFO STATUS\r\n@PJL INFO SERVICETAG\r\n" + kUelText},
      {"language", "DisplayLang", kUelText + "@PJL DINQUIRE LANG\r\n" + kUelText},
  };
  lower.answerWrites = {{"@PJL INFO SERVICETAG", "@PJL INFO SERVICETAG\r\nZ1Y2X3W\r\n\f"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    lmtest::SetManagerValue("RefreshStatus", c.wanted, std::strlen(c.wanted));
    lower.printed.clear();
    const Answer a = Ask(u"Refresh:P1", 4);
    EXPECT_EQ(Word(a), 0);
    EXPECT_EQ(lower.printed, c.sent);
  }
  // The tag is read from the port's value table after the loop, which shows that the refresh
  // stored the answer and didn't only send the question.
  LmValueRow* tag = LmFindValueEntry("ServiceTag", static_cast<LmValueRow*>(port_->values), port_);
  ASSERT_NE(tag->value, nullptr);
  EXPECT_EQ(std::string(static_cast<const char*>(tag->value)), "Z1Y2X3W") << "the reply parser stores the tag";
}

TEST_F(Queries, RefreshRefusals) {
  LmManagerBinding* b = Bind(port_);
  // The length 10 covers the text without its terminator.
  lmtest::SetManagerValue("RefreshStatus", "ServiceTag", 10);
  struct Case {
    const char* what;
    void (*before)(Queries*, LmManagerBinding*);
    int32_t reply;
  } cases[] = {
      {"a job is queued", [](Queries* q, LmManagerBinding*) { LmHooks().queueJob(q->port_, 9); }, -19},
      {"status word 1 has 0x100", [](Queries* q, LmManagerBinding*) { q->SetStatusWords(0, 0x100, 0); }, -37},
      {"another generation", [](Queries*, LmManagerBinding* m) { m->version[1] = 4; }, -80},
      {"the printer prints", [](Queries* q, LmManagerBinding*) { q->SetStatusWords(0, 0, 0x8); }, -38},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    lower.deviceId = kKnownDeviceId;
    c.before(this, b);
    // The refresh itself rewrites the status words; refusals on the words
    // are seen on a printer whose refresh leaves them as set.
    LmHooks().refreshStatus = [](LmPort* p) {
      // Gives the port generation 2, the same as the binding, so only the case that changes the
      // binding to 4 is refused for its generation.
      LmVersionCopy(p->version, 0, 2);
      return 1;
    };
    lower.printed.clear();
    EXPECT_EQ(Word(Ask(u"Refresh:P1", 4)), c.reply);
    EXPECT_TRUE(lower.printed.empty()) << "nothing is sent";
    // Each case is undone here: the queue is emptied, the status words lose the refused bits, and
    // the binding returns to generation 2.
    LmHooks().dropJobs(port_);
    SetStatusWords(0, 2048, 0);
    b->version[1] = 2;
  }
}

// Of the printers added, only P2 joins P1. P3 is on another port, the driver of P4 names another
// monitor, and P5 has a server name. A printer with bidi off keeps its binding and is only
// flagged.
TEST_F(Queries, RebindingFollowsThePrintersOnThePort) {
  ASSERT_TRUE(SPH_SetPrinterAttributes(u"P1", 0));
  STO_AddDriver({u"KOVAL QZ-T2260N", nullptr, 3, u"vorgfx", u"model.ddd", u"vorui", nullptr, nullptr, kLmMonitorNameN,
                 nullptr});
  STO_AddDriver({u"Other Driver", nullptr, 3, u"x", u"y", u"z", nullptr, nullptr, u"Other Monitor", nullptr});
  ASSERT_EQ(SPH_AddPrinter(u"P2", u"KOVAL QZ-T2260N", u"USB001", PRINTER_ATTRIBUTE_ENABLE_BIDI), ERROR_SUCCESS);
  ASSERT_EQ(SPH_AddPrinter(u"P3", u"KOVAL QZ-T2260N", u"USB002", PRINTER_ATTRIBUTE_ENABLE_BIDI), ERROR_SUCCESS);
  ASSERT_EQ(SPH_AddPrinter(u"P4", u"Other Driver", u"USB001", 0), ERROR_SUCCESS);
  ASSERT_EQ(SPH_AddPrinter(u"\\\\srv\\P5", u"KOVAL QZ-T2260N", u"USB001", 0), ERROR_SUCCESS);
  // Lists the bindings in chain order, with a minus for bidi off and a plus otherwise, so one
  // comparison covers membership, order and flags.
  auto names = [this] {
    std::vector<std::u16string> n;
    for (auto* b = static_cast<LmManagerBinding*>(port_->bindings); b != nullptr; b = b->next)
      n.push_back(std::u16string(b->printerName) + ((b->flags & LM_BINDING_BIDI_OFF) ? u"-" : u"+"));
    return n;
  };
  LmRebindManagers(port_);
  EXPECT_EQ(names(), (std::vector<std::u16string>{u"P1-", u"P2+"}));
  ASSERT_TRUE(SPH_SetPrinterAttributes(u"P2", 0));
  LmRebindManagers(port_);
  EXPECT_EQ(names(), (std::vector<std::u16string>{u"P1-", u"P2-"})) << "bidi off keeps the binding";
  ASSERT_TRUE(SPH_SetPrinterAttributes(u"P1", PRINTER_ATTRIBUTE_ENABLE_BIDI));
  ASSERT_TRUE(SPH_RemovePrinter(u"P2"));
  LmRebindManagers(port_);
  EXPECT_EQ(names(), (std::vector<std::u16string>{u"P1+"}));
  // P6 is added and P1 deleted before a single rebind, so the chain loses its only binding and
  // gains another in one pass; the port's current printer must follow.
  ASSERT_EQ(SPH_AddPrinter(u"P6", u"KOVAL QZ-T2260N", u"USB001", PRINTER_ATTRIBUTE_ENABLE_BIDI), ERROR_SUCCESS);
  ASSERT_EQ(STO_DeletePrinter(u"P1"), ERROR_SUCCESS);
  LmRebindManagers(port_);
  EXPECT_EQ(names(), (std::vector<std::u16string>{u"P6+"}));
  EXPECT_EQ(std::u16string(port_->printerName), u"P6") << "the first binding's printer becomes current";
}

TEST_F(Queries, ToolBoxOverThePortBelow) {
  Bind(port_);
  // The explicit length keeps the zero byte inside the data; a plain C string would end after the
  // first byte.
  const std::string bytes("\x1B\x00\x01TB\xFF", 6);
  lmtest::SetManagerValue("TBValue", bytes.data(), bytes.size());
  lower.answerWrites = {{bytes, std::string("REPLY\x00\x02", 7)}};
  lower.printed.clear();
  Answer a = Ask(u"ToolBox:P1", 4);
  EXPECT_EQ(Word(a), 0);
  EXPECT_EQ(lower.printed, bytes) << "the bytes go unchanged";
  // The printer answers seven bytes and eight are delivered, as a zero is put after the reply. The
  // zero inside the reply doesn't end it.
  EXPECT_EQ(DeliveredLast("TBValue"), (std::vector<uint8_t>{'R', 'E', 'P', 'L', 'Y', 0, 2, 0}));
  EXPECT_EQ(RwResult(), 0);

  lmtest::Deliveries().clear();
  lower.printed.clear();
  a = Ask(u"ToolBox:P1", 2);
  EXPECT_EQ(a.error, ERROR_INSUFFICIENT_BUFFER);
  EXPECT_TRUE(lower.printed.empty());
  // A refusal is reported twice, as the last error and as the delivered result, so a manager that
  // sees only the latter still learns of it.
  EXPECT_EQ(RwResult(), 122);

  // A conversation: a write, then the printer's answer.
  lmtest::SetManagerValue("ToolBoxUstatusRead", "@PJL ECHO 1\r\n", 13);
  lower.answerWrites = {{"@PJL ECHO 1", "@PJL ECHO 1\r\n\f"}};
  lower.printed.clear();
  a = Ask(u"ToolBoxUstatusRead:P1", 4);
  // Nothing may be sent by this early call; the check after the successful one finds the text only
  // once.
  EXPECT_EQ(RwResult(), 87) << "no conversation is open";
  a = Ask(u"ToolBoxUstatusStart:P1", 4);
  EXPECT_EQ(port_->jobInProgress, 1u);
  EXPECT_EQ(RwResult(), 0);
  a = Ask(u"ToolBoxUstatusStart:P1", 4);
  EXPECT_EQ(a.error, ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RwResult(), 218) << "a second start while one is open";
  EXPECT_EQ(Word(Ask(u"Refresh:P1", 4)), -38) << "an open conversation keeps refreshes away";
  a = Ask(u"ToolBoxUstatusRead:P1", 4);
  EXPECT_EQ(RwResult(), 0);
  EXPECT_EQ(lower.printed, "@PJL ECHO 1\r\n");
  lmtest::SetManagerValue("ToolBoxUstatusRead", "GetResponse", 11);
  a = Ask(u"ToolBoxUstatusRead:P1", 4);
  EXPECT_EQ(RwResult(), 0);
  const std::string echo = "@PJL ECHO 1\r\n\f";
  std::vector<uint8_t> expected(echo.begin(), echo.end());
  expected.push_back(0);
  EXPECT_EQ(DeliveredLast("TBValue"), expected);
  EXPECT_TRUE(Ask(u"ToolBoxUstatusEnd:P1", 4).ok);
  EXPECT_EQ(port_->jobInProgress, 0u);
}

// A command on the spooler's thread, for the commands below.
struct Command {
  Queries* queries;
  std::u16string name;
  // The marker stays if the thread never ran, so a missing reply can't look like the expected 0.
  int32_t reply = 0x7FFFFFFF;
};

DWORD AskOnItsThread(void* parameter) {
  auto* c = static_cast<Command*>(parameter);
  // The tester reads this only after waiting for the thread to end, so the field needs no lock.
  c->reply = Word(c->queries->Ask(c->name, 4));
  return 0;
}

// While another path's session holds the port below, its owner holds the
// I/O mutex for its reads and refreshes: the refresh request, a single
// exchange and the conversation's calls reach the printer only once that
// is released, and a hold past the 30 s bound answers busy.
TEST_F(Queries, CommandsWaitForTheIoMutexOfASessionBelow) {
  Bind(port_);
  lmtest::SetManagerValue("RefreshStatus", "ServiceTag", 10);
  lmtest::SetManagerValue("TBValue", "TB", 2);
  lmtest::SetManagerValue("ToolBoxUstatusRead", "@PJL ECHO 1\r\n", 13);
  struct Case {
    const char* what;
    std::u16string name;
    bool inConversation;
    // Four holds of 5000 ms stay within the 30 s bound and one of 31000 ms exceeds it. The sleeps
    // alone take 51 s, so this test is slow by design.
    DWORD holdMs;
    int32_t result;  // "RWResult"; the refresh request's reply
  } cases[] = {
      {"refresh request", u"Refresh:P1", false, 5000, 0},
      {"single exchange", u"ToolBox:P1", false, 5000, 0},
      {"conversation start", u"ToolBoxUstatusStart:P1", false, 5000, 0},
      {"conversation write", u"ToolBoxUstatusRead:P1", true, 5000, 0},
      {"single exchange past the bound", u"ToolBox:P1", false, 31000, -38},
  };
  // Takes a snapshot of the write count and the reads still waiting. The lock is needed because
  // the command's thread works on the same object.
  auto ioBelow = [this] {
    std::lock_guard<std::mutex> g(lower.lock);
    return std::make_pair(lower.writes, lower.reads.size());
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.inConversation) {
      // The conversation is opened before the mutex is taken, since the start command would itself
      // have to wait for it.
      Ask(u"ToolBoxUstatusStart:P1", 4);
      ASSERT_EQ(port_->jobInProgress, 1u);
    }
    {
      std::lock_guard<std::mutex> g(lower.lock);
      // One waiting read makes a drain visible: a command that only empties the input changes the
      // number of reads even when it writes nothing.
      lower.reads = {"stale\r\n"};  // what a drain takes
    }
    ASSERT_TRUE(LmOpenSession(port_)) << "another path's session below";
    // The test thread owns the mutex from here and must release it itself, as a mutex can be
    // released only by its owner.
    ASSERT_EQ(WaitForSingleObject(port_->ioMutex, 0), WAIT_OBJECT_0);
    const auto before = ioBelow();
    lmtest::Deliveries().clear();
    Command command{this, c.name};
    const HANDLE th = CreateThread(nullptr, 0, AskOnItsThread, &command, 0, nullptr);
    ASSERT_NE(th, 0u);
    Sleep(c.holdMs);
    // The snapshot must be unchanged after the whole hold, which shows that the command neither
    // wrote nor drained early.
    EXPECT_EQ(ioBelow(), before) << "nothing below while the mutex is held";
    ReleaseMutex(port_->ioMutex);
    EXPECT_EQ(WaitForSingleObject(th, 60000), WAIT_OBJECT_0);
    CloseHandle(th);
    if (c.result == 0) {
      EXPECT_NE(ioBelow(), before) << "the command's I/O once it is released";
    } else {
      // A command that gave up must also stay away from the printer after the release, or it would
      // do work already answered as busy.
      EXPECT_EQ(ioBelow(), before);
    }
    // The refresh request answers in the caller's buffer and the ToolBox commands through the
    // delivered result, so the value comes from different places.
    EXPECT_EQ(c.name == u"Refresh:P1" ? command.reply : RwResult(), c.result);
    EXPECT_TRUE(LmEndSession(port_));
    if (port_->jobInProgress) Ask(u"ToolBoxUstatusEnd:P1", 4);  // a start opened one
  }
}

TEST_F(Queries, ToolBoxOverTheRawPrintPort) {
  lmtest::RawPortPeer peer;
  peer.replyAfter = 1u << 30;  // never answers
  ASSERT_TRUE(peer.Start(120));
  const std::u16string portName = u"IP_" + std::u16string(peer.host.begin(), peer.host.end());
  SPH_AddPort(portName.c_str(), u"TCPMON.DLL", u"Standard TCP/IP Port");
  // The port appears in the spooler's list, which gives it its TCP/IP kind, and as a key of the
  // TCP/IP monitor, which holds the address to connect to.
  std::u16string key = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Standard TCP/IP Port\\Ports\\" + portName;
  HKEY k = 0;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  const std::u16string host(peer.host.begin(), peer.host.end());
  // The size is in bytes and includes the terminator: an address of nine characters takes (9 + 1)
  // * 2 = 20.
  RegSetValueExW(k, u"IPAddress", 0, REG_SZ, reinterpret_cast<const BYTE*>(host.c_str()),
                 static_cast<DWORD>((host.size() + 1) * 2));
  RegCloseKey(k);
  STO_AddPrinter({u"N1", u"KOVAL QZ-T2260N", portName.c_str(), nullptr, nullptr, PRINTER_ATTRIBUTE_ENABLE_BIDI});
  HANDLE h = 0;
  std::u16string n = portName, printer = u"N1";
  ASSERT_TRUE(monitor.table->pfnOpenPortEx(monitor.handle, lower.monitorHandle, n.data(), printer.data(), &h, &lower.table));
  LmPort* net = Port(h);
  ASSERT_TRUE(net->kind & LM_KIND_TCPIP);
  // The bindings made by the open are removed first, so that the recording one added next is the
  // only one to answer for N1.
  LmManagerUnbindAll(net);
  LmManagerBinding* b = lmtest::AddFakeBinding(net, lmtest::FakeKind::Open, 0, 2, 0x4D000002);
  // The binding owns its name, so the old text is freed before the copy replaces it. The part of a
  // command after the colon names the printer and has to match.
  LmFreeW(b->printerName);
  b->printerName = LmStrDupW(u"N1");
  LmHooks().refreshStatus = [](LmPort* p) {  // an answering printer of this generation
    LmVersionCopy(p->version, 0, 2);
    return 1;
  };
  const std::string bytes("\x1B%-12345X@PJL SET X=1\r\n", 23);
  lmtest::SetManagerValue("TBValue2", bytes.data(), bytes.size());
  // This command takes its bytes from "TBValue2" and not from "TBValue", and it makes one
  // connection of its own to the printer instead of using the port below.
  const Answer a = Ask(h, u"ToolBox2:N1", 4);
  EXPECT_EQ(Word(a), 0);
  EXPECT_EQ(peer.Received(bytes.size()), bytes);
  EXPECT_TRUE(peer.ClientClosed()) << "connect, bytes, close";
  EXPECT_EQ(peer.Connections(), 1);
  EXPECT_EQ(RwResult(), 0);
  EXPECT_TRUE(DeliveredLast("TBValue").empty()) << "no reply is read";
  EXPECT_TRUE(lower.printed.empty()) << "nothing went through the port below";
}

}  // namespace
