// Status refresh: the printer's device ID through the port below or over
// SNMP, the model check, and what a silent printer leaves behind.
#pragma once

#include "langmon/LM_Port.h"

// Device-ID object of the printer's MIB.
constexpr char kLmDeviceIdOid[] = "1.3.6.1.4.1.61619.8.64.4.2.1.7.2.28110202";
constexpr DWORD kLmRefreshPauseMs = 1000;
// Longest run of spaces a device ID may carry.
constexpr size_t kLmMaxSpaceRun = 256;

int LmRefreshStatus(LmPort* port);
int LmRefreshByNetwork(LmPort* port);
// The last "MDL:" or "MODEL:" value; text's semicolons become terminators.
char* LmFindModelField(LmPort* port, char* text);
int LmCheckModel(LmPort* port, char* text);
// 1 when text is a device ID to use: it ends with ";" (trailing spaces
// allowed) and has no run of more than 256 spaces.
int LmDeviceIdAcceptable(const char* text);
