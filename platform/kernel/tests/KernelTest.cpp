// Kernel stand-in: waits, the virtual clock, named events, mutexes,
// threads, computer name and GUIDs.
#include "platform/kernel/Kernel.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/lasterror/LastError.h"

namespace {

// Checks the kernel services through their public calls. Tests with long sleeps hold a
// VirtualClock, which switches the process-wide clock on and back, so counted threads must have
// ended before it goes out of scope. Threads get their data through a pointer to a local of the
// test, which is why the test waits for them before that local goes away. Names and overrides are
// process-wide too, so tests close or lift what they set.
struct VirtualClock {
  VirtualClock() { KRN_UseVirtualClock(true); }
  ~VirtualClock() { KRN_UseVirtualClock(false); }
};

double RealSeconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

TEST(KernelClock, VirtualSleepsJumpButKeepTheirOrder) {
  VirtualClock clock;
  const auto realStart = std::chrono::steady_clock::now();
  const DWORD t0 = GetTickCount();
  struct Shared {
    std::vector<int> order;
    // A kernel mutex rather than a std::mutex: a thread blocked on it counts as waiting, so the
    // virtual clock can still move.
    HANDLE lock;
  } shared{{}, CreateMutexA(nullptr, FALSE_, nullptr)};
  auto sleeper = [](void* p) -> DWORD {
    auto* s = static_cast<Shared*>(p);
    Sleep(7000);
    WaitForSingleObject(s->lock, INFINITE);
    s->order.push_back(7);
    ReleaseMutex(s->lock);
    return 0;
  };
  HANDLE th = CreateThread(nullptr, 0, sleeper, &shared, 0, nullptr);
  // Both sleeps start from t0, because time stands still while this thread runs. The clock jumps
  // to 4000 and this thread pushes 4, then waits on th; the next jump, to 7000, wakes the sleeper,
  // which pushes 7.
  Sleep(4000);
  WaitForSingleObject(shared.lock, INFINITE);
  shared.order.push_back(4);
  ReleaseMutex(shared.lock);
  ASSERT_EQ(WaitForSingleObject(th, 30000), WAIT_OBJECT_0);
  EXPECT_EQ(shared.order, (std::vector<int>{4, 7}));
  EXPECT_EQ(GetTickCount() - t0, 7000u);
  EXPECT_LT(RealSeconds(realStart), 2.0);
  CloseHandle(th);
  CloseHandle(shared.lock);
}

TEST(KernelClock, VirtualTimeStandsStillWhileAThreadWorks) {
  VirtualClock clock;
  std::atomic<bool> go{false};
  auto worker = [](void* p) -> DWORD {
    auto* flag = static_cast<std::atomic<bool>*>(p);
    while (!flag->load()) std::this_thread::yield();  // busy, not waiting
    return 0;
  };
  HANDLE th = CreateThread(nullptr, 0, worker, &go, 0, nullptr);
  const DWORD t0 = GetTickCount();
  // Only this thread waits: a bounded wait on the worker cannot time out
  // while the worker runs, because time does not move.
  HANDLE never = CreateEventA(nullptr, TRUE_, FALSE_, nullptr);
  // A plain std::thread is not counted and sleeps in real time, so it can let the worker go
  // without moving the virtual clock.
  std::thread releaser([&go] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    go = true;
  });
  // About 100 ms of real time pass here against a limit of 50, so success shows that the limit
  // runs on virtual time.
  EXPECT_EQ(WaitForSingleObject(th, 50), WAIT_OBJECT_0);
  releaser.join();
  EXPECT_EQ(GetTickCount(), t0);
  // The worker has ended, leaving this thread the only counted one, so its wait jumps the clock by
  // the full 1000.
  EXPECT_EQ(WaitForSingleObject(never, 1000), WAIT_TIMEOUT);
  EXPECT_EQ(GetTickCount() - t0, 1000u);
  CloseHandle(th);
  CloseHandle(never);
}

TEST(KernelClock, RealTimedWaitTimesOut) {
  HANDLE e = CreateEventA(nullptr, FALSE_, FALSE_, nullptr);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(WaitForSingleObject(e, 60), WAIT_TIMEOUT);
  EXPECT_GE(RealSeconds(start), 0.05);
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
  SetEvent(e);
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT) << "auto-reset event taken by one wait";
  CloseHandle(e);
}

