// Status-manager bindings against the stand-in status manager, loaded by
// its file name as the monitor loads it: binding and dropping, the
// notification thread's answers to the manager's and the suite's events,
// the job values of a job sent through the spooler host, and a stress run
// of binding and unbinding while every event fires.
#include <dlfcn.h>
#include <dirent.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "langmon/LM_Binding.h"
#include "langmon/LM_Hooks.h"
#include "langmon/LM_JobRecords.h"
#include "langmon/LM_Util.h"
#include "langmon/LM_Values.h"
#include "langmon/tests/doubles/MonitorFixture.h"
#include "platform/dobrim/DobrimControl.h"

namespace {

constexpr char16_t kSuite[] = u"SOFTWARE\\KOVAL_P2\\Status Monitor\\Printers\\";

// The driver's Status Variables key marks it as watched, and no value has to be written in it.
// RegCreateKeyExW opens a key that is already there, so watching a driver twice does no harm.
void Watch(const char16_t* driver) {
  HKEY key = 0;
  const std::u16string path = std::u16string(kSuite) + driver + u"\\Status Variables";
  // A fatal assertion leaves this helper only; the calling test runs on with the failure recorded.
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            0);
  RegCloseKey(key);
}

// Adds the printer to the store and gives it a spooler driver key. Binding needs both, so a test
// that wants a printer without the key calls STO_AddPrinter itself, as for Z1.
void AddPrinter(const char16_t* name, const char16_t* driver) {
  STO_AddPrinter({name, driver, u"USB001", nullptr, nullptr, 0});
  ASSERT_TRUE(SPH_SetPrinterDriverKey(name, driver));
}

// Waits (on the kernel's clock) until done() holds; false after limitMs.
bool WaitUntil(const std::function<bool()>& done, DWORD limitMs = 60000) {
  // Counts the sleeps asked for, not the time done() takes: the default limit gives 6000 polls of
  // 10 ms.
  for (DWORD waited = 0; waited < limitMs; waited += 10) {
    if (done()) return true;
    Sleep(10);
  }
  // One more look after the last sleep, so that a condition met during it still counts.
  return done();
}

// Notification threads take bindings off this list themselves, so the head is read under the port
// lock. The lock is gone on return: compare the pointer freely, but read through it only with the
// lock held.
LmManagerBinding* First(LmPort* port) {
  LmLock(port);
  auto* b = static_cast<LmManagerBinding*>(port->bindings);
  LmUnlock(port);
  return b;
}

class Bindings : public MonitorTest {
 protected:
  void SetUp() override {
    MonitorTest::SetUp();
    ASSERT_TRUE(dbm->ok) << "the status-manager stand-in was not found by its name";
    dbm->reset();
    ASSERT_TRUE(SPH_SetPrinterDriverKey(u"P1", u"KOVAL QZ-T2260N"));
    Watch(u"KOVAL QZ-T2260N");
  }
  void TearDown() override {
    // Runs before the counts are read, because a test may end with its port open and bindings
    // still on it.
    MonitorTest::TearDown();
    EXPECT_EQ(dbm->openHandles(), 0u) << "every manager handle was closed";
    EXPECT_EQ(dbm->registrations(), 0u);
  }
  std::unique_ptr<DobrimControl> dbm = std::make_unique<DobrimControl>();
};

