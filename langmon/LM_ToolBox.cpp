// ToolBox pass-through: single exchanges and conversations.
#include "langmon/LM_ToolBox.h"

#include <cstring>
#include <string>
#include <vector>

#include "langmon/LM_Binding.h"
#include "langmon/LM_Hooks.h"
#include "langmon/LM_Rebind.h"
#include "langmon/LM_Snmp.h"
#include "langmon/LM_Tcp.h"
#include "langmon/LM_Util.h"
#include "langmon/LM_Write.h"

namespace {

// LmToolBoxUstatusRead compares these 11 characters, without the terminating null, with the start
// of the request; a match means that the printer is read instead of written to.
constexpr char kGetResponse[] = "GetResponse";

// Any one of the three signs of a job is enough. LmToolBoxCommand asks twice, before and after it
// takes the port's I/O, because a job may begin in between.
bool ToolBoxBusy(LmPort* port) {
  return port->jobHead != nullptr || (port->state & LM_DOC_STARTED) || port->jobInProgress;
}

// Checks every form shares: 0 and the printer's binding may be asked.
int ToolBoxCommonChecks(const char16_t* printerName, LmPort* port) {
  // Cleared before the checks, so a refused request clears it too; ToolBoxWriteLocal sets it again
  // once bytes really go out.
  if (port != nullptr) port->statusRefreshFlag = 0;
  if (printerName == nullptr || port == nullptr || port->values == nullptr || !(port->kind & LM_KIND_READBACK))
    return kLmCmdRefused;
  // Both rebind calls come before the lookup, so that it sees the bindings they leave behind. The
  // binding found is only tested and not kept: each later step looks it up again under the lock.
  LmRebindManagers(port);
  LmManagerRebind(port);
  LmLock(port);
  const bool bound = LmReadableBinding(printerName, port) != nullptr;
  LmUnlock(port);
  return bound ? kLmCmdDone : kLmCmdRefused;
}

// Before a transfer: the printer's status must let it through.
int ToolBoxTransferChecks(const char16_t* printerName, LmPort* port) {
  // The job test comes first, so a busy port is never asked for a fresh status. The refresh runs
  // before the lock is taken, and the answer of LmPrinterStatusChecks goes back to the caller as
  // it is.
  if (port->jobHead != nullptr || (port->state & LM_DOC_STARTED)) return kLmCmdBusy;
  LmHooks().refreshStatus(port);
  LmLock(port);
  const int r = LmPrinterStatusChecks(port, LmReadableBinding(printerName, port));
  LmUnlock(port);
  return r;
}

// Writes a value to the printer's manager under the port lock (deliveries
// use the manager handle under it); the manager's answer, or -19 when the
// binding is gone.
int ToolBoxUpdate(const char16_t* printerName, LmPort* port, const char* name, const void* bytes, DWORD size,
                  bool skipWhenBidiOff) {
  LmLock(port);
  LmManagerBinding* b = LmReadableBinding(printerName, port);
  int r = kLmCmdRefused;
  if (b != nullptr && b->UpdatePrinterStatusA != nullptr) {
    // With skipWhenBidiOff a binding marked LM_BINDING_BIDI_OFF counts as having accepted the
    // value, without a call. ToolBoxWriteResult asks for this; the "TBValue" deliveries do not, so
    // there the manager's answer counts.
    r = skipWhenBidiOff && (b->flags & LM_BINDING_BIDI_OFF) ? 0 : b->UpdatePrinterStatusA(b->manager, name, bytes, size);
  }
  LmUnlock(port);
  return r;
}

// Copies the result into an int32_t so that the manager gets exactly four bytes. What the manager
// answers is dropped, and the request keeps its own result.
void ToolBoxWriteResult(const char16_t* printerName, LmPort* port, int result) {
  const int32_t value = result;
  ToolBoxUpdate(printerName, port, "RWResult", &value, sizeof value, true);
}

// The bytes are copied into the caller's vector while the lock is held, so the caller can go on
// with them after the binding has changed.
bool ToolBoxReadValue(const char16_t* printerName, LmPort* port, const char* name, std::vector<uint8_t>* bytes) {
  LmLock(port);
  const bool ok = LmReadManagerValue(LmReadableBinding(printerName, port), name, bytes);
  LmUnlock(port);
  return ok;
}

// Writes through the port below and keeps pushing what the port held back
// until that stops shrinking; what is then still held is given up.
int ToolBoxWriteLocal(LmPort* port, const std::vector<uint8_t>& bytes) {
  LmDrainReplies(0, port);
  port->statusRefreshFlag = 1;
  LmWriteToPrinter(port, bytes.data(), static_cast<DWORD>(bytes.size()), nullptr, TRUE_, FALSE_);
  // Starting at 0 guarantees at least one push when something is held. If 500 bytes are held and a
  // push leaves 200, another push follows; if that leaves 200 again, the loop ends, the 200 bytes
  // are dropped and the transfer counts as failed.
  DWORD before = 0;
  while (port->pendingLength != 0 && port->pendingLength != before) {
    before = port->pendingLength;
    LmWriteToPrinter(port, nullptr, 0, nullptr, FALSE_, FALSE_);
  }
  if (port->pendingLength != 0) {
    LmDropPending(port);
    return kLmCmdTransferFailed;
  }
  return kLmCmdDone;
}

// Appends what the printer sends until a read brings nothing; false when
// a read fails.
bool ToolBoxReadLocal(LmPort* port, std::vector<uint8_t>* reply) {
  const DWORD block = LmIsUsb(port) ? 1025 : 1024;
  std::vector<uint8_t> piece(block);
  for (;;) {
    DWORD got = 0;
    if (!LmLowerRead(port, piece.data(), block, &got)) return false;
    if (got == 0) return true;
    // Tested before the insert, so reply never grows past kLmPendingCap even when several calls
    // append to the same vector. The piece that would cross the limit is dropped, and what was
    // gathered still counts as a success.
    if (reply->size() + got > kLmPendingCap) return true;  // a printer that never stops is not followed further
    reply->insert(reply->end(), piece.begin(), piece.begin() + got);
  }
}

// Turns the heap text into a std::string and frees it here. A missing host becomes an empty
// string, which the callers test before they connect.
std::string ToolBoxHost(LmPort* port) {
  char* host = LmGetPortHostAddress(port->portName);
  std::string h = host != nullptr ? host : "";
  LmFreeA(host);
  return h;
}

// The checks every request of the conversation starts with; a preset
// answers in place of the printer.  Anything but kLmCmdDone is the
// request's result, already written to "RWResult".
int ToolBoxStart(const char16_t* printerName, LmPort* port, int preset) {
  // A refusal is reported to the manager too, provided there is a port and a printer name to find
  // the binding with.
  const int result = ToolBoxCommonChecks(printerName, port);
  if (result != kLmCmdDone) {
    if (port != nullptr && printerName != nullptr) ToolBoxWriteResult(printerName, port, result);
    return result;
  }
  if (preset != 0) {
    ToolBoxWriteResult(printerName, port, preset);
    return preset;
  }
  return kLmCmdDone;
}

}  // namespace

