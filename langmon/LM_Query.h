// GetPrinterDataFromPort: the spooler's device I/O-control requests passed
// to the port monitor below, and the monitor's own command set by value
// name ("LM_InputTray" and the other "LM_" values, PJL queries, polling
// and ToolBox commands).
//
// Every command by value name returns FALSE except "ToolBoxUstatusEnd:";
// the last error tells the outcome: 87 the command ran (the reply is in
// the buffer), 122 the buffer was missing or too small, or a size query
// was answered.
#pragma once

#include <cstdint>
#include <vector>

#include "langmon/LM_Port.h"

constexpr int32_t kLmWakeupAnswer = 330;
constexpr int32_t kLmConversationBusy = 218;
constexpr DWORD kLmOptionFreshMs = 1000;
constexpr DWORD kLmQueryRounds = 10;
constexpr DWORD kLmQueryRoundMs = 300;
constexpr DWORD kLmQueryRetryMs = 3000;
constexpr DWORD kLmPjlSettleMs = 1000;
constexpr DWORD kLmSuspendWaitMs = 4000;
constexpr DWORD kLmEndOfJobSettleMs = 1000;
constexpr DWORD kLmUsbResendPauseMs = 4000;
constexpr DWORD kLmUsbResendClearMs = 60000;
constexpr DWORD kLmReplyGrowth = 4096;
constexpr DWORD kLmQueryCancelledByUser = 1223;
// Query status codes of "LM_ServiceTagStatus" and "LM_DisplayLangStatus".
constexpr DWORD kLmQueryAnswered = 0;
constexpr DWORD kLmQueryUnavailable = 1;
constexpr DWORD kLmQueryNoReply = 1906;
constexpr DWORD kLmQuerySilent = 1167;
// "LM_InputTray" before the first decoded status block.
constexpr DWORD kLmTrayListDefaultSize = 164;

BOOL LmGetPrinterDataFromPort(LmPort* port, DWORD controlId, const char16_t* valueName, const void* in, DWORD inSize,
                              void* out, DWORD outSize, DWORD* returned);

// ---- the "LM_" option cache ----
// 1 when stale (never updated, 1000 ms or more old, or stamped in the
// future of the tick), else 0.
int LmFindCachedOption();
// Copies min(size, value size) bytes and sets *returned to the bytes
// copied (1); size 0 answers the value's size in *returned (1); 0 for an
// unknown name or a value not known yet.
int LmGetCachedOption(const char* name, void* out, DWORD size, DWORD* returned);
// A copy of the port's values, stamped now.  The copy is taken under the
// cache's own lock, so readers never see a half-written table and never
// follow a pointer into a port.
void LmUpdateOptionCache(LmPort* port);
// Forgets the values when this port gave them (the port is going away).
void LmOptionCacheDrop(const LmPort* port);

// ---- PJL queries ----
void LmQueryServiceTag(LmPort* port, void* out, DWORD size);
void LmQueryDisplayLang(LmPort* port, void* out, DWORD size);
// 1 and the answer's first *copied bytes in out (at most size), or 0.
int LmQueryPjl(LmPort* port, const char* text, void* out, DWORD size, DWORD* copied);
// Everything the printer sends until a read brings nothing; 1, or 0 when
// the port below cannot be opened.
int LmReadReply(LmPort* port, std::vector<uint8_t>* reply);
