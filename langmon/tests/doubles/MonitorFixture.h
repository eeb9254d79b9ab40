// A spooler host with the language monitor linked in, over the in-memory
// port monitor, on the virtual clock; a refresh double that answers for a
// known model while the fake printer gives a device ID.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "langmon/LM_Hooks.h"
#include "langmon/LM_Port.h"
#include "langmon/tests/doubles/FakeLower.h"
#include "platform/store/Printers.h"
#include "platform/store/Registry.h"
#include "platform/store/StoreAdmin.h"
#include "platform/kernel/Kernel.h"
#include "platform/osver/OsVersion.h"
#include "platform/spoolhost/SpoolHost.h"

inline const std::string kUelText("\x1B%-12345X", 9);
constexpr char kKnownDeviceId[] = "MFG:Koval;MDL:Lumitone K2260N;CMD:PJL,QRVM;";

// What a successful refresh of a known model leaves behind: recognised,
// answering, and a receive buffer with room.
int RefreshByDeviceId(LmPort* port);

class MonitorTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Opens a port of the fake below for printer "P1".
  HANDLE Open(const char16_t* name, DWORD* error = nullptr);
  // Model known, refresh asks the fake for its device ID.
  void KnownModel();
  LmPort* Port(HANDLE h) { return LmPortFromHandle(h); }
  SPH_JobResult Print(HANDLE port, const std::string& data, size_t chunk = 4096, DWORD jobId = 7);

  FakeLower lower;
  SPH_Monitor monitor;
  LmHookTable saved;
};