// Runs one whole exchange: checks, reading the request from the manager, taking the port's I/O,
// the transfer over TCP/IP or the port below, then "TBValue" and "RWResult". From the point where
// the I/O is taken there is no early return; failures only set result, so the session and the I/O
// are given back on every path.
int LmToolBoxCommand(const char16_t* printerName, LmPort* port, int withReply, int preset) {
  int result = ToolBoxStart(printerName, port, preset);
  if (result != kLmCmdDone) return result;
  std::vector<uint8_t> bytes;
  // A job seen here gives kLmCmdRefused, while one that shows up after the I/O was taken gives
  // kLmCmdBusy.
  if (!ToolBoxReadValue(printerName, port, withReply ? "TBValue" : "TBValue2", &bytes) || ToolBoxBusy(port)) {
    ToolBoxWriteResult(printerName, port, kLmCmdRefused);
    return kLmCmdRefused;
  }
  bool taken = false;
  if (!LmTakeIo(port, &taken)) {
    ToolBoxWriteResult(printerName, port, kLmCmdBusy);
    return kLmCmdBusy;
  }
  result = ToolBoxBusy(port) ? kLmCmdBusy : ToolBoxTransferChecks(printerName, port);
  std::vector<uint8_t> reply;
  bool opened = false;
  if (result == kLmCmdDone && (port->kind & LM_KIND_TCPIP)) {
    // A single exchange works with a connection of its own and leaves port->tcpClient, which
    // belongs to a conversation, alone.
    const std::string host = ToolBoxHost(port);
    if (!withReply) {
      LmTcpClient* client = nullptr;
      const int connected = !host.empty() && LmTcpOpen(&client, host.c_str(), 1);
      if (!connected || !LmTcpSend(client, bytes.data(), static_cast<DWORD>(bytes.size())))
        result = kLmCmdTransferFailed;
      // Tested apart from the result, so a client that exists is closed even when connecting or
      // sending failed.
      if (client != nullptr) LmTcpClose(client);
    } else {
      reply.assign(kLmToolBoxReplyBytes, 0);
      DWORD got = 0;
      const int ok = !host.empty() && LmTcpSendReceive(host.c_str(), bytes.data(), static_cast<DWORD>(bytes.size()),
                                                       reply.data(), kLmToolBoxReplyBytes, &got);
      reply.resize(got);
      // A failed exchange that still brought bytes counts as done: with ok 0 and got 120, the 120
      // bytes are delivered. Only a failure with nothing received is reported.
      if (!ok && got == 0) result = kLmCmdTransferFailed;
    }
  } else if (result == kLmCmdDone) {
    if (!(port->state & LM_LOWER_OPEN)) {
      // opened records that this call began the session. A session that was already open is left
      // open at the end, since someone else relies on it.
      opened = LmOpenSession(port) != 0;
      if (!opened) result = kLmCmdTransferFailed;
    }
    if (result == kLmCmdDone) result = ToolBoxWriteLocal(port, bytes);
    if (result == kLmCmdDone && withReply) {
      // ToolBoxReadLocal stops at the first empty read, but a printer may answer late. Five rounds
      // with four pauses of 300 ms give it about 1.2 seconds, and each round appends to the same
      // reply. One failing read discards everything gathered.
      for (int i = 0; i < kLmToolBoxReplyReads; ++i) {
        if (i != 0) Sleep(kLmToolBoxReadPauseMs);
        if (!ToolBoxReadLocal(port, &reply)) {
          reply.clear();
          result = kLmCmdTransferFailed;
          break;
        }
      }
    }
  }
  if (withReply) {
    // "TBValue" is written after a failure too, then as a single zero byte, so an older answer
    // does not stay there. A reply of 3 bytes goes out as 4 because of the closing zero.
    if (result != kLmCmdDone) reply.clear();
    reply.push_back(0);
    const int r = ToolBoxUpdate(printerName, port, "TBValue", reply.data(), static_cast<DWORD>(reply.size()), false);
    // The manager's answer becomes the result only when the transfer worked; otherwise the first
    // failure is kept.
    if (result == kLmCmdDone) result = r;
  }
  if (opened) LmEndSession(port);
  // Written after "TBValue", so the answer is already in place when the outcome appears. The I/O
  // is released last, which keeps another request from mixing its values with these.
  ToolBoxWriteResult(printerName, port, result);
  LmReleaseIo(port, taken);
  return result;
}

