// Status refresh and model check.
#include "langmon/LM_Refresh.h"

#include <cstring>
#include <string>

#include "langmon/LM_Binding.h"
#include "langmon/LM_DeviceId.h"
#include "langmon/LM_Hooks.h"
#include "langmon/LM_JobRecords.h"
#include "langmon/LM_Snmp.h"
#include "langmon/LM_Util.h"
#include "langmon/LM_Values.h"
#include "langmon/LM_Write.h"

namespace {

// Finds out whether the printer answers and whether its model fits the driver, and sets the port's
// state and PrinterStatus accordingly. LmRefreshStatus asks for the device ID through the port
// below and hands network ports over to LmRefreshByNetwork, which asks by SNMP. Both pass an
// acceptable ID to UseDeviceId, which checks the model and parses the ID. Silence is stored as a
// status word and then noted in LM_NOT_RESPONDING; on the direct channel that flag must be set
// last, since it keeps the next silent refresh from reporting again or ending the job twice.
constexpr DWORD kCancelMarkMs = 100;
constexpr DWORD kAttemptsAfterReset = 3;
constexpr DWORD kUnknownModel = 512;
constexpr DWORD kSilent = 256;
constexpr DWORD kNetworkSilent = 0x10000;

LmValueRow* RefreshStatusRow(LmPort* port) {
  return LmFindValueEntry("PrinterStatus", static_cast<LmValueRow*>(port->values), port);
}

// Reads the job bit out of the present status, so that a new set of status words does not lose it.
// A missing row or value gives 0.
DWORD RefreshActiveBit(LmPort* port) {
  LmValueRow* row = RefreshStatusRow(port);
  DWORD w[3] = {};
  if (row != nullptr && row->value != nullptr) std::memcpy(w, row->value, sizeof w);
  return w[2] & LM_STATUS_JOB_ACTIVE;
}

// Stores the status words, re-derives what follows them and delivers.
void RefreshSetStatus(LmPort* port, const DWORD words[3], bool onlyOnChange) {
  LmLock(port);
  LmValueRow* row = RefreshStatusRow(port);
  bool stored = false;
  if (row != nullptr) stored = LmStoreValue(row, words, onlyOnChange ? 0 : 1) != 0;
  if (stored) row->dirty = 1;
  LmUnlock(port);
  // An unchanged value that was not forced stops here, so nothing is derived or delivered again.
  // The lock is given back before the derive and flush calls.
  if (!stored) return;
  LmDeriveErrorValues(port, 1);
  LmDeriveDisplayValues(port, 0);
  LmFlushValues(port);
  LmSetPortStatus(port);
}

void EndJobAsCancelled(LmPort* port) {
  if (port->jobHead == nullptr) return;
  LmSetJobStatus(port, LM_JOBSTATUS_CANCELLED, 1);
  Sleep(kCancelMarkMs);
  // The second update is left out while a document is started and its header has gone to the
  // printer.
  if (!((port->state & LM_DOC_STARTED) && (port->state & LM_HEADER_SENT)))
    LmSetJobStatus(port, LM_JOBSTATUS_CANCELLED, 0);
  LmUpdateJobValues(port, 1);
}

// Must run before LM_NOT_RESPONDING is set, because the flag tells it that this silence has been
// reported already.
void RefreshSilent(LmPort* port) {
  LmDropPending(port);
  if (!(port->state & LM_NOT_RESPONDING)) {
    const DWORD words[3] = {0, kSilent, RefreshActiveBit(port)};
    RefreshSetStatus(port, words, false);
    EndJobAsCancelled(port);
  }
}

void Unanswered(LmPort* port) {
  port->state |= LM_NOT_RESPONDING;
  // Pacing is kept while a document is under way and switched off otherwise.
  if (!(port->state & LM_DOC_STARTED)) port->portMode &= ~LM_PORTMODE_PACED;
  port->state &= ~(LM_RECOGNISED | LM_REPLY_IN_PROGRESS);
}

// Step 7 of a refresh, shared by both channels.
int UseDeviceId(LmPort* port, const char* id) {
  // The flag is read before it is cleared, so a printer that comes back after silence counts as
  // newly recognised even if its model was known before.
  if (port->state & LM_NOT_RESPONDING) port->state |= LM_NEWLY_RECOGNISED;
  port->state &= ~LM_NOT_RESPONDING;
  // The model check turns semicolons into terminators, so it gets a copy; the parsing below needs
  // the ID whole.
  std::string copy(id);
  if (LmCheckModel(port, &copy[0])) {
    if (!(port->state & LM_RECOGNISED)) {
      port->state |= LM_RECOGNISED | LM_NEWLY_RECOGNISED;
      LmLock(port);
      LmMarkNetworkValuesDirty(static_cast<LmValueRow*>(port->values));
      LmUnlock(port);
    }
    LmParseDeviceId(id, port);
    return 1;
  }
  const DWORD words[3] = {0, kUnknownModel, RefreshActiveBit(port)};
  RefreshSetStatus(port, words, true);
  LmParseDeviceIdNames(id, port);
  port->state &= ~LM_RECOGNISED;
  return 0;
}

}  // namespace

