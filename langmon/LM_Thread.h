// The port monitor thread, which keeps a printer's status current while a
// job runs on the port, and the job watch, which goes on refreshing it
// while further jobs wait in the spooler's queue.
#pragma once

#include "langmon/LM_Port.h"

constexpr DWORD kLmJobPassMs = 3000;
constexpr DWORD kLmIdlePassMs = 4000;
constexpr DWORD kLmOneByteHoldOffMs = 20000;
constexpr DWORD kLmWatchPauseMs = 3000;
constexpr DWORD kLmMonitoringBit = 0x10;
// Universal exit, "@PJL USTATUSOFF", universal exit: 35 bytes.
constexpr char kLmUstatusOff[] = "\x1B%-12345X@PJL USTATUSOFF\r\n\x1B%-12345X";
constexpr DWORD kLmUstatusOffLength = sizeof kLmUstatusOff - 1;
static_assert(kLmUstatusOffLength == 35, "USTATUSOFF text");

DWORD LmPortMonitorThread(void* port);
DWORD LmJobWatchThread(void* port);
// Starts routine for the port on direct, serial and TCP/IP ports; 1 when
// a thread was started.
int LmStartPortThread(LmPort* port, DWORD (*routine)(void*));
// The job watch, unless one runs; 1 when started.
int LmStartJobWatch(LmPort* port);

int LmPortThreadShouldStop(LmPort* port);
void LmSetMonitoringFlag(int on, LmPort* port);
void LmEndMonitoring(LmPort* port);
void LmSendUstatusOff(LmPort* port);
void LmNetworkReadBack(LmPort* port);
void LmCheckNetworkJobs(LmPort* port);
void LmUpdateQueueValues(LmPort* port);