// Takes the conditions for a binding one at a time: X1 is watched but no known model, Z1 has no
// spooler key, W1 is a model nobody watches, and P1 and N2 meet all of them.
TEST_F(Bindings, ModelDriverAndWatchingSuiteDecide) {
  AddPrinter(u"W1", u"KOVAL QZ-T2260W");                  // a model driver the suite does not watch
  AddPrinter(u"X1", u"Other Driver");                     // watched, not a model of ours
  Watch(u"Other Driver");
  AddPrinter(u"N2", u"KOVAL QZ-T2260N");
  // Same watched model as P1, so the refusal below can come only from the missing key.
  STO_AddPrinter({u"Z1", u"KOVAL QZ-T2260N", u"USB001", nullptr, nullptr, 0});  // no spooler key
  LmPort* port = Port(Open(u"USB001"));
  EXPECT_EQ(LmManagerBind(u"X1", port, 1), nullptr);
  EXPECT_EQ(LmManagerBind(u"Z1", port, 1), nullptr);
  // An unwatched model still gets a binding with its printer open and its version filled in; it
  // just has no library, manager or thread.
  LmManagerBinding* w = LmManagerBind(u"W1", port, 1);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->module, nullptr);
  EXPECT_EQ(w->manager, 0u);
  EXPECT_NE(w->printer, 0u);
  EXPECT_EQ(w->version[1], 4u);
  EXPECT_EQ(w->thread, 0u) << "no manager, no notification thread";
  LmManagerBinding* n = LmManagerBind(u"P1", port, 1);
  ASSERT_NE(n, nullptr);
  EXPECT_NE(n->manager, 0u);
  EXPECT_NE(n->thread, 0u);
  EXPECT_EQ(n->version[1], 2u);
  EXPECT_EQ(LmManagerFindByPrinter(u"P1", port), n);
  EXPECT_EQ(LmManagerFindByPrinter(u"p1", port), nullptr) << "printer names are compared exactly";
  // A manager that fails to open leaves a binding that a later re-open completes.
  dbm->failCalls("OpenManagerExW", 1);
  // One forced failure: the library is loaded but the manager stays 0. The binding is kept all the
  // same, which is what gives LmManagerRebind something to complete.
  LmManagerBinding* late = LmManagerBind(u"N2", port, 1);
  ASSERT_NE(late, nullptr);
  EXPECT_NE(late->module, nullptr);
  EXPECT_EQ(late->manager, 0u);
  EXPECT_EQ(LmManagerRebind(port), 1);
  EXPECT_NE(late->manager, 0u);
  EXPECT_NE(late->thread, 0u);
  // One handle each for n and late; w has no manager to count.
  EXPECT_EQ(dbm->openHandles(), 2u);
  EXPECT_TRUE(WaitUntil([&] { return dbm->registrations() == 2; })) << "both threads registered their events";
  EXPECT_EQ(LmManagerUnbind(n, port), 1);
  EXPECT_EQ(LmManagerUnbind(n, port), 0) << "a binding no longer listed";
  EXPECT_EQ(dbm->openHandles(), 1u);
}

// An empty Port value accepts the port, and otherwise the whole name must match without regard to
// case. USB0011 and USB show that a common beginning is not enough, whichever of the two names is
// longer.
TEST_F(Bindings, PortValueNamesThePortOrNothing) {
  struct Case {
    const char16_t* port;
    bool kept;
  };
  const Case cases[] = {{u"", true}, {u"USB001", true}, {u"usb001", true},
                        {u"USB002", false}, {u"USB0011", false}, {u"USB", false}};
  LmPort* port = Port(Open(u"USB001"));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.port, c.port + LmStrLenW(c.port)));
    dbm->SetWide(u"P1", "Port", c.port);
    LmManagerBinding* b = LmManagerBind(u"P1", port, 1);
    EXPECT_EQ(b != nullptr, c.kept);
    if (b != nullptr) {
      // Unbound in each round, so that the next case starts from an empty list.
      EXPECT_EQ(LmManagerUnbind(b, port), 1);
    }
    // Holds for refused cases too: a manager opened to read the value must be closed again when
    // the port does not match.
    EXPECT_EQ(dbm->openHandles(), 0u);
    EXPECT_EQ(port->bindings, nullptr);
  }
}

// A TerminateManager value of 1 sets a flag on the port, and that flag outlives the value: setting
// the value back to 0 does not let a bind through, while the next StartDocPort does. The second
// half sets the value with a binding in place, where the notification thread has to let go.
TEST_F(Bindings, TerminateManagerHoldsBindingsOffUntilTheNextJob) {
  HANDLE h = Open(u"USB001");
  LmPort* port = Port(h);
  dbm->SetWord(u"P1", "TerminateManager", 1);
  EXPECT_EQ(LmManagerBind(u"P1", port, 1), nullptr);
  EXPECT_TRUE(port->state & LM_TERMINATE_MANAGER);
  dbm->SetWord(u"P1", "TerminateManager", 0);
  EXPECT_EQ(LmManagerBind(u"P1", port, 1), nullptr) << "the port's flag holds until cleared";
  std::u16string printer = u"P1";
  DOC_INFO_1W doc{const_cast<LPWSTR>(u"d"), nullptr, nullptr};
  ASSERT_TRUE(monitor.table->pfnStartDocPort(h, printer.data(), 7, 1, reinterpret_cast<BYTE*>(&doc)));
  EXPECT_NE(First(port), nullptr) << "StartDocPort clears the flag and binds";
  EXPECT_TRUE(monitor.table->pfnEndDocPort(h));
  ASSERT_TRUE(WaitUntil([&] { return dbm->registrations() == 1; }));
  dbm->SetWord(u"P1", "TerminateManager", 1);
  EXPECT_TRUE(WaitUntil([&] { return First(port) == nullptr; })) << "the manager let go";
  EXPECT_TRUE(port->state & LM_TERMINATE_MANAGER);
  // Checked without another wait, so the manager must already be closed when the binding
  // disappears from the list.
  EXPECT_EQ(dbm->openHandles(), 0u);
}

