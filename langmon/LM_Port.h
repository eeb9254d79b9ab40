// The language monitor's port object and the calls into the port monitor
// below it.
//
// One LmPort per open port, made by OpenPortEx and freed by ClosePort.  The
// spooler holds it as a 32-bit port handle that the monitor issues and maps
// back under the global lock, so a stale or forged handle is refused rather
// than followed.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/kernel/Kernel.h"
#include "platform/spoolhost/Winspool.h"

constexpr DWORD kLmPortTag = 0x4F50;
constexpr size_t kLmIdChars = 80;  // job identifiers and lastBytes: 80 characters + terminator

// State flags (LmPort::state).
constexpr DWORD LM_DOC_STARTED = 0x1;
constexpr DWORD LM_THREAD_RUN = 0x2;
constexpr DWORD LM_THREAD_ACTIVE = 0x4;
constexpr DWORD LM_HEADER_SENT = 0x10;
constexpr DWORD LM_HEADER_PHASE = 0x20;
constexpr DWORD LM_LOWER_OPEN = 0x40;
constexpr DWORD LM_RECOGNISED = 0x80;
constexpr DWORD LM_CANCEL_REQUESTED = 0x200;
constexpr DWORD LM_IGNORED_DOC = 0x1000;
constexpr DWORD LM_NOT_RESPONDING = 0x2000;
constexpr DWORD LM_NEWLY_RECOGNISED = 0x8000;
constexpr DWORD LM_JOB_REPLY_FINISHED = 0x20000;
constexpr DWORD LM_VALUES_CLEARED = 0x40000;
constexpr DWORD LM_DISCARD = 0x100000;
constexpr DWORD LM_JOB_DELETED = 0x800000;
constexpr DWORD LM_TERMINATE_MANAGER = 0x4000000;
constexpr DWORD LM_NO_JOB_INFO = 0x10000000;
constexpr DWORD LM_REPLY_IN_PROGRESS = 0x20000000;
constexpr DWORD LM_CLOSING = 0x40000000;
constexpr DWORD LM_CANCELLED = LM_CANCEL_REQUESTED | LM_JOB_DELETED;

// Port kinds (LmPort::kind).
constexpr DWORD LM_KIND_CLASSIFIED = 0x1;
constexpr DWORD LM_KIND_DIRECT = 0x2;
constexpr DWORD LM_KIND_READBACK = 0x4;
constexpr DWORD LM_KIND_SERIAL = 0x10;
constexpr DWORD LM_KIND_OTHER_LOCAL = 0x20;
constexpr DWORD LM_KIND_SHARE = 0x40;
constexpr DWORD LM_KIND_TCPIP = 0x100;

// Control ids passed to the port below.
constexpr DWORD LM_CTL_END_OF_JOB = 7;
constexpr DWORD LM_CTL_RESET = 0x160008;
constexpr DWORD LM_CTL_DEVICE_ID = 0x16000C;
constexpr DWORD LM_CTL_DEVICE_ID_PREFIXED = 0x220414;

constexpr DWORD LM_PORTMODE_PACED = 0x2;
constexpr DWORD kLmIoWaitMs = 30000;
// Pending output beyond this is refused: a printer that never takes data
// must not make the spooler's process grow without bound.
constexpr DWORD kLmPendingCap = 1u << 20;

struct LmTrayRecord {
  DWORD words[8];
};