TEST(KernelEvents, NamedEventsAreSharedUntilTheLastHandleCloses) {
  EXPECT_EQ(OpenEventA(EVENT_MODIFY_STATE, FALSE_, "Global\\LMCLOSE:P"), 0u);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  HANDLE a = CreateEventA(nullptr, TRUE_, FALSE_, "Global\\LMCLOSE:P");
  HANDLE b = CreateEventA(nullptr, TRUE_, FALSE_, "Global\\LMCLOSE:P");
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  HANDLE c = OpenEventA(EVENT_MODIFY_STATE, FALSE_, "Global\\LMCLOSE:P");
  ASSERT_NE(c, 0u);
  SetEvent(c);
  EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_OBJECT_0) << "manual-reset stays set";
  CloseHandle(a);
  CloseHandle(b);
  CloseHandle(c);
  EXPECT_EQ(OpenEventA(EVENT_MODIFY_STATE, FALSE_, "Global\\LMCLOSE:P"), 0u);
  EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(KernelMutex, RecursiveOwnershipAndRelease) {
  HANDLE m = CreateMutexA(nullptr, FALSE_, nullptr);
  ASSERT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
  // The owner's second take succeeds at once and is counted, so two releases are needed before
  // another thread gets in, and a third one fails.
  ASSERT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
  struct Probe {
    HANDLE m;
    DWORD result;
  } probe{m, 0};
  auto tryTake = [](void* p) -> DWORD {
    auto* pr = static_cast<Probe*>(p);
    pr->result = WaitForSingleObject(pr->m, 20);
    if (pr->result == WAIT_OBJECT_0) ReleaseMutex(pr->m);
    return 0;
  };
  HANDLE t1 = CreateThread(nullptr, 0, tryTake, &probe, 0, nullptr);
  // The thread writes result without a lock, so it is read only once the thread has ended.
  WaitForSingleObject(t1, INFINITE);
  EXPECT_EQ(probe.result, WAIT_TIMEOUT);
  EXPECT_TRUE(ReleaseMutex(m));
  EXPECT_TRUE(ReleaseMutex(m));
  EXPECT_FALSE(ReleaseMutex(m));
  EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
  HANDLE t2 = CreateThread(nullptr, 0, tryTake, &probe, 0, nullptr);
  WaitForSingleObject(t2, INFINITE);
  EXPECT_EQ(probe.result, WAIT_OBJECT_0);
  DWORD code = 1;
  EXPECT_TRUE(GetExitCodeThread(t2, &code));
  EXPECT_EQ(code, 0u);
  for (HANDLE h : {m, t1, t2}) CloseHandle(h);
}

TEST(KernelNames, ComputerNameRoomAndOverride) {
  KRN_SetComputerName("PC");
  char buf[16];
  // "PC" needs 3 characters with its terminator, so room for 2 fails and size comes back as 3. The
  // retry uses that 3 as its room and gets back the length 2.
  DWORD size = 2;
  EXPECT_FALSE(GetComputerNameA(buf, &size));
  EXPECT_EQ(GetLastError(), ERROR_BUFFER_OVERFLOW);
  EXPECT_EQ(size, 3u);
  EXPECT_TRUE(GetComputerNameA(buf, &size));
  EXPECT_STREQ(buf, "PC");
  EXPECT_EQ(size, 2u);
  KRN_FailComputerName(true);
  // size still holds 2 from the success; without full room again, the call would fail for lack of
  // space and the forced failure would go untested.
  size = sizeof buf;
  EXPECT_FALSE(GetComputerNameA(buf, &size));
  KRN_FailComputerName(false);
  KRN_SetComputerName(nullptr);
  size = sizeof buf;
  EXPECT_TRUE(GetComputerNameA(buf, &size));
  EXPECT_LE(size, MAX_COMPUTERNAME_LENGTH);
}

TEST(KernelNames, GuidsAreVersion4AndDistinct) {
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    GUID g;
    ASSERT_EQ(CoCreateGuid(&g), S_OK);
    // The top four bits of Data3 hold the version and the top two of Data4[0] the variant, binary
    // 10: 0x4A1B >> 12 gives 4, and 0x9C & 0xC0 gives 0x80.
    EXPECT_EQ(g.Data3 >> 12, 4);
    EXPECT_EQ(g.Data4[0] & 0xC0, 0x80);
    // The explicit length keeps zero bytes inside a GUID from cutting the key short.
    seen.insert(std::string(reinterpret_cast<const char*>(&g), sizeof g));
  }
  EXPECT_EQ(seen.size(), 64u);
}

}  // namespace

