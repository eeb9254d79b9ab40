// Refresh requests of the status manager ("Refresh:" + printer name), the
// reset of a port's job-time values, draining what the printer still
// sends, and keeping a port's bindings in step with the printers on it.
#pragma once

#include <string>
#include <vector>

#include "langmon/LM_Binding.h"
#include "langmon/LM_Port.h"

// Command result codes shared with the ToolBox and the printer-data
// commands.
constexpr int kLmCmdDone = 0;
constexpr int kLmCmdTransferFailed = 1;
constexpr int kLmCmdRefused = -19;
constexpr int kLmCmdOtherStatusWord = -37;
constexpr int kLmCmdBusy = -38;
constexpr int kLmCmdOtherGeneration = -80;

// Refresh groups of the status values.
constexpr DWORD LM_GROUP_STATUS = 0x1;
constexpr DWORD LM_GROUP_JOB = 0x2;
constexpr DWORD LM_GROUP_OPTIONS = 0x4;
constexpr DWORD LM_GROUP_INFO_STATUS = 0x8;
constexpr DWORD LM_GROUP_SERVICE_TAG = 0x10;
constexpr DWORD LM_GROUP_DISPLAY_LANG = 0x20;

constexpr DWORD kLmDrainPauseMs = 1100;
constexpr DWORD kLmDrainMuchBytes = 4500;
constexpr DWORD kLmDrainSettleMs = 4000;
constexpr int kLmRefreshReads = 5;
constexpr DWORD kLmRefreshReadPauseMs = 300;

constexpr char16_t kLmMonitorNameN[] = u"Status Monitor Language Monitor for KOVAL QZ-T2260N";
constexpr char16_t kLmMonitorNameW[] = u"Status Monitor Language Monitor for KOVAL QZ-T2260W";

int LmRefreshCommand(const char16_t* printerName, LmPort* port);
DWORD LmMarkNamedValuesDirty(const char* text, LmManagerBinding* binding, LmPort* port);
// 1, or 0 when memory or opening the port below fails.
int LmDrainReplies(int pause, LmPort* port);
void LmResetPortValues(LmPort* port);
int LmRebindManagers(LmPort* port);

// The printers on this port that use this driver's language monitor, the
// port's current printer first; each with its PRINTER_INFO_2W block.
struct LmPortPrinter {
  std::u16string name;
  std::vector<uint8_t> info;  // PRINTER_INFO_2W and its texts
  DWORD attributes;
};
bool LmEnumPortPrinters(LmPort* port, std::vector<LmPortPrinter>* list);
// The status-monitor suite's printer drivers (keys with "Status Variables").
std::vector<std::u16string> LmReadStatusVariables();
// The common checks before a command talks to the printer: -19 without
// PrinterStatus, -37, -80, -38 as the codes say; 0 when the printer may be
// asked.
int LmPrinterStatusChecks(LmPort* port, LmManagerBinding* binding);
// The binding of printerName that can read values, or null.
LmManagerBinding* LmReadableBinding(const char16_t* printerName, LmPort* port);
// A status-manager value of a binding; false when it does not exist or the
// read fails.
bool LmReadManagerValue(LmManagerBinding* binding, const char* name, std::vector<uint8_t>* bytes);
// Takes the port's I/O mutex (never on share ports); false after the
// 30000 ms bound.  *taken tells whether it must be released.  A port open
// below is waited for too: a command finds it so only inside another
// path's session, whose owner holds the mutex while it reads and refreshes.
bool LmTakeIo(LmPort* port, bool* taken);
void LmReleaseIo(LmPort* port, bool taken);
