// The status-value table: storing, the flush by delivery kind over open,
// closed and manager-less bindings, the first delivery, the spooler's port
// status, the derived error values and the per-job deliveries.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "langmon/LM_JobRecords.h"
#include "langmon/LM_Values.h"
#include "langmon/tests/doubles/BarePort.h"
#include "langmon/tests/doubles/FreshStore.h"
#include "platform/kernel/Kernel.h"
#include "platform/spoolhost/SpoolHost.h"
#include "platform/store/StoreAdmin.h"

namespace {

using lmtest::AddFakeBinding;
using lmtest::BarePort;
using lmtest::Deliveries;
using lmtest::FakeKind;

// The values lie 0x100 apart so that a test can add a binding's index to them and still have a
// different handle for every binding.
constexpr HANDLE kOpen = 0x100, kClosed = 0x200, kNone = 0x300;

// A block too short for the word reads as 0, so a test that expects 0 should check the size of the
// block as well.
DWORD WordAt(const std::vector<uint8_t>& b, size_t at) {
  DWORD w = 0;
  if (at + 4 <= b.size()) std::memcpy(&w, b.data() + at, 4);
  return w;
}

// The pointers lead into the recorded list itself. Fetch them again after a step that delivers or
// clears, as the job info test does after the job's end.
std::vector<const lmtest::Delivery*> To(HANDLE manager, const std::string& name) {
  std::vector<const lmtest::Delivery*> out;
  for (const lmtest::Delivery& d : Deliveries())
    if (d.manager == manager && d.name == name) out.push_back(&d);
  return out;
}

// Every test starts from a fresh store and a reset spooler that knows one printer, P1 on USB001.
// Tests that loop over cases and count spooler calls reset the spooler again for each case.
class Values : public ::testing::Test {
 protected:
  void SetUp() override {
    lmtest::UseFreshStore();
    SPH_Reset();
    STO_AddPrinter({u"P1", u"KOVAL QZ-T2260N", u"USB001", nullptr, nullptr, 0});
  }
};

TEST_F(Values, SizesStoresAndLookups) {
  BarePort p;
  const LmValueRow* t = LmValueTemplate();
  size_t rows = 0;
  while (t[rows].name != nullptr) ++rows;
  // The template ends at the row with a null name. The constant must equal the number of rows
  // before it, so adding a row means changing both.
  EXPECT_EQ(rows, kLmValueRows);
  EXPECT_EQ(LmValueSize(p.Row("SendingJobInfo")), kLmSendingJobInfoSize);
  EXPECT_EQ(LmValueSize(p.Row("PrintingJobInfo2")), kLmPrintingJobInfo2Size);
  EXPECT_EQ(LmFindValueEntry("printerstatus", static_cast<LmValueRow*>(p.port->values), p.port), nullptr)
      << "names are case-sensitive";
  // A list reports count x element + 4; no block, no size.
  LmValueRow* bins = p.Row("PrinterBinConfig");
  EXPECT_EQ(LmValueSize(bins), 0u);
  for (DWORD count : {0u, 1u, 6u}) {
    // The block of the round before is released first; in the first round there is none yet. Six
    // elements then make 4 + 12 * 6 = 76 bytes.
    LmFree(bins->value);
    bins->value = LmAlloc(4 + 12 * count);
    std::memcpy(bins->value, &count, 4);
    EXPECT_EQ(LmValueSize(bins), 4 + 12 * count);
  }
  // Unchanged bytes stay clean unless forced.
  LmValueRow* toner = p.Row("TonerRemain");
  const DWORD forty = 40;
  EXPECT_EQ(LmStoreValue(toner, &forty, 0), 1);
  EXPECT_EQ(LmStoreValue(toner, &forty, 0), 0);
  // The third argument makes the store report a change although the same 40 is already there.
  EXPECT_EQ(LmStoreValue(toner, &forty, 1), 1);
  EXPECT_EQ(LmStoreValue(p.Row("Port"), &forty, 1), 0) << "a row of size 0 stores nothing";
  // Rows of some generations only: both editions here (0, 2) and (0, 4)
  // lack them, later generations have them.
  struct Generation {
    DWORD w0, w1;
    bool has;
  };
  // Either word can bring the row in: {1, 0} does it through word 0 and {0, 0x10} through word 1.
  // A port whose generation is not known yet, {0, 0}, does without it.
  for (const Generation g : {Generation{0, 2, false}, Generation{0, 4, false}, Generation{0, 0x10, true},
                             Generation{1, 0, true}, Generation{0, 0, false}}) {
    p.port->version[0] = g.w0;
    p.port->version[1] = g.w1;
    EXPECT_EQ(p.Row("OppPaperType5") != nullptr, g.has) << g.w0 << "," << g.w1;
    EXPECT_NE(p.Row("OppPaperType4"), nullptr) << "rows of all generations";
  }
}

// A case names the bindings, the expected result of the flush and the calls each binding should
// see. A closed binding gets no call and still counts as served, while a binding without a manager
// leaves the value undelivered if its turn comes.
struct FlushCase {
  const char* what;
  const char* value;
  std::vector<FakeKind> bindings;  // in list order, generation (0, 2) unless otherGeneration
  bool otherGeneration;
  DWORD word1;                     // PrinterStatus word 1 for kind 8
  int current;                     // index of the current binding, -1 none
  bool delivered;
  std::vector<size_t> callsPerBinding;
  bool replaced;                   // kind 8: the binding got {0, 0x200, 0}
};

// Kinds 1 and 8 walk the bindings in list order and give up at the first one without a manager.
// Open, Closed, NoManager therefore gives calls {1, 0, 0} and result 0, although the first
// delivery has gone out; with NoManager in front the open binding gets nothing. Kind 9 skips
// bindings of another generation before it looks for their manager, and kind 6 looks at the
// current binding alone.
TEST_F(Values, FlushDeliversByKind) {
  const FlushCase cases[] = {
      {"kind 1, open and closed", "TonerRemain", {FakeKind::Open, FakeKind::Closed}, false, 0, -1, true, {1, 0}, false},
      {"kind 1, a manager-less binding fails it", "TonerRemain",
       {FakeKind::Open, FakeKind::Closed, FakeKind::NoManager}, false, 0, -1, false, {1, 0, 0}, false},
      {"kind 1, manager-less first stops at once", "TonerRemain", {FakeKind::NoManager, FakeKind::Open}, false, 0, -1,
       false, {0, 0}, false},
      {"kind 8, same generation", "PrinterStatus", {FakeKind::Open, FakeKind::Closed}, false, 0, -1, true, {1, 0}, false},
      {"kind 8, other generation", "PrinterStatus", {FakeKind::Open}, true, 0, -1, true, {1}, true},
      {"kind 8, other generation, any-generation bit", "PrinterStatus", {FakeKind::Open}, true, 0x100, -1, true, {1},
       false},
      {"kind 8, manager-less", "PrinterStatus", {FakeKind::Open, FakeKind::NoManager}, false, 0, -1, false, {1, 0},
       false},
      {"kind 9, same generation", "ServiceTag", {FakeKind::Open, FakeKind::Closed}, false, 0, -1, true, {1, 0}, false},
      {"kind 9, other generation is passed over", "ServiceTag", {FakeKind::Open, FakeKind::NoManager}, true, 0, -1, true,
       {0, 0}, false},
      {"kind 6, open current", "JobStatus", {FakeKind::NoManager, FakeKind::Open}, false, 0, 1, true, {0, 1}, false},
      {"kind 6, closed current", "JobStatus", {FakeKind::Closed}, false, 0, 0, true, {0}, false},
      {"kind 6, manager-less current", "JobStatus", {FakeKind::Open, FakeKind::NoManager}, false, 0, 1, false, {0, 0},
       false},
      {"kind 6, no current", "JobStatus", {FakeKind::Open}, false, 0, -1, false, {0}, false},
  };
  for (const FlushCase& c : cases) {
    SCOPED_TRACE(c.what);
    BarePort p;
    p.port->version[1] = 2;
    std::vector<LmManagerBinding*> bs;
    const HANDLE managers[] = {kOpen, kClosed, kNone};
    // The port is generation (0, 2), so a binding with 4 in the second word belongs to another
    // generation.
    for (size_t i = 0; i < c.bindings.size(); ++i)
      bs.push_back(AddFakeBinding(p.port, c.bindings[i], 0, c.otherGeneration ? 4 : 2, managers[i] + static_cast<HANDLE>(i)));
    // Kind 6 depends on this pointer: with none set, the flush fails even though an open binding
    // is in the list.
    if (c.current >= 0) p.port->currentBinding = bs[c.current];
    uint8_t bytes[32] = {7};
    // Word 1 decides what a binding of another generation sees of PrinterStatus. With 0x100 set it
    // gets the words as they are; without it they are replaced by {0, 0x200, 0}.
    std::memcpy(bytes + 4, &c.word1, 4);
    p.Store(c.value, bytes);
    EXPECT_EQ(LmFlushValues(p.port), c.delivered ? 1 : 0);
    LmValueRow* row = p.Row(c.value);
    EXPECT_EQ(row->dirty, c.delivered ? 0u : 1u) << "an undelivered value stays dirty";
    EXPECT_NE(row->value, nullptr) << "these values keep their block";
    for (size_t i = 0; i < bs.size(); ++i) {
      const auto got = To(bs[i]->manager, c.value);
      EXPECT_EQ(got.size(), c.callsPerBinding[i]) << "binding " << i;
      if (!got.empty() && std::strcmp(c.value, "PrinterStatus") == 0) {
        const std::vector<uint8_t>& v = got[0]->bytes;
        // The size is asserted first because WordAt would turn a short block into a 0, which some
        // cases expect.
        ASSERT_EQ(v.size(), 12u);
        EXPECT_EQ(WordAt(v, 4), c.replaced ? 0x200u : c.word1);
      }
    }
  }
}

TEST_F(Values, QueuedJobsGetAValueOncePerBindingAndItIsFreed) {
  BarePort p;
  LmManagerBinding* a = AddFakeBinding(p.port, FakeKind::Open, 0, 2, kOpen);
  LmManagerBinding* b = AddFakeBinding(p.port, FakeKind::Open, 0, 2, kOpen + 1);
  // A record takes its binding from currentBinding at the moment it is added, so the pointer has
  // to be set before each add. The result is two records for a and one for b, all with job number
  // 5.
  for (LmManagerBinding* owner : {a, a, b}) {
    p.port->currentBinding = owner;
    LmJobRecordAdd(5, p.port);
  }
  const DWORD queue = 3;
  p.Store("PrinterQueue", &queue);
  EXPECT_EQ(LmFlushValues(p.port), 1);
  EXPECT_EQ(To(kOpen, "PrinterQueue").size(), 1u) << "two jobs of one binding, one delivery";
  EXPECT_EQ(To(kOpen + 1, "PrinterQueue").size(), 1u);
  EXPECT_EQ(p.Row("PrinterQueue")->value, nullptr) << "a value without the keep bit goes after delivery";
  // A record that lost its binding keeps the value dirty; the next flush tries again.
  static_cast<LmJobRecord*>(p.port->jobHead)->binding = nullptr;
  p.Store("PrinterQueue", &queue);
  EXPECT_EQ(LmFlushValues(p.port), 0);
  EXPECT_EQ(p.Row("PrinterQueue")->dirty, 1u);
  // A mark left standing would make the next flush pass over that binding, since the marks are
  // what keeps a binding with two jobs from being served twice.
  EXPECT_EQ(a->served + b->served, 0u) << "served marks do not outlive the flush";
}

TEST_F(Values, FirstDeliveryPushesHeldValues) {
  BarePort p;
  p.port->version[1] = 2;
  LmManagerBinding* same = AddFakeBinding(p.port, FakeKind::Open, 0, 2, kOpen);
  // Generation (0, 4) against the port's (0, 2): this binding stands for a manager of another
  // edition.
  LmManagerBinding* other = AddFakeBinding(p.port, FakeKind::Open, 0, 4, kOpen + 1);
  const uint8_t bytes[300] = {1};
  for (const char* name : {"TonerRemain", "JobStatus", "PrinterStatus", "ServiceTag", "SendingJobInfo", "PrinterQueue",
                           "SpooledFileInfo", "PageCount"})
    p.Store(name, bytes);
  EXPECT_EQ(LmPushValuesToBinding(p.port, same), 5) << "kinds 1, 6, 8 and 9 only, SpooledFileInfo never";
  // Two values fewer than the first binding got; ServiceTag is one of those held back.
  EXPECT_EQ(LmPushValuesToBinding(p.port, other), 3) << "kind 9 only to the same generation";
  ASSERT_EQ(To(kOpen + 1, "PrinterStatus").size(), 1u);
  // The first delivery replaces the status words for another generation just as the flush does.
  EXPECT_EQ(WordAt(To(kOpen + 1, "PrinterStatus")[0]->bytes, 4), 0x200u);
  EXPECT_TRUE(To(kOpen + 1, "ServiceTag").empty());
  // A missing binding is told apart from a push that found nothing to send, hence -1 and not a
  // count.
  EXPECT_EQ(LmPushValuesToBinding(p.port, nullptr), -1);
  EXPECT_EQ(p.Row("TonerRemain")->dirty, 1u) << "a push leaves the flush's marks alone";
}

// status and severity are what the spooler is given, bits what the binding keeps in
// portStatusBits. They can differ in content: the spooler gets a single status, while the bits of
// several matching rows are joined.
struct PortStatusCase {
  const char* what;
  DWORD words[3];
  DWORD bindingGeneration;
  DWORD status, severity, bits;
};

// Words {0, 0x40000000, 0x10} match the offline and the warming-up rows: the spooler is told
// offline as an error, and the binding keeps both bits. For another generation the spooler gets 0
// and 0, and the bits become NOT_AVAILABLE unless word 1 has 0x100, as in 0x40000100, where the
// mapped bits stay.
TEST_F(Values, PortStatusFollowsTheStatusWords) {
  const PortStatusCase cases[] = {
      {"offline", {0, 0x40000000, 0}, 2, PORT_STATUS_OFFLINE, PORT_STATUS_TYPE_ERROR, PRINTER_STATUS_USER_INTERVENTION},
      {"warming up", {0, 0, 0x10}, 2, PORT_STATUS_WARMING_UP, PORT_STATUS_TYPE_INFO, PRINTER_STATUS_WARMING_UP},
      {"nothing", {0, 0, 0}, 2, 0, 0, 0},
      {"two rows: the first one's status, both bits", {0, 0x40000000, 0x10}, 2, PORT_STATUS_OFFLINE,
       PORT_STATUS_TYPE_ERROR, PRINTER_STATUS_USER_INTERVENTION | PRINTER_STATUS_WARMING_UP},
      {"toner low without the decoder's flag reads as row 51", {0, 0, 0x2}, 2, PORT_STATUS_USER_INTERVENTION,
       PORT_STATUS_TYPE_WARNING, PRINTER_STATUS_USER_INTERVENTION},
      {"other generation", {0, 0x40000000, 0}, 4, 0, 0, PRINTER_STATUS_NOT_AVAILABLE},
      {"other generation, device bits keep the mapping's bits", {0, 0x40000100, 0}, 4, 0, 0,
       PRINTER_STATUS_USER_INTERVENTION},
  };
  for (const PortStatusCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The log has to start empty in each round, as exactly one entry is expected below.
    SPH_Reset();
    BarePort p;
    p.port->version[1] = 2;
    LmManagerBinding* b = AddFakeBinding(p.port, FakeKind::Open, 0, c.bindingGeneration, kOpen);
    ASSERT_EQ(LmSetPortStatusLocked(p.port, b, c.words), 1);
    const auto log = SPH_SetPortLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_TRUE(log[0].port == u"USB001");
    // Level 3 is the PORT_INFO_3 form, which carries a status, a severity and an optional text.
    // The monitor sends no text of its own.
    EXPECT_EQ(log[0].level, 3u);
    EXPECT_EQ(log[0].status, c.status);
    EXPECT_EQ(log[0].severity, c.severity);
    EXPECT_FALSE(log[0].hasText);
    EXPECT_EQ(b->portStatusBits, c.bits);
    EXPECT_EQ(p.port->lastPortStatusSeverity, c.severity);
  }
}

TEST_F(Values, PortStatusNeverWaitsForTheNamedMutex) {
  BarePort p;
  p.port->version[1] = 2;
  LmManagerBinding* b = AddFakeBinding(p.port, FakeKind::Open, 0, 2, kOpen);
  lmtest::AddFakeBinding(p.port, FakeKind::NoManager, 0, 2, kNone);
  const DWORD words[3] = {0, 0x40000000, 0};
  p.Store("PrinterStatus", words);
  EXPECT_EQ(LmSetPortStatus(p.port), 0) << "the manager-less binding sets no port status";
  // The open binding was still reported, so a result of 0 from the whole pass does not mean that
  // no call was made.
  EXPECT_EQ(SPH_SetPortLog().size(), 1u);
  // Another holder of the mutex: no call, no wait, the binding unchanged.
  std::atomic<int> phase{0};
  // The mutex needs a holder on another thread, because a Win32 mutex lets its owning thread in
  // again. phase 1 says that it is held, phase 2 asks for its release, and the release must come
  // from the thread that owns it.
  std::thread holder([&] {
    HANDLE m = CreateMutexA(nullptr, TRUE_, kLmPortStatusMutex);
    phase = 1;
    while (phase != 2) std::this_thread::yield();
    ReleaseMutex(m);
    CloseHandle(m);
  });
  while (phase != 1) std::this_thread::yield();
  // 0x55 is a marker that must survive both failing calls below: the bits change only once the
  // spooler has accepted the status.
  b->portStatusBits = 0x55;
  // The holder lets go only after phase becomes 2, further down, so a call that waited without
  // limit would never come back here.
  EXPECT_EQ(LmSetPortStatusLocked(p.port, b, words), 0);
  EXPECT_EQ(SPH_SetPortLog().size(), 1u);
  EXPECT_EQ(b->portStatusBits, 0x55u);
  phase = 2;
  // With the holder gone the mutex is free again, so the 0 expected next comes from the refused
  // SetPortW and not from the mutex.
  holder.join();
  SPH_FailSetPort(1);
  EXPECT_EQ(LmSetPortStatusLocked(p.port, b, words), 0) << "a refused SetPortW is no success";
  EXPECT_EQ(b->portStatusBits, 0x55u);
}

TEST_F(Values, ErrorValuesClearExceptWhereStatusBitsStand) {
  BarePort p;
  p.port->state |= LM_NOT_RESPONDING;
  // Two words, enough for the 8-byte rows too. 5 serves as an old error that must either stay or
  // be overwritten with 0xFFFFFFFF.
  const DWORD held[2] = {5, 5};
  for (const char* name : {"ErrPaperJam", "ErrJamZone", "ErrHWError", "ErrNoPaper2", "ErrCoverOpen", "ErrBinError"})
    p.Store(name, held);
  const DWORD words[3] = {0, 0x100 | 0x8, 0};  // silent, with a paper jam still reported
  p.Store("PrinterStatus", words);
  // The jam bit 0x8 keeps ErrPaperJam and ErrJamZone at 5. The other rows checked go to
  // 0xFFFFFFFF, including some that were given no value above, such as ErrSupplies.
  LmDeriveErrorValues(p.port, 1);
  auto first = [&](const char* name) {
    DWORD w = 0;
    std::memcpy(&w, p.Row(name)->value, 4);
    return w;
  };
  EXPECT_EQ(first("ErrPaperJam"), 5u);
  EXPECT_EQ(first("ErrJamZone"), 5u);
  for (const char* name : {"ErrHWError", "ErrNoPaper2", "ErrCoverOpen", "ErrBinError", "ErrSupplies", "ErrSupplies2",
                           "ErrPeriodicChange", "ErrConsumables", "ErrPaperSizeError"})
    EXPECT_EQ(first(name), 0xFFFFFFFFu) << name;
  DWORD second = 0;
  std::memcpy(&second, static_cast<uint8_t*>(p.Row("ErrNoPaper2")->value) + 4, 4);
  EXPECT_EQ(second, 0xFFFFFFFFu) << "both words of the 8-byte value";
  // In status-block mode the block's own rows are left to it.
  p.port->state &= ~LM_NOT_RESPONDING;
  p.port->version[1] = 2;
  const DWORD answering[3] = {0, 0, 0};
  p.Store("PrinterStatus", answering);
  // The first pass has cleared this row, so it is set to 5 again; otherwise a row left alone could
  // not be told from one cleared now.
  p.Store("ErrHWError", held);
  LmDeriveErrorValues(p.port, 1);
  EXPECT_EQ(first("ErrHWError"), 5u);
}

// Three jobs queued; the third one's start settles the two ahead of it.
TEST_F(Values, JobStartSettlesEarlierJobsInOrder) {
  BarePort p;
  LmManagerBinding* b = AddFakeBinding(p.port, FakeKind::Open, 0, 2, kOpen);
  p.port->currentBinding = b;
  // The records stand in the order 11, 12, 13, and the spooler knows all three jobs, so that its
  // log can show which of them were reported as ejected.
  for (DWORD id : {11u, 12u, 13u}) {
    SPH_AddJob(u"P1", id, u"d", u"u");
    LmJobRecordAdd(id, p.port);
  }
  LmValueRow* row = p.Row("PrintingJobInfo2");
  uint8_t value[kLmPrintingJobInfo2Size] = {};
  const DWORD id = 13, page = 2;
  std::memcpy(value + kLmJobIdOffset, &id, 4);
  std::memcpy(value + kLmPageOffset, &page, 4);
  LmStoreValue(row, value, 1);
  // The started flag on a value for job 13 is what makes the flush settle the records in front of
  // it.
  row->flags |= LM_VALUE_JOB_STARTED;
  row->dirty = 1;
  EXPECT_EQ(LmFlushValues(p.port), 1);
  std::vector<DWORD> ids;
  for (const auto* d : To(kOpen, "PrintingJobInfo2")) ids.push_back(WordAt(d->bytes, kLmJobIdOffset));
  // Each job ahead is sent with its own id and then with id 0, which closes it for the manager:
  // 11, 0, 12, 0. Job 13 follows last and stays open.
  EXPECT_EQ(ids, (std::vector<DWORD>{11, 0, 12, 0, 13}));
  ASSERT_NE(p.port->jobHead, nullptr);
  EXPECT_EQ(static_cast<LmJobRecord*>(p.port->jobHead)->jobId, 13u);
  EXPECT_TRUE(static_cast<LmJobRecord*>(p.port->jobHead)->flags & LM_JOB_START_DELIVERED);
  std::vector<DWORD> ejected;
  for (const SPH_SetJobCall& c : SPH_SetJobLog())
    if (c.command == JOB_CONTROL_LAST_PAGE_EJECTED) ejected.push_back(c.jobId);
  // Job 13 is missing here because it has just started. Its record stays at the head of the list,
  // marked as delivered.
  EXPECT_EQ(ejected, (std::vector<DWORD>{11, 12}));
  // The record is told once, however often it is popped at.
  LmJobRecordPop(p.port);
  EXPECT_EQ(LmJobRecordPop(p.port), 0);
}

// A finished job on USB: its duplicated records go, and the parser's next
// queued value follows to the same binding.
TEST_F(Values, FinishedJobTakesTheNextQueuedValue) {
  // On the virtual clock the pauses of the flush move the tick count by exact amounts, so the 300
  // ms can be compared for equality. The port lives in the inner block and is gone before the real
  // clock returns.
  KRN_UseVirtualClock(true);
  {
    BarePort p;
    LmManagerBinding* b = AddFakeBinding(p.port, FakeKind::Open, 0, 2, kOpen);
    p.port->currentBinding = b;
    for (DWORD id : {21u, 21u, 22u}) LmJobRecordAdd(id, p.port);
    uint8_t now[kLmPrintingJobInfo2Size] = {}, next[kLmPrintingJobInfo2Size] = {};
    const DWORD a = 21, c = 22, page = 4;
    std::memcpy(now + kLmJobIdOffset, &a, 4);
    std::memcpy(now + kLmPageOffset, &page, 4);
    std::memcpy(next + kLmJobIdOffset, &c, 4);
    // The queue holds the value now in the row as well as the one after it. The flush sends the
    // first as ended, drops both records of job 21, then goes on to the second and sends id 22.
    ASSERT_TRUE(LmJobValueQueueAdd(p.port, now, sizeof now, LM_VALUE_JOB_STARTED | LM_VALUE_JOB_ENDED));
    ASSERT_TRUE(LmJobValueQueueAdd(p.port, next, sizeof next, LM_VALUE_JOB_STARTED));
    LmValueRow* row = p.Row("PrintingJobInfo2");
    LmStoreValue(row, now, 1);
    row->flags |= LM_VALUE_JOB_STARTED | LM_VALUE_JOB_ENDED;
    row->dirty = 1;
    const DWORD t0 = GetTickCount();
    EXPECT_EQ(LmFlushValues(p.port), 1);
    EXPECT_EQ(GetTickCount() - t0, 300u) << "two 150 ms pauses";
    const auto sent = To(kOpen, "PrintingJobInfo2");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(WordAt(sent[0]->bytes, kLmJobIdOffset), 0u) << "an ended job is sent with id 0";
    EXPECT_EQ(WordAt(sent[0]->bytes, kLmPageOffset), 0u);
    EXPECT_EQ(WordAt(sent[1]->bytes, kLmJobIdOffset), 22u);
    ASSERT_NE(p.port->jobHead, nullptr);
    EXPECT_EQ(static_cast<LmJobRecord*>(p.port->jobHead)->jobId, 22u) << "both records of job 21 went";
    // Head and tail being the same record shows that the tail was kept right while the two records
    // in front were removed.
    EXPECT_EQ(p.port->jobHead, p.port->jobTail);
  }
  KRN_UseVirtualClock(false);
}

// The value is 292 bytes: 256 for the document, 32 for the user and 4 for the job id at 288. Each
// text keeps a byte for its terminator, so 300 characters are cut to 255 and 40 to 31.
struct JobInfoCase {
  const char* what;
  size_t documentChars, userChars;
  bool known;
};

TEST_F(Values, SendingJobInfoCarriesTheSpoolersJob) {
  const JobInfoCase cases[] = {
      {"long names are cut", 300, 40, true},
      {"short names whole", 3, 4, true},
      {"unknown job", 0, 0, false},
  };
  for (const JobInfoCase& c : cases) {
    SCOPED_TRACE(c.what);
    SPH_Reset();
    BarePort p;
    LmManagerBinding* b = AddFakeBinding(p.port, FakeKind::Open, 0, 2, kOpen);
    p.port->currentBinding = b;
    p.port->jobId = 31;
    std::u16string doc(c.documentChars, u'd'), user(c.userChars, u'u');
    // In the unknown case the port has a job id and a record, but the spooler has no such job. The
    // value is still sent, with empty texts and id 31, and LM_NO_JOB_INFO marks the port.
    if (c.known) SPH_AddJob(u"P1", 31, doc.c_str(), user.c_str());
    LmJobRecordAdd(31, p.port);
    LmUpdateSendingJobInfo(p.port, 1);
    auto sent = To(kOpen, "SendingJobInfo");
    ASSERT_EQ(sent.size(), 1u);
    const std::vector<uint8_t>& v = sent[0]->bytes;
    ASSERT_EQ(v.size(), 292u);
    const std::string gotDoc(reinterpret_cast<const char*>(v.data()));
    const std::string gotUser(reinterpret_cast<const char*>(v.data() + 256));
    EXPECT_EQ(gotDoc, std::string(std::min<size_t>(c.documentChars, 255), 'd'));
    EXPECT_EQ(gotUser, std::string(std::min<size_t>(c.userChars, 31), 'u'));
    EXPECT_EQ(WordAt(v, 288), 31u);
    EXPECT_EQ((p.port->state & LM_NO_JOB_INFO) != 0, !c.known);
    EXPECT_NE(p.Row("SendingJobInfo")->value, nullptr) << "kept for the job's end";
    // The job's end empties the texts and lets the block go.
    LmUpdateSendingJobInfo(p.port, 0);
    // The list is fetched again because the call above has added to it; entry 0 is the job's start
    // and entry 1 its end.
    sent = To(kOpen, "SendingJobInfo");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1]->bytes[0], 0);
    EXPECT_EQ(sent[1]->bytes[256], 0);
    EXPECT_EQ(WordAt(sent[1]->bytes, 288), 0u) << "the ended mark sends id 0";
    EXPECT_EQ(p.Row("SendingJobInfo")->value, nullptr);
  }
}