namespace {

TEST(KernelWaits, SeveralObjectsTakeTheLowestReadyOnly) {
  HANDLE a = CreateEventA(nullptr, FALSE_, FALSE_, nullptr);
  HANDLE b = CreateEventA(nullptr, FALSE_, FALSE_, nullptr);
  HANDLE c = CreateEventA(nullptr, TRUE_, FALSE_, nullptr);
  const HANDLE all[3] = {a, b, c};
  EXPECT_EQ(WaitForMultipleObjects(3, all, FALSE_, 0), WAIT_TIMEOUT);
  // c is signalled before b, yet the answer is b's index 1: position in the array decides, not the
  // order of signals. c stays set, so the next call returns 2.
  SetEvent(c);
  SetEvent(b);
  EXPECT_EQ(WaitForMultipleObjects(3, all, FALSE_, 0), WAIT_OBJECT_0 + 1);
  EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_TIMEOUT) << "the auto-reset event was taken";
  EXPECT_EQ(WaitForMultipleObjects(3, all, FALSE_, 0), WAIT_OBJECT_0 + 2);
  EXPECT_EQ(WaitForMultipleObjects(3, all, FALSE_, 0), WAIT_OBJECT_0 + 2) << "manual reset stays set";
  const HANDLE stale[2] = {a, 0xFFFFFFF5};
  EXPECT_EQ(WaitForMultipleObjects(2, stale, FALSE_, 0), WAIT_FAILED);
  EXPECT_EQ(WaitForMultipleObjects(3, all, TRUE_, 0), WAIT_FAILED) << "waiting for all is not offered";
  // Another thread's signal ends a wait for ever, also on the virtual clock.
  {
    VirtualClock clock;
    auto setter = [](void* p) -> DWORD {
      Sleep(5000);
      SetEvent(*static_cast<HANDLE*>(p));
      return 0;
    };
    // c is still set from above and would end the wait at once with index 2.
    ResetEvent(c);
    HANDLE t = CreateThread(nullptr, 0, setter, &a, 0, nullptr);
    const DWORD t0 = GetTickCount();
    EXPECT_EQ(WaitForMultipleObjects(3, all, FALSE_, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(GetTickCount() - t0, 5000u);
    // The setter must have ended before clock goes out of scope, since the switch back allows no
    // other counted thread alive.
    WaitForSingleObject(t, INFINITE);
    CloseHandle(t);
  }
  for (HANDLE h : all) CloseHandle(h);
}

TEST(KernelWaits, NamedMutexIsSharedAndSuspendedThreadsWait) {
  HANDLE m1 = CreateMutexA(nullptr, FALSE_, "test:mutex");
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  HANDLE m2 = CreateMutexA(nullptr, FALSE_, "test:mutex");
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  HANDLE ev = CreateEventA(nullptr, TRUE_, FALSE_, "test:event");
  EXPECT_EQ(CreateMutexA(nullptr, FALSE_, "test:event"), 0u) << "a name held by an event";
  ASSERT_EQ(WaitForSingleObject(m1, 0), WAIT_OBJECT_0);
  struct Probe {
    HANDLE mutex;
    // 0xFFFF is none of the wait results, so it cannot pass for an answer if the thread never ran.
    std::atomic<DWORD> got{0xFFFF};
    std::atomic<bool> ran{false};
  } probe{m2};
  auto taker = [](void* p) -> DWORD {
    auto* pr = static_cast<Probe*>(p);
    pr->ran = true;
    pr->got = WaitForSingleObject(pr->mutex, 0);
    return 0;
  };
  DWORD id = 0;
  HANDLE t = CreateThread(nullptr, 0, taker, &probe, CREATE_SUSPENDED, &id);
  ASSERT_NE(t, 0u);
  EXPECT_NE(id, 0u);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(probe.ran) << "a suspended thread does not run";
  EXPECT_EQ(ResumeThread(t), 1u);
  WaitForSingleObject(t, INFINITE);
  EXPECT_EQ(probe.got.load(), WAIT_TIMEOUT) << "the other opener sees the one mutex owned";
  ReleaseMutex(m1);
  for (HANDLE h : {m1, m2, ev, t}) CloseHandle(h);
}

}  // namespace

namespace {

TEST(KernelWaits, RealClockWaitWithoutLimitSeesASignal) {
  HANDLE e = CreateEventA(nullptr, FALSE_, FALSE_, nullptr);
  // Either order works: an auto-reset event signalled before the wait begins stays set until that
  // wait takes it.
  std::thread setter([e] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    SetEvent(e);
  });
  const HANDLE one[1] = {e};
  EXPECT_EQ(WaitForMultipleObjects(1, one, FALSE_, INFINITE), WAIT_OBJECT_0);
  // The join comes first so that the handle is still open for the setter, and because destroying a
  // joinable std::thread terminates the process.
  setter.join();
  CloseHandle(e);
}

}  // namespace