struct LmPort {
  DWORD tag;
  DWORD size;
  LmPort* next;
  char16_t* portName;
  // Flags and hand-over fields that the port's threads share are atomic:
  // each change is one read-modify-write that no other thread can split.
  std::atomic<DWORD> state;
  char16_t* printerName;
  DWORD jobId;
  DWORD docInfoLevel;
  void* docInfo;
  HANDLE lowerHandle;
  DWORD kind;
  void* bindings;
  void* currentBinding;
  void* jobHead;
  void* jobTail;
  void* values;
  void* replyState;
  DWORD pendingLength;
  uint8_t* pending;
  char* replyTail;
  HANDLE ioMutex;
  std::atomic<HANDLE> threadWake;
  HANDLE stopEvent;
  std::atomic<DWORD> oneByteTick;
  DWORD version[2];
  void* jobValueQueue;
  std::atomic<DWORD> pageProgress;
  DWORD readContinues;
  MONITOR2 lowerMonitor;
  std::atomic<DWORD> portMode;
  std::atomic<DWORD> inFlight;
  CRITICAL_SECTION lock;
  DWORD lockEntryCount;
  HANDLE threadDone;
  DWORD suspendRequest, wokenUp;
  std::atomic<DWORD> bindingStarted;
  DWORD threadWords[4], displayResetRequest;
  char jobIdText[kLmIdChars + 1];
  char lastBytes[kLmIdChars + 1];
  DWORD lastBytesLength;  // lastBytes may hold NULs: its length is kept beside it
  int32_t streamLanguage;
  char trailerIdText[kLmIdChars + 1];
  DWORD enterSeen;
  DWORD trailerDone;
  std::atomic<DWORD> networkReadOpened;
  DWORD resetSent;
  DWORD monitoredWrite;
  DWORD passCounter;
  DWORD lastWriteError, writeBlocked;
  std::atomic<DWORD> ejectCount;
  DWORD partialWrite;
  uint8_t partialByte;
  DWORD partialRemaining;
  char sysName[32];
  DWORD memoryKBytes, memoryMBytes;
  WORD hardDisk, ramDisk, duplexModule, finisher;
  DWORD trayCount;
  LmTrayRecord trays[5];
  DWORD serviceTagStatus;
  DWORD statusRefreshFlag;
  char serviceTag[8];
  DWORD displayLangStatus;
  WORD displayLang;
  DWORD streamUel;
  DWORD trailerViaControl;
  DWORD postScriptJob;
  std::atomic<DWORD> deviceIdFromCache;
  std::atomic<DWORD> jobEndSeen;
  std::atomic<DWORD> jobEndCounter;
  std::atomic<DWORD> jobInProgress;
  DWORD freeBufferBytes;
  uint8_t blockKBytes, freeBlocks;
  DWORD busyCode, noPaperIdle;
  DWORD endStamp;
  DWORD skipNextName;
  DWORD jcidInStream;
  void* tcpClient;
  void* snmpObject;
  char16_t* hostAddress;
  DWORD lastPortStatusSeverity;
  DWORD watchRunning;
  DWORD endStampFresh;
  DWORD modelVersion[2];
  DWORD modelKnown;
  DWORD firstRefresh;
  // Platform additions: the port's issued handle and its thread, so that
  // freeing the port can join the thread instead of sleeping on it.
  HANDLE handle;
  HANDLE portThread;
  // The two status flags the device-ID decoder keeps for the port-status
  // substitutions, the page-progress area the per-job delivery clears, and
  // the binding the job watch remembers.
  DWORD statusFlag1, statusFlag2;
  uint8_t pageProgressArea[48];
  void* watchBinding;
  // the inline name follows the object
};

// The OS version read at initialisation.
bool LmIsXpOrLater();
bool LmIsVistaOrLater();
void LmSetOsVersion(DWORD major, DWORD minor);

// ---- calls into the port monitor below ----
BOOL LmLowerStartDoc(LmPort* port, const char16_t* printerName, DWORD jobId, DWORD level, void* docInfo);
BOOL LmLowerWrite(LmPort* port, const uint8_t* data, DWORD size, DWORD* written);
BOOL LmLowerRead(LmPort* port, uint8_t* buffer, DWORD size, DWORD* read);
BOOL LmLowerEndDoc(LmPort* port);
BOOL LmLowerClose(LmPort* port);
BOOL LmLowerGetPrinterData(LmPort* port, DWORD controlId, const char16_t* valueName, const void* in,
                           DWORD inSize, void* out, DWORD outSize, DWORD* returned);
// The monitor's own session on the port below (job id -1, level 3, "TQLMON
// Doc"); sets lowerOpen.  LmEndSession ends it and clears lowerOpen.
BOOL LmOpenSession(LmPort* port);
BOOL LmEndSession(LmPort* port);

// Port handles: the port of a handle (under the global lock), or null.
LmPort* LmPortFromHandle(HANDLE handle);
// Unlinks and frees a port, joining its thread first.
void LmPortFree(LmPort* port);
// The first port in the list (for tests and the port thread).
LmPort* LmPortListHead();
bool LmIsUsb(const LmPort* port);
bool LmPaced(const LmPort* port);

// The monitor's entry points (the MONITOR2 table's members).
BOOL LmOpenPortEx(HANDLE monitor, HANDLE lowerMonitorPort, LPWSTR portName, LPWSTR printerName,
                  HANDLE* portHandle, MONITOR2* lowerMonitor);
BOOL LmClosePort(HANDLE port);
void LmShutdown(HANDLE monitor);
BOOL LmStartDocPort(HANDLE port, LPWSTR printerName, DWORD jobId, DWORD level, BYTE* docInfo);
BOOL LmWritePort(HANDLE port, BYTE* buffer, DWORD size, DWORD* written);
BOOL LmReadPort(HANDLE port, BYTE* buffer, DWORD size, DWORD* read);
BOOL LmEndDocPort(HANDLE port);

// The MONITORINIT of the monitor handle (for the registry callbacks), or null.
MONITORINIT* LmMonitorInit();

extern "C" __attribute__((visibility("default"))) MONITOR2* InitializePrintMonitor2(MONITORINIT* init,
                                                                                  HANDLE* monitor);
