// The port monitor thread and the job watch on the virtual clock: the
// pause that follows a pass, a pass waiting for the I/O mutex while a job
// is open below, the watch's rhythm over waiting jobs and its end,
// suspending with the display reset, closing the port in the middle of a
// pass, and a simulated day of jobs with silences and restarts.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <atomic>
#include <thread>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "langmon/LM_Binding.h"
#include "langmon/LM_Rebind.h"
#include "langmon/LM_Thread.h"
#include "langmon/LM_Values.h"
#include "langmon/tests/doubles/MonitorFixture.h"

namespace {

std::mutex g_logLock;
std::vector<DWORD> g_refreshTicks;
DWORD g_passMs = 0;

std::vector<DWORD> RefreshTicks() {
  std::lock_guard<std::mutex> g(g_logLock);
  return g_refreshTicks;
}

// A printer of this generation that answers after g_passMs.
int TimedRefresh(LmPort* port) {
  {
    std::lock_guard<std::mutex> g(g_logLock);
    g_refreshTicks.push_back(GetTickCount());
  }
  if (g_passMs != 0) Sleep(g_passMs);
  port->state |= LM_RECOGNISED;
  LmVersionCopy(port->version, 0, 2);
  return 1;
}

size_t ThreadsOfProcess() {
  size_t n = 0;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
  }
  return n;
}

// The count once it is down to want (an ended thread leaves the process
// a moment after its handle is signalled), or after 3 s of real time.
size_t ThreadsSettledAt(size_t want) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  size_t n = ThreadsOfProcess();
  while (n > want && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    n = ThreadsOfProcess();
  }
  return n;
}

class PortThreads : public MonitorTest {
 protected:
  void SetUp() override {
    MonitorTest::SetUp();
    started_ = std::chrono::steady_clock::now();
    LmHooks().startPortThread = LmDefaultHooks().startPortThread;
    ASSERT_TRUE(SPH_SetPrinterDriverKey(u"P1", u"KOVAL QZ-T2260N"));
    h_ = Open(u"USB001");
    ASSERT_NE(h_, 0u);
    port_ = Port(h_);
    {
      std::lock_guard<std::mutex> g(g_logLock);
      g_refreshTicks.clear();
    }
    g_passMs = 0;
    LmHooks().refreshStatus = TimedRefresh;
  }
  void TearDown() override {
    MonitorTest::TearDown();
    EXPECT_LT(std::chrono::steady_clock::now() - started_, std::chrono::seconds(60)) << "real-time bound";
  }
  // Ends the thread of the port (bounded) and tells whether it ended.
  bool Ended(DWORD ms) { return WaitForSingleObject(port_->threadDone, ms) == WAIT_OBJECT_0; }

  std::chrono::steady_clock::time_point started_;
  HANDLE h_ = 0;
  LmPort* port_ = nullptr;
};

TEST_F(PortThreads, PauseIsThreeSecondsLessThePass) {
  g_passMs = 1200;
  port_->state |= LM_DOC_STARTED;
  port_->bindingStarted = 1;
  ASSERT_EQ(LmStartPortThread(port_, LmPortMonitorThread), 1);
  EXPECT_EQ(LmStartPortThread(port_, LmPortMonitorThread), 0) << "one thread per port";
  Sleep(9500);
  const std::vector<DWORD> t = RefreshTicks();
  ASSERT_GE(t.size(), 4u);
  for (size_t i = 1; i < 4; ++i) EXPECT_EQ(t[i] - t[i - 1], 3000u) << "1200 ms pass, 1800 ms pause";
  port_->state &= ~LM_DOC_STARTED;
  port_->bindingStarted = 0;
  ASSERT_TRUE(Ended(10000));
  EXPECT_FALSE(port_->state & (LM_THREAD_RUN | LM_THREAD_ACTIVE));
  EXPECT_EQ(port_->threadWake.load(), 0u);
}

TEST_F(PortThreads, PassesWaitForTheJobsWritesWhileTheJobIsOpenBelow) {
  port_->state |= LM_DOC_STARTED;
  port_->bindingStarted = 1;
  ASSERT_TRUE(LmOpenSession(port_)) << "the job's session below";
  ASSERT_TRUE(port_->state & LM_LOWER_OPEN);
  ASSERT_EQ(LmStartPortThread(port_, LmPortMonitorThread), 1);
  Sleep(1500);
  const size_t first = RefreshTicks().size();
  ASSERT_GE(first, 1u);
  // A write of the job, holding the I/O mutex across two pauses.
  ASSERT_EQ(WaitForSingleObject(port_->ioMutex, 0), WAIT_OBJECT_0);
  Sleep(8000);
  EXPECT_EQ(RefreshTicks().size(), first) << "no pass in the middle of a write";
  ReleaseMutex(port_->ioMutex);
  Sleep(1000);
  EXPECT_GT(RefreshTicks().size(), first) << "the passes go on between the writes";
  port_->state &= ~LM_DOC_STARTED;
  port_->bindingStarted = 0;
  ASSERT_TRUE(Ended(10000));
  EXPECT_TRUE(LmEndSession(port_));
}