namespace {

// Widens char by char, which is right for ASCII only; the test paths are ASCII.
std::u16string FindWide(const std::string& s) { return std::u16string(s.begin(), s.end()); }
std::string FindName(const WIN32_FIND_DATAW& d) {
  std::string s;
  for (const char16_t* p = d.cFileName; *p != 0; ++p) s.push_back(static_cast<char>(*p));
  return s;
}

TEST(KernelFiles, FindsFilesByNameAndPattern) {
  char tmpl[] = "/tmp/krnfind_XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(tmpl));
  const std::string dir = tmpl;
  for (const char* name : {"MODEL.cfg", "OTHER.cfg", "MODEL.DDD"}) {
    FILE* f = fopen((dir + "/" + name).c_str(), "w");
    ASSERT_NE(nullptr, f);
    fputs("12345", f);
    fclose(f);
  }
  WIN32_FIND_DATAW d{};
  HANDLE h = FindFirstFileW(FindWide(dir + "/MODEL.cfg").c_str(), &d);
  ASSERT_NE(INVALID_HANDLE_VALUE, h);
  EXPECT_EQ("MODEL.cfg", FindName(d));
  EXPECT_EQ(5u, d.nFileSizeLow);
  EXPECT_EQ(FILE_ATTRIBUTE_NORMAL, d.dwFileAttributes);
  EXPECT_FALSE(FindNextFileW(h, &d));
  EXPECT_EQ(ERROR_NO_MORE_FILES, GetLastError());
  EXPECT_TRUE(FindClose(h));
  EXPECT_FALSE(FindClose(h));

  std::set<std::string> found;
  h = FindFirstFileW(FindWide(dir + "/*.cfg").c_str(), &d);
  ASSERT_NE(INVALID_HANDLE_VALUE, h);
  // FindFirstFileW has already filled d with the first match, so the body runs before the first
  // FindNextFileW. The set makes the check independent of folder order.
  do found.insert(FindName(d));
  while (FindNextFileW(h, &d));
  FindClose(h);
  EXPECT_EQ((std::set<std::string>{"MODEL.cfg", "OTHER.cfg"}), found);

  EXPECT_EQ(INVALID_HANDLE_VALUE, FindFirstFileW(FindWide(dir + "/NONE.cfg").c_str(), &d));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, GetLastError());
  EXPECT_EQ(INVALID_HANDLE_VALUE, FindFirstFileW(FindWide(dir + "/no/*.cfg").c_str(), &d));
  EXPECT_EQ(ERROR_PATH_NOT_FOUND, GetLastError());
  EXPECT_EQ(INVALID_HANDLE_VALUE, FindFirstFileW(nullptr, &d));
  std::system(("rm -rf '" + dir + "'").c_str());
}

TEST(KernelFiles, CreatesOneFolderAndSaysWhyNot) {
  char tmpl[] = "/tmp/krnmkdir_XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(tmpl));
  const std::string dir = tmpl;
  EXPECT_TRUE(CreateDirectoryW(FindWide(dir + "/sub").c_str(), nullptr));
  struct stat st {};
  EXPECT_TRUE(stat((dir + "/sub").c_str(), &st) == 0 && S_ISDIR(st.st_mode));
  // The first row relies on the sub folder made above, the second lacks its parent folder, and the
  // last is an empty path.
  const struct {
    std::string path;
    DWORD error;
  } refused[] = {{dir + "/sub", ERROR_ALREADY_EXISTS}, {dir + "/no/sub", ERROR_PATH_NOT_FOUND}, {"", ERROR_INVALID_PARAMETER}};
  for (const auto& c : refused) {
    // Cleared each time so that a row cannot pass on an error code left by an earlier call.
    SetLastError(0);
    EXPECT_FALSE(CreateDirectoryW(FindWide(c.path).c_str(), nullptr)) << c.path;
    EXPECT_EQ(c.error, GetLastError()) << c.path;
  }
  EXPECT_FALSE(CreateDirectoryW(nullptr, nullptr));
  std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace
