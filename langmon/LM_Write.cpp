// Buffered writes, read-back and flow control through the port below.
#include "langmon/LM_Write.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "langmon/LM_Hooks.h"
#include "langmon/LM_Util.h"
#include "platform/lasterror/LastError.h"

namespace {

// Queues bytes behind the pending output; false when the cap would be
// passed or memory runs out (the bytes are then not queued).
bool Queue(LmPort* port, const uint8_t* bytes, DWORD count) {
  // Nothing left over counts as queued, so a write that moved all its bytes passes through here as
  // a success.
  if (count == 0) return true;
  // The sum is taken in 64 bits because a 32-bit one could wrap and slip under the cap.
  if (uint64_t{port->pendingLength} + count > kLmPendingCap) return false;
  return LmBufferAppend(&port->pending, &port->pendingLength, bytes, count);
}

// Up to 50 attempts, a second apart, until one moves a byte.
BOOL WriteWithRetries(LmPort* port, const uint8_t* data, DWORD length, DWORD* moved, DWORD* error) {
  BOOL ok = FALSE_;
  for (int attempt = 0; attempt < kLmWriteAttempts; ++attempt) {
    *moved = 0;
    ok = LmLowerWrite(port, data, length, moved);
    *error = ok ? 0 : GetLastError();
    // Callers subtract this count from the length, so a larger one would wrap.
    if (*moved > length) *moved = length;  // a port below that over-reports is not trusted past the data
    // Progress ends the loop even when the call reported failure, since repeating the same buffer
    // would send the moved bytes twice.
    if (*moved != 0) break;
    if (attempt + 1 < kLmWriteAttempts) Sleep(kLmWriteRetryMs);
  }
  return ok;
}

void StampOneByte(LmPort* port, DWORD moved) {
  if (moved == 1) port->oneByteTick = GetTickCount();
}

}  // namespace

void LmDropPending(LmPort* port) {
  LmFree(port->pending);
  port->pending = nullptr;
  port->pendingLength = 0;
}

// Keeps a rolling tail of the last kLmIdChars bytes sent, however the writes were split. If the
// limit were 8, with 6 bytes held and 5 new, keep is 3: the last 3 held bytes slide to the front,
// the 5 new ones follow and the length is 8. The buffer needs one byte more for the terminator.
void LmKeepLastBytes(LmPort* port, const uint8_t* moved, DWORD count) {
  if (count == 0) return;
  if (count >= kLmIdChars) {
    std::memcpy(port->lastBytes, moved + count - kLmIdChars, kLmIdChars);
    port->lastBytesLength = kLmIdChars;
  } else {
    const DWORD keep = std::min<DWORD>(port->lastBytesLength, static_cast<DWORD>(kLmIdChars) - count);
    std::memmove(port->lastBytes, port->lastBytes + port->lastBytesLength - keep, keep);
    std::memcpy(port->lastBytes + keep, moved, count);
    port->lastBytesLength = keep + count;
  }
  port->lastBytes[port->lastBytesLength] = 0;
}

// Pending output goes first, and new data is sent only once that is drained, so the byte order
// holds. *written counts only bytes of data that moved in this call, not bytes that were queued.
BOOL LmWriteToPrinter(LmPort* port, const uint8_t* data, DWORD length, DWORD* written, BOOL queueOnFailure,
                      BOOL onlyWhenRecognised) {
  if (written != nullptr) *written = 0;
  if (onlyWhenRecognised && (!(port->kind & LM_KIND_READBACK) || !(port->state & LM_RECOGNISED))) return FALSE_;
  bool opened = false;
  if (!(port->state & LM_LOWER_OPEN)) {
    if (!LmOpenSession(port)) return FALSE_;
    opened = true;
  }
  const bool usb = LmIsUsb(port);
  BOOL result = TRUE_;
  DWORD error = 0;
  DWORD dataMoved = 0;
  const bool haveData = data != nullptr && length != 0;

  if (port->pendingLength != 0) {
    DWORD moved = 0;
    const BOOL ok = WriteWithRetries(port, port->pending, port->pendingLength, &moved, &error);
    StampOneByte(port, moved);
    // Bytes that moved are gone from the pending output even when a USB
    // write reported failure: sending them again would print them twice.
    if (moved >= port->pendingLength) {
      LmDropPending(port);
      result = TRUE_;
    } else {
      if (moved != 0) LmBufferDropFront(&port->pending, &port->pendingLength, moved);
      result = FALSE_;
      if (moved != 0 && (!usb || ok)) error = 0;
    }
    // The new data may not overtake what is still pending, so it is queued whole or left to the
    // caller.
    if (!result && haveData && queueOnFailure && !Queue(port, data, length)) error = ERROR_OUTOFMEMORY;
  }

  if (result && haveData) {
    DWORD moved = 0;
    const BOOL ok = WriteWithRetries(port, data, length, &moved, &error);
    StampOneByte(port, moved);
    dataMoved = moved;
    // Partial progress is a success here, and the rest is queued whatever queueOnFailure says.
    // With 600 of 1000 bytes moved, 400 are queued, *written is 600 and the result is TRUE_.
    if (moved != 0 && (!usb || ok)) {
      if (!Queue(port, data + moved, length - moved)) {
        result = FALSE_;
        error = ERROR_OUTOFMEMORY;
      } else {
        error = 0;
      }
    } else if (moved == length) {
      // Reached when a USB write reports failure although all the bytes moved.
      result = TRUE_;
      error = 0;
    } else {
      result = FALSE_;
      // A call can succeed and still move nothing, which leaves no error code to report.
      if (error == 0) error = ERROR_WRITE_FAULT;
      // Only what did not move is queued, for the reason above.
      if (queueOnFailure && !Queue(port, data + moved, length - moved)) error = ERROR_OUTOFMEMORY;
    }
    if (written != nullptr) *written = moved;
  }

  if (opened) LmEndSession(port);
  // The estimate is unsigned, so the subtraction stops at zero.
  if (LmPaced(port) && result) port->freeBufferBytes -= std::min(port->freeBufferBytes, dataMoved);
  // Set after the session is ended, so that nothing done there replaces the code the caller reads.
  SetLastError(result ? 0 : error);
  return result;
}

// Parses replies that may be split across reads: an unfinished tail is held in replyTail and put
// before the next text. *consumed counts only the new text. With 10 bytes held and 25 parsed it is
// 15, and with 8 parsed it is 0.
int LmParseReadBack(LmPort* port, const char* text, size_t* consumed, BOOL joinHeld, DWORD* flags, BOOL flush) {
  std::string all;
  size_t heldLength = 0;
  if (joinHeld && port->replyTail != nullptr) {
    all = port->replyTail;
    heldLength = all.size();
    LmFreeA(port->replyTail);
    port->replyTail = nullptr;
  }
  all += text != nullptr ? text : "";
  size_t pos = 0;
  int result = LM_PARSE_DONE;
  while (pos < all.size()) {
    size_t used = 0;
    result = LmHooks().parseReply(port, all.data() + pos, all.size() - pos, &used, flags, flush);
    if (result == LM_PARSE_UNFINISHED) {
      if (joinHeld) port->replyTail = LmStrDupA(all.c_str() + pos);
      break;
    }
    // A parser that uses no bytes would otherwise keep this loop running forever.
    if (result != LM_PARSE_DONE || used == 0) break;
    pos += std::min(used, all.size() - pos);
  }
  if (consumed != nullptr) *consumed = pos > heldLength ? pos - heldLength : 0;
  return result;
}

int LmOpenForReadBack(LmPort* port, bool* opened) {
  *opened = false;
  if (port->state & LM_LOWER_OPEN) return 1;
  if (!LmOpenSession(port)) {
    // A USB printer that cannot be reached is silent until it answers again.
    if (LmIsUsb(port)) {
      port->portMode &= ~LM_PORTMODE_PACED;
      port->state |= LM_NOT_RESPONDING;
    }
    return 0;
  }
  *opened = true;
  return 1;
}

int LmReadBack(LmPort* port, BOOL flush) {
  // A port without read-back has nothing to do, which counts as success.
  if (!(port->kind & LM_KIND_READBACK)) return 1;
  bool opened = false;
  if (!LmOpenForReadBack(port, &opened)) return 0;
  const bool usb = LmIsUsb(port);
  // One byte is kept for the terminator, so a read asks for 1024 bytes on USB and 1023 elsewhere.
  const DWORD block = usb ? 1025 : 1024;
  auto* buf = static_cast<uint8_t*>(LmAlloc(block));
  DWORD flags = 0;
  // The reply state is carried from call to call through these flags. If the buffer cannot be
  // allocated, they go back to the port unchanged.
  if (port->state & LM_REPLY_IN_PROGRESS) flags |= LM_REPLY_OPEN;
  if (port->readContinues) flags |= LM_REPLY_CONTINUES;
  if (buf != nullptr) {
    for (;;) {
      DWORD got = 0;
      if (!LmLowerRead(port, buf, block - 1, &got)) got = 0;
      got = std::min(got, block - 1);
      buf[got] = 0;
      if (got == 0) break;
      LmParseReadBack(port, reinterpret_cast<const char*>(buf), nullptr, TRUE_, &flags, flush);
    }
    LmFree(buf);
  }
  if (opened) LmEndSession(port);
  if (flags & LM_REPLY_OPEN) {
    port->state |= LM_REPLY_IN_PROGRESS;
  } else {
    port->state &= ~LM_REPLY_IN_PROGRESS;
  }
  if (flags & LM_REPLY_JOB_FINISHED) {
    // The job reply is marked finished only if no reply is still open. Otherwise just the
    // in-progress mark is cleared.
    if (!(port->state & LM_REPLY_IN_PROGRESS)) port->state |= LM_JOB_REPLY_FINISHED;
    port->state &= ~LM_REPLY_IN_PROGRESS;
  }
  port->readContinues = (flags & LM_REPLY_CONTINUES) ? 1 : 0;
  return 1;
}

int LmCanSendMore(LmPort* port) {
  if (!LmPaced(port)) return 1;
  const DWORD need = LmHooks().bindingLive(port) ? 2 : 5;
  // With 4 KB blocks and 20000 free bytes the estimate is 4, enough for a need of 2 but not of 5.
  // A block size of 0 gives 0, which forces the refresh below.
  const DWORD estimate = port->blockKBytes != 0 ? port->freeBufferBytes / (DWORD{port->blockKBytes} * 1024) : 0;
  if (estimate >= need && port->freeBlocks >= need) return 1;
  port->inFlight = 0;
  Sleep(300);
  LmHooks().refreshStatus(port);
  // After the refresh only the block count decides, not the byte estimate.
  if (port->freeBlocks < need) return 0;
  port->inFlight = 1;
  return 1;
}

// Only a connection reset or a cancelled print returns FALSE_. Other failures return TRUE_ with
// the last error set, so the caller has to look at *written and the error too.
BOOL LmWritePlain(LmPort* port, const uint8_t* data, DWORD size, DWORD* written) {
  DWORD moved = 0;
  const BOOL ok = LmLowerWrite(port, data, size, &moved);
  const DWORD error = ok ? 0 : GetLastError();
  moved = std::min(moved, size);
  if (!ok && error == ERROR_TIMEOUT) port->lastWriteError = error;
  if (!ok && (error == WSAECONNRESET || error == ERROR_PRINT_CANCELLED)) {
    port->lastWriteError = error;
    *written = moved;
    LmKeepLastBytes(port, data, moved);
    SetLastError(error);
    return FALSE_;
  }
  LmKeepLastBytes(port, data, moved);
  *written = moved;
  SetLastError(error);
  return TRUE_;
}

BOOL LmWriteCopied(LmPort* port, const uint8_t* data, DWORD size, DWORD* written) {
  // At most 4096 bytes go out per call. Of 10000 bytes at least 5904 remain, and the caller
  // continues from *written.
  const DWORD part = std::min<DWORD>(size, 4096);
  DWORD moved = 0;
  const BOOL ok = LmLowerWrite(port, data, part, &moved);
  const DWORD error = ok ? 0 : GetLastError();
  moved = std::min(moved, part);
  if (!ok && error == ERROR_TIMEOUT) port->lastWriteError = error;
  LmKeepLastBytes(port, data, moved);
  *written = moved;
  port->freeBufferBytes -= std::min(port->freeBufferBytes, moved);
  SetLastError(error);
  return TRUE_;
}
