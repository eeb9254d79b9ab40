// ToolBox pass-through: utilities of the status-monitor suite hand bytes
// to the printer through a status-manager value and get the printer's
// answer back in another ("TBValue"), with the outcome in "RWResult".
#pragma once

#include "langmon/LM_Port.h"

constexpr DWORD kLmToolBoxReplyBytes = 8192;
constexpr int kLmToolBoxReplyReads = 5;
constexpr DWORD kLmToolBoxReadPauseMs = 300;

// "ToolBox:" (withReply 1, value "TBValue") and "ToolBox2:" (0, "TBValue2").
int LmToolBoxCommand(const char16_t* printerName, LmPort* port, int withReply, int preset);
int LmToolBoxUstatusStart(const char16_t* printerName, LmPort* port, int preset, int wait);
int LmToolBoxUstatusRead(const char16_t* printerName, LmPort* port, int preset);
int LmToolBoxUstatusEnd(const char16_t* printerName, LmPort* port);