TEST_F(Values, JobStatusChangesTheManagersWordOnly) {
  BarePort p;
  LmManagerBinding* b = AddFakeBinding(p.port, FakeKind::Open, 0, 2, kOpen);
  p.port->currentBinding = b;
  LmInitJobStatus(p.port);
  // The manager's word starts at 0x10 while the port's own is 0. The change is made on the
  // manager's word, so setting 0x1 sends 0x11, and bits that the port knows nothing about survive.
  lmtest::SetManagerJobStatus(0x10);
  EXPECT_EQ(LmSetJobStatus(p.port, 0x1, 1), 1);
  // Bit 0x2 is not set in the manager's word, so clearing it changes nothing and the call returns
  // 0.
  EXPECT_EQ(LmSetJobStatus(p.port, 0x2, 0), 0) << "no change, nothing sent";
  const auto sent = To(kOpen, "JobStatus");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(WordAt(sent[0]->bytes, 0), 0x11u);
  DWORD own = 0;
  std::memcpy(&own, p.Row("JobStatus")->value, 4);
  EXPECT_EQ(own, 0u) << "the port's own block is untouched";
  EXPECT_EQ(p.Row("JobStatus")->dirty, 0u);
}

TEST_F(Values, JobEndNotifiesEarlierRecordsAtOnceAndTheLastWithItsJob) {
  struct Case {
    const char* what;
    int cancel;
    bool docOpen;
  };
  // With jobs 41 and 42 queued and 42 open, a normal end ejects 41 and leaves 42 owed. A cancel
  // first deletes 42, then ejects 41. With no job open both are ejected at once and nothing is
  // owed.
  for (const Case& c : {Case{"end of a job", 0, true}, Case{"cancelled", 1, true}, Case{"no job open", 0, false}}) {
    SCOPED_TRACE(c.what);
    SPH_Reset();
    BarePort p;
    LmManagerBinding* b = AddFakeBinding(p.port, FakeKind::Open, 0, 2, kOpen);
    p.port->currentBinding = b;
    LmInitJobStatus(p.port);
    for (DWORD id : {41u, 42u}) {
      SPH_AddJob(u"P1", id, u"d", u"u");
      LmJobRecordAdd(id, p.port);
    }
    p.port->jobId = 42;
    if (c.docOpen) p.port->state |= LM_DOC_STARTED | LM_HEADER_SENT;
    LmUpdateSendingJobInfo(p.port, 1);
    // The start of the job has already delivered values; dropping them leaves the counts below to
    // the job's end alone.
    Deliveries().clear();
    EXPECT_EQ(LmUpdateJobValues(p.port, c.cancel), c.cancel);
    std::vector<std::pair<DWORD, DWORD>> calls;
    for (const SPH_SetJobCall& j : SPH_SetJobLog()) calls.emplace_back(j.jobId, j.command);
    std::vector<std::pair<DWORD, DWORD>> expected;
    // The order matters in this comparison: the deletion of the current job comes before the
    // notice for the earlier one.
    if (c.cancel) expected.emplace_back(42, JOB_CONTROL_DELETE);
    expected.emplace_back(41, JOB_CONTROL_LAST_PAGE_EJECTED);
    // With the job open EndDocPort owes the last notice; it is counted.
    if (!c.docOpen) expected.emplace_back(42, JOB_CONTROL_LAST_PAGE_EJECTED);
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(p.port->ejectCount, c.docOpen ? 1u : 0u);
    EXPECT_EQ(p.port->jobHead, nullptr);
    // Both records belong to the same binding, and the queue value reaches it once for the two.
    EXPECT_EQ(To(kOpen, "PrinterQueue").size(), 1u);
    EXPECT_EQ(To(kOpen, "JobStatus").size(), c.cancel ? 1u : 0u);
    if (c.cancel) {
      EXPECT_EQ(WordAt(To(kOpen, "JobStatus")[0]->bytes, 0) & LM_JOBSTATUS_CANCELLED, LM_JOBSTATUS_CANCELLED);
    }
    // Only the cancelled case leaves the port set to discard what still comes in for the job.
    EXPECT_EQ((p.port->state & LM_DISCARD) != 0, c.cancel == 1);
  }
}

