// Port kinds: from the port's name and the spooler's port list, what kind
// of port the monitor sits on (read-back or not, write path, PJL wrapper).
#pragma once

#include "langmon/LM_Port.h"

// Sets port->kind; a TCP/IP port also gets its network status session.
void LmClassifyPort(LmPort* port);
DWORD LmPortKindOf(const char16_t* name);  // the kind the name would get
bool LmIsTcpIpPort(const char16_t* name);
bool LmIsUsbPort(const char16_t* name);
bool LmIsSerialPort(const char16_t* name);
bool LmIsUncName(const char16_t* name);
// The value of the leading decimal digits (0 when none; saturates).
DWORD LmParseDecimalW(const char16_t* text);