TEST_F(PortThreads, IdlePassesWaitFourSeconds) {
  port_->wokenUp = 1;
  ASSERT_EQ(LmStartPortThread(port_, LmPortMonitorThread), 1);
  Sleep(8500);
  const std::vector<DWORD> t = RefreshTicks();
  ASSERT_GE(t.size(), 3u);
  EXPECT_EQ(t[2] - t[1], 4000u);
  std::u16string stop = u"Stop Polling";
  int32_t reply = 5;
  DWORD r = 0;
  monitor.table->pfnGetPrinterDataFromPort(h_, 0, stop.data(), nullptr, 0, reinterpret_cast<LPWSTR>(&reply), 4, &r);
  EXPECT_EQ(reply, 0);
  EXPECT_TRUE(Ended(5000)) << "stop polling ends the thread within a pause";
}

TEST_F(PortThreads, JobWatchFollowsWaitingJobsAndEndsWithTheQueue) {
  SPH_RemoveJob(7);
  for (DWORD id : {11u, 12u, 13u}) SPH_AddJob(u"P1", id, u"doc", u"user");
  SPH_AddJob(u"P1", 14, u"doc", u"user");
  SPH_SetJobStatus(14, JOB_STATUS_PRINTING);  // not waiting
  LmRebindManagers(port_);
  ASSERT_NE(port_->bindings, nullptr);
  const DWORD t0 = GetTickCount();
  ASSERT_EQ(LmStartJobWatch(port_), 1);
  EXPECT_EQ(port_->watchRunning, 1u);
  Sleep(9500);
  const std::vector<DWORD> t = RefreshTicks();
  ASSERT_EQ(t.size(), 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(t[i] - t0, 3000u * (i + 1));
  for (DWORD id : {11u, 12u, 13u}) SPH_RemoveJob(id);
  const DWORD emptied = GetTickCount();
  ASSERT_TRUE(Ended(10000));
  EXPECT_LE(GetTickCount() - emptied, 3000u) << "one pause after the queue empties";
  EXPECT_EQ(RefreshTicks().size(), 3u);
  EXPECT_EQ(port_->watchRunning, 0u);
  EXPECT_FALSE(port_->state & LM_THREAD_ACTIVE);
}

TEST_F(PortThreads, SuspendClosesTheQueueAndResetsTheDisplay) {
  port_->bindingStarted = 1;
  LmHooks().queueJob(port_, 7);
  ASSERT_EQ(LmStartPortThread(port_, LmPortMonitorThread), 1);
  Sleep(3500);
  lower.printed.clear();
  std::u16string suspend = u"Suspend";
  int32_t reply = 5;
  DWORD r = 0;
  monitor.table->pfnGetPrinterDataFromPort(h_, 0, suspend.data(), nullptr, 0, reinterpret_cast<LPWSTR>(&reply), 4, &r);
  EXPECT_EQ(reply, 0);
  ASSERT_TRUE(Ended(0)) << "the suspend waits for the thread";
  const std::string off("\x1B%-12345X@PJL USTATUSOFF\r\n\x1B%-12345X");
  EXPECT_EQ(off.size(), 35u);
  EXPECT_EQ(lower.printed, off);
  const auto log = SPH_SetJobLog();
  EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const SPH_SetJobCall& c) {
    return c.jobId == 7 && c.command == JOB_CONTROL_LAST_PAGE_EJECTED;
  }));
}

TEST_F(PortThreads, ClosingThePortDuringAPassEndsTheThreads) {
  const size_t before = ThreadsOfProcess();
  for (int which = 0; which < 2; ++which) {
    SCOPED_TRACE(which == 0 ? "monitor thread" : "job watch");
    g_passMs = 2000;
    if (which == 0) {
      port_->wokenUp = 1;
      ASSERT_EQ(LmStartPortThread(port_, LmPortMonitorThread), 1);
      Sleep(500);  // inside the pass's refresh
    } else {
      LmRebindManagers(port_);
      ASSERT_EQ(LmStartJobWatch(port_), 1);
      Sleep(3500);  // inside the first refresh
    }
    const size_t calls = RefreshTicks().size();
    ASSERT_GE(calls, 1u);
    const DWORD t = GetTickCount();
    EXPECT_TRUE(monitor.table->pfnClosePort(h_));
    EXPECT_LT(GetTickCount() - t, 10000u);
    Sleep(20000);
    EXPECT_EQ(RefreshTicks().size(), calls) << "nothing runs on after the close";
    EXPECT_EQ(LmPortListHead(), nullptr);
    h_ = Open(u"USB001");
    ASSERT_NE(h_, 0u);
    port_ = Port(h_);
  }
  EXPECT_EQ(ThreadsSettledAt(before), before) << "no thread is left";
}

