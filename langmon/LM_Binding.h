// Bindings of a port's printers to the outside status manager, and the
// notification thread of each.
//
// A binding ties one printer on one port to an opened status manager: the
// monitor writes named status values into it, reads a few back, and
// registers four events so that the manager can signal changes.  One
// notification thread per binding waits on those events and on named
// events of the status-monitor suite.
//
// Lifetime: a binding is freed only by LmManagerUnbind, which signals the
// binding's stopEvent and joins its notification thread before the manager
// is closed and the library freed, so the thread never reads a freed
// binding or calls into an unloaded library.
#pragma once

#include <cstdint>

#include "langmon/LM_Port.h"
#include "platform/dynload/DynLoad.h"

// The status manager's entry points, in the order they are resolved.
extern "C" {
using LmOpenManagerExW = int (*)(const char16_t* printer, const char16_t* device, DWORD mode, HANDLE* manager);
using LmCloseManager = int (*)(HANDLE manager);
using LmGetPrinterStatusA = int (*)(HANDLE manager, const char* name, void* buffer, DWORD size, DWORD* needed);
using LmGetPrinterStatusW = int (*)(HANDLE manager, const char16_t* name, void* buffer, DWORD size, DWORD* needed);
using LmSetReqPrinterStatusEventA = int (*)(HANDLE manager, HANDLE event);
using LmResSetPrinterStatus = int (*)(HANDLE manager);
using LmUpdatePrinterStatusA = int (*)(HANDLE manager, const char* name, const void* bytes, DWORD size);
using LmSetNotificationEventA = int (*)(HANDLE manager, const char* name, HANDLE event);
using LmSetNotificationEventExA = int (*)(HANDLE manager, DWORD count, const char* names, const HANDLE* events,
                                          HANDLE* notification);
using LmKillNotificationEvent = int (*)(HANDLE manager, HANDLE notification);
using LmSetNotificationCallbackExA = int (*)(HANDLE manager, const char* names, void* callback, void* context);
using LmKillNotificationCallback = int (*)(HANDLE manager, HANDLE notification);
}

constexpr char kLmManagerLibrary[] = "DOBRIM.DLL";
constexpr char16_t kLmManagerDevice[] = u"\\\\.\\tqlmon";
// Status-manager answers of a size query that name a value.
constexpr int kLmManagerMoreData1 = -33;
constexpr int kLmManagerMoreData2 = -36;

// Binding flags.
constexpr DWORD LM_BINDING_BIDI_OFF = 0x2;  // deliveries skip the binding ("closed")
constexpr DWORD LM_BINDING_SEEN = 0x10000;  // marked while bindings are re-synchronised

struct LmManagerBinding {
  char16_t* printerName;
  HMODULE module;
  HANDLE manager;
  HANDLE printer;
  LmOpenManagerExW OpenManagerExW;
  LmCloseManager CloseManager;
  LmGetPrinterStatusA GetPrinterStatusA;
  LmGetPrinterStatusW GetPrinterStatusW;
  LmSetReqPrinterStatusEventA SetReqPrinterStatusEventA;
  LmResSetPrinterStatus ResSetPrinterStatus;
  LmUpdatePrinterStatusA UpdatePrinterStatusA;
  LmSetNotificationEventA SetNotificationEventA;
  LmSetNotificationEventExA SetNotificationEventExA;
  LmKillNotificationEvent KillNotificationEvent;
  LmSetNotificationCallbackExA SetNotificationCallbackExA;
  LmKillNotificationCallback KillNotificationCallback;
  DWORD threadId;
  HANDLE stopEvent;
  HANDLE readyEvent;
  DWORD flags;
  DWORD started;
  DWORD version[2];
  LmManagerBinding* next;
  // Platform additions: the notification thread's handle (joined by the
  // unbinding), the printer-status bits of the last port status set, and
  // the mark of one flush's delivery to the queued jobs.
  HANDLE thread;
  DWORD portStatusBits;
  DWORD served;
};

// One row of the model table.
struct LmModelRow {
  const char* model;
  DWORD modelLength;
  const char16_t* driver;
  DWORD driverLength;
  DWORD version[2];
};
// Two rows and an all-zero end row.
const LmModelRow* LmModelTable();
// The model-table row of the printer's driver ("Printer Driver" of its
// spooler key), or null.
const LmModelRow* LmDriverModelRow(const char16_t* printerName);
// modelVersion from the printer's driver name.
void LmReadDriverModel(const char16_t* printerName, LmPort* port);
// True when the printer's driver, or its name without a leading "KOVAL ",
// is a printer of the status-monitor suite's list (it has "Status
// Variables").
bool LmUsesStatusManager(const char16_t* printerName);

LmManagerBinding* LmManagerFindByPrinter(const char16_t* printerName, LmPort* port);
LmManagerBinding* LmManagerFindByThread(DWORD threadId, LmPort* port);
// 1 when the printer's driver is in the model table (binding->version set).
int LmIsDriverPrinter(const char16_t* printerName, LmManagerBinding* binding);
LmManagerBinding* LmManagerBind(const char16_t* printerName, LmPort* port, int pushValues);
// Unlinks and frees; 0 when the binding is not in the port's list.
int LmManagerUnbind(LmManagerBinding* binding, LmPort* port);
// Re-opens the status manager for bindings without one; 0 on share ports.
int LmManagerRebind(LmPort* port);
void LmManagerOpenPrinter(LmManagerBinding* binding);
int LmManagerStartThread(LmPort* port, LmManagerBinding* binding);
// Every binding of the port, each unbound.
void LmManagerUnbindAll(LmPort* port);
// The printer handle of the port's current binding (0 without one), read
// under the port's lock: another thread may unbind and free the binding.
HANDLE LmCurrentBindingPrinter(LmPort* port);
// True while the port has a binding, read under the port's lock.
bool LmHasBindings(LmPort* port);

// "Port" names this port: empty, or beginning with the port's name (case
// ignored) and no longer than it.
bool LmManagerPortMatches(const char16_t* value, const LmPort* port);