TEST_F(Bindings, ManagerMovingThePortUnbindsAndFreesTheLibrary) {
  LmPort* port = Port(Open(u"USB001"));
  {
    ASSERT_NE(LmManagerBind(u"P1", port, 1), nullptr);
    ASSERT_TRUE(WaitUntil([&] { return dbm->registrations() == 1; }));
    // The log may already hold entries, so its length now is the index of the first one the move
    // adds.
    const size_t ports = SPH_SetPortLog().size();
    dbm->SetWide(u"P1", "Port", u"USB002");
    EXPECT_TRUE(WaitUntil([&] { return First(port) == nullptr; }));
    EXPECT_EQ(dbm->openHandles(), 0u);
    EXPECT_EQ(dbm->registrations(), 0u);
    // The manager is still open here, so the registration is taken back by a call; after a suite
    // restart, tested below, it is not.
    EXPECT_EQ(dbm->Count("KillNotificationEvent"), 1u);
    const auto log = SPH_SetPortLog();
    ASSERT_GT(log.size(), ports);
    EXPECT_EQ(log[ports].status, 0u) << "the port status is cleared first";
    EXPECT_EQ(log[ports].severity, 0u);
  }
  // With the test's own reference gone the library must be unloaded: the
  // monitor let go of every load it made.
  dbm.reset();
  // RTLD_NOLOAD yields a handle only for a library that is already loaded, so null proves the last
  // reference is gone.
  EXPECT_EQ(dlopen(kDobrimLibrary, RTLD_NOW | RTLD_NOLOAD), nullptr);
  // Loaded anew because TearDown reads its counts through dbm.
  dbm = std::make_unique<DobrimControl>();
  ASSERT_TRUE(dbm->ok);
}

TEST_F(Bindings, RenamedPrinterKeepsItsBindingAndDeletionEvent) {
  LmPort* port = Port(Open(u"USB001"));
  LmManagerBinding* b = LmManagerBind(u"P1", port, 1);
  ASSERT_NE(b, nullptr);
  ASSERT_TRUE(WaitUntil([&] { return dbm->registrations() == 1; }));
  dbm->SetWide(u"P1", "PrinterName", u"P1 renamed");
  // The thread rewrites printerName, so it is read under the port lock. First() takes the same
  // lock again, which therefore has to admit its owner twice. Comparing with b first keeps the
  // test from reading a binding that has left the list.
  ASSERT_TRUE(WaitUntil([&] {
    LmLock(port);
    const bool renamed = First(port) == b && std::u16string(b->printerName) == u"P1 renamed";
    LmUnlock(port);
    return renamed;
  }));
  // The deletion event may follow the new name a little later, so it gets a wait of its own.
  ASSERT_TRUE(WaitUntil([] {
    HANDLE e = OpenEventA(EVENT_MODIFY_STATE, FALSE_, "GULMPWD:DEL_PRN:P1 renamed");
    if (e != 0) CloseHandle(e);
    return e != 0;
  }));
  // A named event lives as long as somebody has a handle to it, so failing to open the old name
  // shows that its handle was closed.
  EXPECT_EQ(OpenEventA(EVENT_MODIFY_STATE, FALSE_, "GULMPWD:DEL_PRN:P1"), 0u) << "the old name went";
  HANDLE deleted = OpenEventA(EVENT_MODIFY_STATE, FALSE_, "GULMPWD:DEL_PRN:P1 renamed");
  SetEvent(deleted);
  CloseHandle(deleted);
  EXPECT_TRUE(WaitUntil([&] { return First(port) == nullptr; })) << "deleting the printer unbinds it";
}

TEST_F(Bindings, SuiteRestartClosesTheManagerAndUnbinds) {
  LmPort* port = Port(Open(u"USB001"));
  ASSERT_NE(LmManagerBind(u"P1", port, 1), nullptr);
  ASSERT_TRUE(WaitUntil([&] { return dbm->registrations() == 1; }));
  HANDLE start = OpenEventA(EVENT_MODIFY_STATE, FALSE_, "Global\\GULMSDB:START_STATUS");
  ASSERT_NE(start, 0u);
  SetEvent(start);
  CloseHandle(start);
  EXPECT_TRUE(WaitUntil([&] { return First(port) == nullptr; }));
  EXPECT_EQ(dbm->Count("CloseManager"), 1u);
  EXPECT_EQ(dbm->Count("KillNotificationEvent"), 0u) << "the closed manager took its registration with it";
}

