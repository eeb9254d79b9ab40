/*
 * Runs the language monitor inside a spooler host, with FakeLower beneath it and one printer, P1,
 * in a fresh store. SetUp saves the hook table before changing it and TearDown puts it back, so
 * hooks a test replaces last for that test only. Open hands the fake's table to the monitor, and
 * Print then sends a job through the opened port.
 */
#include "langmon/tests/doubles/FreshStore.h"
#include "langmon/tests/doubles/MonitorFixture.h"

#include <cstring>

#include "langmon/LM_Util.h"
#include "platform/lasterror/LastError.h"

int RefreshByDeviceId(LmPort* port) {
  // Zeroed and offered one byte short, so the text stays terminated for strstr.
  char id[2048] = {};
  DWORD got = 0;
  const bool answered = LmLowerGetPrinterData(port, LM_CTL_DEVICE_ID, nullptr, nullptr, 0, id, sizeof id - 1, &got) && got > 0;
  if (!answered) {
    port->state |= LM_NOT_RESPONDING;
    port->state &= ~(LM_RECOGNISED | LM_REPLY_IN_PROGRESS);
    return 0;
  }
  // Tested before the next statement clears the bit; a printer that answers again counts as newly
  // recognised.
  if (port->state & LM_NOT_RESPONDING) port->state |= LM_NEWLY_RECOGNISED;
  port->state &= ~LM_NOT_RESPONDING;
  if (std::strstr(id, "MDL:Lumitone K2260N;") == nullptr) {
    port->state &= ~LM_RECOGNISED;
    return 0;
  }
  if (!(port->state & LM_RECOGNISED)) port->state |= LM_RECOGNISED | LM_NEWLY_RECOGNISED;
  port->blockKBytes = 64;
  port->freeBlocks = 16;
  // 16 blocks of 64 KB, 1048576 bytes, in step with the two fields above.
  port->freeBufferBytes = 16 * 64 * 1024;
  return 1;
}

namespace {
void ModelKnown(const char16_t*, LmPort* port) { port->modelKnown = 1; }
}  // namespace

void MonitorTest::SetUp() {
  saved = LmHooks();
  // The job path is checked on its own: the port thread's passes would
  // interleave their own device-ID requests.  Thread tests put it back.
  LmHooks().startPortThread = [](LmPort*) { return 0; };
  lmtest::UseFreshStore();
  SPH_Reset();
  OSV_SetVersion(6, 1, 7601, 1);
  KRN_UseVirtualClock(true);
  ASSERT_TRUE(SPH_StartMonitor(InitializePrintMonitor2, u"TQLMON", &monitor));
  STO_AddPrinter({u"P1", u"KOVAL QZ-T2260N", u"USB001", nullptr, nullptr, 0});
  SPH_AddJob(u"P1", 7, u"doc", u"user");
  lower.deviceId = kKnownDeviceId;
}

void MonitorTest::TearDown() {
  // The head is read afresh each round because closing a port takes it off the list.
  for (LmPort* p = LmPortListHead(); p != nullptr; p = LmPortListHead()) monitor.table->pfnClosePort(p->handle);
  SPH_StopMonitor(&monitor);
  LmHooks() = saved;
  KRN_UseVirtualClock(false);
}

HANDLE MonitorTest::Open(const char16_t* name, DWORD* error) {
  HANDLE h = 0;
  std::u16string n(name), printer(u"P1");
  const BOOL ok = monitor.table->pfnOpenPortEx(monitor.handle, lower.monitorHandle, n.data(), printer.data(), &h, &lower.table);
  // Read straight after the failed call, before another call can replace it.
  if (error != nullptr) *error = ok ? 0 : GetLastError();
  return ok ? h : 0;
}

void MonitorTest::KnownModel() {
  LmHooks().readDriverModel = ModelKnown;
  LmHooks().refreshStatus = RefreshByDeviceId;
}

SPH_JobResult MonitorTest::Print(HANDLE port, const std::string& data, size_t chunk, DWORD jobId) {
  return SPH_PrintJob(monitor, port, u"P1", jobId, u"doc", reinterpret_cast<const uint8_t*>(data.data()), data.size(),
                      chunk, 100);
}