// Opens a conversation. On TCP/IP the connection is left in port->tcpClient, where
// LmToolBoxUstatusRead uses it and LmToolBoxUstatusEnd closes it. Other ports hold nothing between
// the calls; here their waiting replies are just drained, and a failing drain fails the start.
int LmToolBoxUstatusStart(const char16_t* printerName, LmPort* port, int preset, int wait) {
  int result = ToolBoxStart(printerName, port, preset);
  if (result != kLmCmdDone) return result;
  if (ToolBoxBusy(port)) {
    ToolBoxWriteResult(printerName, port, kLmCmdBusy);
    return kLmCmdBusy;
  }
  bool taken = false;
  if (!LmTakeIo(port, &taken)) {
    ToolBoxWriteResult(printerName, port, kLmCmdBusy);
    return kLmCmdBusy;
  }
  result = ToolBoxTransferChecks(printerName, port);
  if (result == kLmCmdDone && (port->kind & LM_KIND_TCPIP)) {
    // Closes what an earlier conversation may have left, since the pointer is overwritten below
    // and that connection could not be reached any more.
    LmTcpClose(static_cast<LmTcpClient*>(port->tcpClient));
    LmTcpClient* client = nullptr;
    const std::string host = ToolBoxHost(port);
    if (host.empty() || !LmTcpOpen(&client, host.c_str(), wait)) {
      LmTcpClose(client);
      client = nullptr;
      result = kLmCmdTransferFailed;
    }
    // Also stored after a failure, as null, so the port does not keep a pointer to the closed
    // client.
    port->tcpClient = client;
  } else if (result == kLmCmdDone && !LmDrainReplies(0, port)) {
    result = kLmCmdTransferFailed;
  }
  ToolBoxWriteResult(printerName, port, result);
  LmReleaseIo(port, taken);
  return result;
}

// One step of a conversation: the request either asks for the printer's answer or is itself sent
// to the printer. On TCP/IP it uses the connection made by LmToolBoxUstatusStart and leaves it
// open for the next step.
int LmToolBoxUstatusRead(const char16_t* printerName, LmPort* port, int preset) {
  int result = ToolBoxStart(printerName, port, preset);
  if (result != kLmCmdDone) return result;
  std::vector<uint8_t> bytes;
  if (!ToolBoxReadValue(printerName, port, "ToolBoxUstatusRead", &bytes)) {
    ToolBoxWriteResult(printerName, port, kLmCmdRefused);
    return kLmCmdRefused;
  }
  // Unlike ToolBoxBusy, this does not look at jobInProgress.
  if (port->jobHead != nullptr || (port->state & LM_DOC_STARTED)) {
    ToolBoxWriteResult(printerName, port, kLmCmdBusy);
    return kLmCmdBusy;
  }
  bool taken = false;
  if (!LmTakeIo(port, &taken)) {
    ToolBoxWriteResult(printerName, port, kLmCmdBusy);
    return kLmCmdBusy;
  }
  result = ToolBoxTransferChecks(printerName, port);
  // The length is compared first so that memcmp does not read past a short request. Only the
  // beginning has to match; bytes after the word are ignored.
  const bool getResponse = bytes.size() >= sizeof kGetResponse - 1 &&
                           std::memcmp(bytes.data(), kGetResponse, sizeof kGetResponse - 1) == 0;
  std::vector<uint8_t> reply;
  bool opened = false;
  if (result == kLmCmdDone && (port->kind & LM_KIND_TCPIP)) {
    auto* client = static_cast<LmTcpClient*>(port->tcpClient);
    if (getResponse) {
      reply.assign(kLmToolBoxReplyBytes, 0);
      DWORD got = 0;
      if (!LmTcpReceive(client, reply.data(), kLmToolBoxReplyBytes, &got)) result = kLmCmdTransferFailed;
      reply.resize(result == kLmCmdDone ? got : 0);
    } else if (!LmTcpSend(client, bytes.data(), static_cast<DWORD>(bytes.size()))) {
      result = kLmCmdTransferFailed;
    }
  } else if (result == kLmCmdDone) {
    if (!(port->state & LM_LOWER_OPEN)) {
      opened = LmOpenSession(port) != 0;
      if (!opened) result = kLmCmdTransferFailed;
    }
    if (result == kLmCmdDone && getResponse) {
      if (!ToolBoxReadLocal(port, &reply)) {
        reply.clear();
        result = kLmCmdTransferFailed;
      }
    } else if (result == kLmCmdDone) {
      result = ToolBoxWriteLocal(port, bytes);
    }
  }
  // A step that only sent bytes also rewrites "TBValue", with just the closing zero, so the answer
  // of an earlier step does not remain.
  reply.push_back(0);
  const int r = ToolBoxUpdate(printerName, port, "TBValue", reply.data(), static_cast<DWORD>(reply.size()), false);
  if (result == kLmCmdDone) result = r;
  if (opened) LmEndSession(port);
  ToolBoxWriteResult(printerName, port, result);
  LmReleaseIo(port, taken);
  return result;
}

// Ends a conversation. A refusal by the checks is returned but, unlike in the other requests, not
// written to "RWResult".
int LmToolBoxUstatusEnd(const char16_t* printerName, LmPort* port) {
  const int result = ToolBoxCommonChecks(printerName, port);
  if (result != kLmCmdDone) return result;
  if (port->kind & LM_KIND_TCPIP) {
    LmTcpClose(static_cast<LmTcpClient*>(port->tcpClient));
    // Must follow the close: the next start closes whatever pointer it finds here.
    port->tcpClient = nullptr;
  }
  ToolBoxWriteResult(printerName, port, kLmCmdDone);
  return kLmCmdDone;
}
