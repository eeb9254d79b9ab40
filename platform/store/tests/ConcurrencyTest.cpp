// Several processes on one store: nothing written is lost, and a process that
// dies inside a change of several values leaves the last committed state.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/lasterror/LastError.h"
#include "platform/store/Registry.h"
#include "platform/store/tests/StoreFixture.h"

namespace {

using ConcurrencyTest = StoreTest;

constexpr int kWrites = 150;

// Waits at most 60 s for a child; kills it when it overstays.
int Wait(pid_t pid) {
  for (int i = 0; i < 6000; ++i) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  return -1;
}

DWORD Read(HKEY k, const char16_t* name) {
  DWORD v = 0, size = 4;
  if (RegQueryValueExW(k, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size) != 0)
    return 0xFFFFFFFF;
  return v;
}

// Each child writes its own values and adds to one shared counter inside a
// change of its own, so a lost update shows up as a short count.
void Writer(int who) {
  HKEY k = 0;
  if (RegCreateKeyW(HKEY_LOCAL_MACHINE, u"Shared", &k) != 0) _exit(2);
  for (int i = 0; i < kWrites; ++i) {
    const std::string n = "w" + std::to_string(who) + "_" + std::to_string(i);
    const std::u16string name(n.begin(), n.end());
    DWORD v = static_cast<DWORD>(i);
    if (RegSetValueExW(k, name.c_str(), 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4) != 0) _exit(3);
    if (STO_BeginChange() != 0) _exit(4);
    DWORD c = Read(k, u"Counter");
    if (c == 0xFFFFFFFF) c = 0;
    ++c;
    if (RegSetValueExW(k, u"Counter", 0, REG_DWORD, reinterpret_cast<BYTE*>(&c), 4) != 0) _exit(5);
    if (STO_EndChange(1) != 0) _exit(6);
  }
  RegCloseKey(k);
  _exit(0);
}

TEST_F(ConcurrencyTest, TwoProcessesWritingAtOnceLoseNothing) {
  HKEY k = 0;
  ASSERT_EQ(RegCreateKeyW(HKEY_LOCAL_MACHINE, u"Shared", &k), 0);  // schema made once, before fork
  STO_Reset();
  pid_t a = fork();
  if (a == 0) Writer(1);
  pid_t b = fork();
  if (b == 0) Writer(2);
  EXPECT_EQ(Wait(a), 0);
  EXPECT_EQ(Wait(b), 0);
  ASSERT_EQ(RegOpenKeyW(HKEY_LOCAL_MACHINE, u"Shared", &k), 0);
  EXPECT_EQ(Read(k, u"Counter"), 2u * kWrites);
  DWORD values = 0;
  ASSERT_EQ(RegQueryInfoKeyW(k, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values,
                             nullptr, nullptr, nullptr, nullptr),
            0);
  EXPECT_EQ(values, 2u * kWrites + 1);
  EXPECT_EQ(Read(k, u"w2_149"), 149u);
  RegCloseKey(k);
}

TEST_F(ConcurrencyTest, AChildKilledInsideAChangeLeavesTheLastCommittedState) {
  HKEY k = 0;
  ASSERT_EQ(RegCreateKeyW(HKEY_LOCAL_MACHINE, u"Pair", &k), 0);
  DWORD one = 1;
  ASSERT_EQ(RegSetValueExW(k, u"Width", 0, REG_DWORD, reinterpret_cast<BYTE*>(&one), 4), 0);
  ASSERT_EQ(RegSetValueExW(k, u"Height", 0, REG_DWORD, reinterpret_cast<BYTE*>(&one), 4), 0);
  RegCloseKey(k);
  STO_Reset();
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    HKEY c = 0;
    DWORD two = 2;
    if (RegOpenKeyW(HKEY_LOCAL_MACHINE, u"Pair", &c) != 0 || STO_BeginChange() != 0) _exit(2);
    RegSetValueExW(c, u"Width", 0, REG_DWORD, reinterpret_cast<BYTE*>(&two), 4);
    HKEY extra = 0;
    RegCreateKeyW(c, u"Extra", &extra);
    if (write(fds[1], "x", 1) != 1) _exit(3);
    pause();  // killed here, before Height and the commit
    _exit(4);
  }
  close(fds[1]);
  char ch = 0;
  ASSERT_EQ(read(fds[0], &ch, 1), 1);
  close(fds[0]);
  kill(child, SIGKILL);
  Wait(child);
  ASSERT_EQ(RegOpenKeyW(HKEY_LOCAL_MACHINE, u"Pair", &k), 0);
  EXPECT_EQ(Read(k, u"Width"), 1u);
  EXPECT_EQ(Read(k, u"Height"), 1u);
  HKEY extra = 0;
  EXPECT_NE(RegOpenKeyW(k, u"Extra", &extra), 0);
  DWORD three = 3;
  EXPECT_EQ(RegSetValueExW(k, u"Width", 0, REG_DWORD, reinterpret_cast<BYTE*>(&three), 4), 0);
  EXPECT_EQ(Read(k, u"Width"), 3u);
  RegCloseKey(k);
}

TEST_F(ConcurrencyTest, AChangeRolledBackLeavesNothing) {
  HKEY k = 0;
  ASSERT_EQ(RegCreateKeyW(HKEY_LOCAL_MACHINE, u"Batch", &k), 0);
  ASSERT_EQ(STO_BeginChange(), 0u);
  DWORD v = 9;
  ASSERT_EQ(RegSetValueExW(k, u"a", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4), 0);
  ASSERT_EQ(STO_BeginChange(), 0u);  // nested: only the outer one decides
  ASSERT_EQ(RegSetValueExW(k, u"b", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4), 0);
  ASSERT_EQ(STO_EndChange(1), 0u);
  ASSERT_EQ(STO_EndChange(0), 0u);
  EXPECT_EQ(Read(k, u"a"), 0xFFFFFFFFu);
  EXPECT_EQ(Read(k, u"b"), 0xFFFFFFFFu);
  EXPECT_EQ(STO_EndChange(1), ERROR_INVALID_PARAMETER);
  RegCloseKey(k);
}

}  // namespace