// Atomic because the hooks count on the notification thread while the test reads.
std::atomic<int> g_refreshes{0};
std::atomic<int> g_wakeUps{0};
int CountRefresh(LmPort*) {
  ++g_refreshes;
  return 0;
}
// Counts only the Wake Up command, that is control 0 with that name and no output buffer, so other
// requests through the hook do not disturb the count.
BOOL RecordCommand(LmPort*, DWORD controlId, const char16_t* name, const void*, DWORD, void* out, DWORD, DWORD*) {
  if (controlId == 0 && name != nullptr && std::u16string(name) == u"Wake Up" && out == nullptr) ++g_wakeUps;
  return FALSE_;
}

TEST_F(Bindings, JobEventRefreshesAnIdlePortAndExtStatusWakesIt) {
  g_refreshes = 0;
  g_wakeUps = 0;
  LmHooks().refreshStatus = CountRefresh;
  LmHooks().getPrinterData = RecordCommand;
  LmPort* port = Port(Open(u"USB001"));
  ASSERT_NE(LmManagerBind(u"P1", port, 1), nullptr);
  ASSERT_TRUE(WaitUntil([&] { return dbm->registrations() == 1; }));
  HANDLE job = OpenEventA(EVENT_MODIFY_STATE, FALSE_, "Global\\PWDJOBEVENT:P1");
  ASSERT_NE(job, 0u);
  SetEvent(job);
  EXPECT_TRUE(WaitUntil([] { return g_refreshes == 1; }));
  port->state |= LM_DOC_STARTED;
  SetEvent(job);
  // A refresh that must not happen cannot be waited for, so the thread gets a second in which it
  // could have done it.
  Sleep(1000);
  EXPECT_EQ(g_refreshes.load(), 1) << "a port with a job open is left alone";
  port->state &= ~LM_DOC_STARTED;
  CloseHandle(job);
  // Set by hand to show that the PrinterExtStatus event clears it; the wake-up is awaited first.
  port->state |= LM_TERMINATE_MANAGER;
  dbm->SetWord(u"P1", "PrinterExtStatus", 0x55);
  EXPECT_TRUE(WaitUntil([] { return g_wakeUps == 1; }));
  EXPECT_FALSE(port->state & LM_TERMINATE_MANAGER);
  EXPECT_NE(First(port), nullptr) << "neither event unbinds";
}

TEST_F(Bindings, ClosePortEndsEveryThreadWithinItsBound) {
  AddPrinter(u"P2", u"KOVAL QZ-T2260N");
  HANDLE h = Open(u"USB001");
  LmPort* port = Port(h);
  ASSERT_NE(LmManagerBind(u"P1", port, 1), nullptr);
  ASSERT_NE(LmManagerBind(u"P2", port, 1), nullptr);
  ASSERT_TRUE(WaitUntil([&] { return dbm->registrations() == 2; }));
  // Both threads must end within 30 s together, so neither join may use up a limit of that size.
  const DWORD t0 = GetTickCount();
  EXPECT_TRUE(monitor.table->pfnClosePort(h));
  EXPECT_LT(GetTickCount() - t0, 30000u) << "no join ran into its time limit";
  EXPECT_EQ(LmPortListHead(), nullptr);
  EXPECT_EQ(dbm->openHandles(), 0u);
}

// Reads the 32-bit word at a byte offset, copying because the bytes need not be aligned. A value
// too short, or missing and so empty, reads as 0, so a check against 0 cannot tell these apart.
DWORD WordOf(const std::vector<uint8_t>& v, size_t at) {
  DWORD w = 0;
  if (at + 4 <= v.size()) std::memcpy(&w, v.data() + at, 4);
  return w;
}