TEST_F(Values, InputTraysCountBelowOneThousand) {
  BarePort p;
  uint8_t bins[kLmBinConfigSize];
  LmDefaultBinConfig(bins);
  DWORD count = 0;
  std::memcpy(&count, bins, 4);
  EXPECT_EQ(count, 6u);
  LmManagerBinding* b = AddFakeBinding(p.port, FakeKind::Open, 0, 2, kOpen);
  // The block is cut to 4 + 12 * 2 = 28 bytes, while its count word still says 6. Two elements can
  // be read, and of the trays 2001 and 1 only the second is below 1000, so the count is 1.
  lmtest::SetManagerValue("PrinterBinConfig", bins, 4 + 12 * 2);  // the manager's: trays 2001 and 1
  EXPECT_EQ(LmCountInputBins(p.port, b), 1) << "without a port value the manager's is read";
  LmValueRow* row = p.Row("PrinterBinConfig");
  row->value = LmAlloc(sizeof bins);
  std::memcpy(row->value, bins, sizeof bins);
  // Now all six elements of the port's own block are there; without tray 2001 five remain.
  EXPECT_EQ(LmCountInputBins(p.port, b), 5) << "the port's own value first; tray 2001 is no input tray";
  // The manager's block is outside data: a count beyond its size is read
  // no further than the block.
  LmFree(row->value);
  row->value = nullptr;
  uint8_t lying[4 + 12 * 2];
  std::memcpy(lying, bins, sizeof lying);
  const DWORD many = 1000;
  std::memcpy(lying, &many, 4);
  lmtest::SetManagerValue("PrinterBinConfig", lying, sizeof lying);
  // The count claims 1000, but (28 - 4) / 12 = 2 elements fit in the block, so the result is the
  // same 1 as before.
  EXPECT_EQ(LmCountInputBins(p.port, b), 1);
}

}  // namespace