// A day of jobs on the virtual clock: 1000 jobs with printer silences and
// status-manager restarts.  The I/O mutex never stays taken for 30 s, no
// call hangs, and the last ClosePort leaves no thread behind.
struct Watcher {
  LmPort* port;
  std::atomic<bool> stop{false};
  DWORD longest = 0;
  DWORD timeouts = 0;
};

DWORD WatchIoMutex(void* parameter) {
  auto* w = static_cast<Watcher*>(parameter);
  while (!w->stop) {
    const DWORD t = GetTickCount();
    const DWORD r = WaitForSingleObject(w->port->ioMutex, kLmIoWaitMs);
    w->longest = std::max(w->longest, GetTickCount() - t);
    if (r == WAIT_OBJECT_0) {
      ReleaseMutex(w->port->ioMutex);
    } else {
      ++w->timeouts;
    }
    Sleep(7000);
  }
  return 0;
}

DWORD RestartManagers(void* parameter) {
  LmManagerUnbindAll(static_cast<LmPort*>(parameter));
  return 0;
}

TEST_F(PortThreads, SimulatedDayOfJobs) {
  const size_t before = ThreadsOfProcess();
  KnownModel();
  port_->modelKnown = 1;
  const std::string data = kUelText + "@PJL ENTER LANGUAGE=QRVM\r\n" + std::string(1500, 'j');
  Watcher w;
  w.port = port_;
  HANDLE watcher = CreateThread(nullptr, 0, WatchIoMutex, &w, 0, nullptr);
  ASSERT_NE(watcher, 0u);
  const DWORD dayStart = GetTickCount();
  int printed = 0, failed = 0;
  uint64_t jobMs = 0;
  std::u16string suspend = u"Suspend";
  for (DWORD job = 1; job <= 1000; ++job) {
    const bool silent = job % 97 == 0;
    {
      std::lock_guard<std::mutex> g(lower.lock);  // the port thread asks for it meanwhile
      lower.deviceId = silent ? std::string() : std::string(kKnownDeviceId);
    }
    SPH_AddJob(u"P1", 1000 + job, u"doc", u"user");
    HANDLE restart = 0;
    if (job % 50 == 0) restart = CreateThread(nullptr, 0, RestartManagers, port_, 0, nullptr);
    const DWORD jobStart = GetTickCount();
    const SPH_JobResult r = Print(h_, data, data.size(), 1000 + job);
    jobMs += GetTickCount() - jobStart;
    (r.ended && r.accepted != 0 ? printed : failed) += 1;
    if (restart != 0) {
      EXPECT_EQ(WaitForSingleObject(restart, 60000), WAIT_OBJECT_0);
      CloseHandle(restart);
    }
    SPH_RemoveJob(1000 + job);
    // Jobs come in runs of ten half a second apart, the port thread polling
    // through them; after each run the status monitor suspends polling and
    // the printer idles for a quarter of an hour.
    if (job % 10 != 0) {
      Sleep(500);
    } else {
      int32_t reply = 0;
      DWORD got = 0;
      monitor.table->pfnGetPrinterDataFromPort(h_, 0, suspend.data(), nullptr, 0, reinterpret_cast<LPWSTR>(&reply), 4,
                                               &got);
      Sleep(864000);
    }
  }
  EXPECT_GE(GetTickCount() - dayStart, 86400000u) << "a day went by";
  EXPECT_GE(printed, 980);
  w.stop = true;
  EXPECT_EQ(WaitForSingleObject(watcher, 60000), WAIT_OBJECT_0);
  CloseHandle(watcher);
  EXPECT_EQ(w.timeouts, 0u);
  EXPECT_LT(w.longest, kLmIoWaitMs) << "no I/O mutex wait reaches 30 s";
  EXPECT_TRUE(monitor.table->pfnClosePort(h_));
  EXPECT_EQ(LmPortListHead(), nullptr);
  EXPECT_EQ(ThreadsSettledAt(before), before) << "no thread is left after the last ClosePort";
  std::printf("day: %d printed, %d failed, %zu device-ID requests, %llu ms in jobs, longest I/O mutex wait %u ms\n",
              printed, failed, lower.controlIds.size(), static_cast<unsigned long long>(jobMs),
              static_cast<unsigned>(w.longest));
}

}  // namespace