int LmDeviceIdAcceptable(const char* text) {
  // end is the place after the last character that is not a space. "MDL:X;  " gives end 6 and is
  // accepted, as text[5] is ";". An empty text leaves end at 0 and is refused, and the 257th space
  // in a row refuses at once.
  size_t run = 0, end = 0;
  size_t n = 0;
  for (; text[n] != 0; ++n) {
    if (text[n] == ' ') {
      if (++run > kLmMaxSpaceRun) return 0;
    } else {
      run = 0;
      end = n + 1;
    }
  }
  return end != 0 && text[end - 1] == ';';
}

// For "MFG:K;MDL:AB;CLS:P" the result points at "AB" inside text, so it lives no longer than text
// does. A last field without a semicolon is looked at too.
char* LmFindModelField(LmPort*, char* text) {
  if (text == nullptr) return nullptr;
  char* found = nullptr;
  for (char* field = text; *field != 0;) {
    char* end = std::strchr(field, ';');
    if (end != nullptr) *end = 0;
    if (std::strncmp(field, "MDL:", 4) == 0) {
      found = field + 4;
    } else if (std::strncmp(field, "MODEL:", 6) == 0) {
      found = field + 6;
    }
    if (end == nullptr) break;
    field = end + 1;
  }
  return found;
}

int LmCheckModel(LmPort* port, char* text) {
  if (port->modelVersion[0] == 0 && port->modelVersion[1] == 0 && port->printerName != nullptr)
    LmHooks().readDriverModel(port->printerName, port);
  const DWORD before[2] = {port->version[0], port->version[1]};
  const char* model = LmFindModelField(port, text);
  int result = 0;
  if (model != nullptr) {
    const size_t length = std::strlen(model);
    for (const LmModelRow* r = LmModelTable(); r->model != nullptr && !result; ++r) {
      if (r->modelLength != length || strncasecmp(r->model, model, length) != 0) continue;
      // A row with the right name but another version does not end the search: a later row may
      // carry the same name with the driver's version and set modelKnown back to 1.
      if (r->version[0] != port->modelVersion[0] || r->version[1] != port->modelVersion[1]) {
        port->modelKnown = 0;
        continue;
      }
      port->modelKnown = 1;
      LmVersionCopy(port->version, r->version[0], r->version[1]);
      result = 1;
    }
  }
  if (!result) LmVersionCopy(port->version, 0, 0);
  // A changed version is passed to the bindings only when no document is started and no job is
  // queued.
  if (!(port->state & LM_DOC_STARTED) && port->jobHead == nullptr &&
      (before[0] != port->version[0] || before[1] != port->version[1])) {
    // Under the port's lock: another thread may unbind and free a binding
    // of the list meanwhile.
    LmLock(port);
    for (auto* b = static_cast<LmManagerBinding*>(port->bindings); b != nullptr; b = b->next)
      LmPushValuesToBinding(port, b);
    LmUnlock(port);
  }
  return result;
}