// Follows one job from StartDocPort to EndDocPort and reads at each stage what arrived at the
// manager. The middle part plays a decoder: it stores a status, flushes it to the manager and then
// sets the port status from it.
TEST_F(Bindings, JobThroughTheSpoolerHostReachesTheManager) {
  KnownModel();
  HANDLE h = Open(u"USB001");
  LmPort* port = Port(h);
  std::u16string printer = u"P1";
  DOC_INFO_1W doc{const_cast<LPWSTR>(u"doc"), nullptr, nullptr};
  ASSERT_TRUE(monitor.table->pfnStartDocPort(h, printer.data(), 7, 1, reinterpret_cast<BYTE*>(&doc)));
  ASSERT_NE(port->currentBinding, nullptr);
  EXPECT_EQ(WordOf(dbm->Get(u"P1", "PrinterExtStatus"), 0), 7u) << "held values go to a new binding";
  const std::vector<uint8_t> info = dbm->Get(u"P1", "SendingJobInfo");
  // 256 bytes of document name, 32 of user name and a 4-byte job number make 292, which gives the
  // offsets 0, 256 and 288 below.
  ASSERT_EQ(info.size(), 292u);
  EXPECT_STREQ(reinterpret_cast<const char*>(info.data()), "doc");
  EXPECT_STREQ(reinterpret_cast<const char*>(info.data() + 256), "user");
  EXPECT_EQ(WordOf(info, 288), 7u);
  EXPECT_EQ(WordOf(dbm->Get(u"P1", "JobStatus"), 0) & 1u, 1u) << "the job is open";
  // The printer goes off line, as a decoder would report it.
  port->version[1] = 2;
  const size_t before = SPH_SetPortLog().size();
  // The off-line bit is in the second of three words, so it is read back at byte offset 4.
  const DWORD words[3] = {0, 0x40000000, 0};
  ASSERT_EQ(LmStoreNamedValue(port, "PrinterStatus", words), 1);
  EXPECT_EQ(LmFlushValues(port), 1);
  EXPECT_EQ(LmSetPortStatus(port), 1);
  EXPECT_EQ(WordOf(dbm->Get(u"P1", "PrinterStatus"), 4), 0x40000000u);
  const auto log = SPH_SetPortLog();
  ASSERT_EQ(log.size(), before + 1);
  EXPECT_EQ(log.back().status, PORT_STATUS_OFFLINE);
  EXPECT_EQ(log.back().severity, PORT_STATUS_TYPE_ERROR);
  EXPECT_TRUE(monitor.table->pfnEndDocPort(h));
  EXPECT_EQ(WordOf(dbm->Get(u"P1", "JobStatus"), 0) & 1u, 0u) << "the job is closed";
  EXPECT_GE(dbm->Count("UpdatePrinterStatusA", "SendingJobInfo"), 1u);
}

// Linux lists each thread of the process as a directory here; names starting with a dot are the
// directory's own entries.
size_t ThreadsOfProcess() {
  size_t n = 0;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') ++n;
    closedir(d);
  }
  return n;
}

// Binding and unbinding a thousand times while another thread fires the
// manager's four events and the suite's named events: every thread ends,
// every handle closes, nothing is freed twice.
TEST_F(Bindings, StressBindUnbindWhileEventsFire) {
  // The races need threads running at real speed. The clock is switched back on the last line,
  // which is reached even after a failure because the checks in between are not fatal.
  KRN_UseVirtualClock(false);
  LmPort* port = Port(Open(u"USB001"));
  std::atomic<bool> stop{false};
  const size_t threadsBefore = ThreadsOfProcess();
  std::thread signaller([&] {
    const char* names[] = {"Port", "PrinterName", "TerminateManager", "PrinterExtStatus"};
    unsigned i = 0;
    while (!stop) {
      dbm->signal(u"P1", names[i % 4]);
      for (const char* n : {"Global\\GULMSDB:START_STATUS", "Global\\PWDJOBEVENT:P1", "GULMPWD:DEL_PRN:P1"}) {
        HANDLE e = OpenEventA(EVENT_MODIFY_STATE, FALSE_, n);
        if (e != 0) {
          // Named events are set in every third round only, at i = 2, 5, 8 and 11. The value
          // signalled in those rounds is number 2, 1, 0 and 3, so the events meet each value in
          // turn.
          if ((i + 1) % 3 == 0) SetEvent(e);
          CloseHandle(e);
        }
      }
      ++i;
      std::this_thread::yield();
    }
  });
  int bound = 0;
  for (int cycle = 0; cycle < 1000; ++cycle) {
    // An event of the round before may have set the flag, and then no later bind would succeed.
    port->state &= ~LM_TERMINATE_MANAGER;
    LmManagerBinding* b = LmManagerBind(u"P1", port, 1);
    if (b != nullptr) ++bound;
    // Yielding in half of the rounds lets the unbind meet threads at different stages of starting.
    if (cycle % 2 == 0) std::this_thread::yield();
    // An event may already have unbound b, so the test does not use the pointer again but empties
    // whatever list is left.
    LmManagerUnbindAll(port);
  }
  stop = true;
  signaller.join();
  EXPECT_GT(bound, 0);
  EXPECT_EQ(First(port), nullptr);
  EXPECT_TRUE(WaitUntil([&] { return ThreadsOfProcess() <= threadsBefore; }, 10000)) << "no thread left";
  EXPECT_EQ(dbm->openHandles(), 0u);
  KRN_UseVirtualClock(true);
}

}  // namespace