int LmRefreshStatus(LmPort* port) {
  if (port == nullptr) return 0;
  if (!(port->kind & LM_KIND_READBACK)) return 1;
  if (port->kind & LM_KIND_TCPIP) return LmRefreshByNetwork(port);
  bool opened = false;
  if (!(port->state & LM_LOWER_OPEN)) {
    if (!LmOpenSession(port)) {
      RefreshSilent(port);
      port->portMode &= ~LM_PORTMODE_PACED;
      port->state &= ~(LM_RECOGNISED | LM_REPLY_IN_PROGRESS);
      port->state |= LM_NOT_RESPONDING;
      return 0;
    }
    opened = true;
  }
  // After a reset or during a document the printer gets three tries with a second between them;
  // otherwise one try has to do.
  const DWORD attempts = (port->resetSent || (port->state & LM_DOC_STARTED)) ? kAttemptsAfterReset : 1;
  port->resetSent = 0;
  std::string id(kLmDeviceIdCopy, '\0');
  DWORD got = 0;
  for (DWORD i = 0; i < attempts; ++i) {
    if (i != 0) Sleep(kLmRefreshPauseMs);
    got = 0;
    if (!LmLowerGetPrinterData(port, LM_CTL_DEVICE_ID, nullptr, nullptr, 0, &id[0], kLmDeviceIdCopy - 1, &got))
      got = 0;
    if (got != 0) break;
  }
  got = got < kLmDeviceIdCopy - 1 ? got : static_cast<DWORD>(kLmDeviceIdCopy - 1);
  id.resize(strnlen(id.c_str(), got));
  int result = 0;
  if (got == 0) {
    LmDropPending(port);
    if (!(port->state & LM_NOT_RESPONDING)) {
      const DWORD words[3] = {0, kSilent, RefreshActiveBit(port)};
      RefreshSetStatus(port, words, false);
      // The job is not ended while the header phase lasts, nor when a paced document has nothing
      // in flight.
      const bool pacedIdle = LmPaced(port) && (port->state & LM_DOC_STARTED) && port->inFlight == 0;
      if (!(port->state & LM_HEADER_PHASE) && !pacedIdle) EndJobAsCancelled(port);
    }
    Unanswered(port);
  } else if (LmDeviceIdAcceptable(id.c_str())) {
    result = UseDeviceId(port, id.c_str());
  }
  if (opened) LmEndSession(port);
  return result;
}

int LmRefreshByNetwork(LmPort* port) {
  char answer[kLmDeviceIdCopy] = {};
  int got = 0;
  LmLock(port);
  char* host = LmGetPortHostAddress(port->portName);
  if (host != nullptr) {
    char* held = port->hostAddress != nullptr ? LmWideToAnsi(port->hostAddress) : nullptr;
    // The session is opened anew only when the port's address has changed. If no address can be
    // found, the session held so far is used.
    if (held == nullptr || strcasecmp(held, host) != 0) {
      LmFreeW(port->hostAddress);
      port->hostAddress = LmAnsiToWide(host);
      LmSnmpClose(static_cast<LmSnmpSession*>(port->snmpObject));
      port->snmpObject = LmSnmpOpen(host, nullptr);
    }
    LmFreeA(held);
    LmFreeA(host);
  }
  auto* session = static_cast<LmSnmpSession*>(port->snmpObject);
  // The query runs under the lock because another refresh could close and replace the session.
  if (session != nullptr) got = LmSnmpGet(session, answer, nullptr, kLmDeviceIdOid);
  LmUnlock(port);
  if (got && answer[0] != 0) {
    if (!LmDeviceIdAcceptable(answer)) return 0;
    return UseDeviceId(port, answer);
  }
  LmDropPending(port);
  // Here the status is stored on each silent refresh with the job bit at 0, and the job is not
  // ended.
  const DWORD words[3] = {0, kNetworkSilent, 0};
  RefreshSetStatus(port, words, false);
  Unanswered(port);
  return 0;
}
