// The monitor's readers as the port feeds them: the read-back loop over a
// port that hands the input over in reads of the size the input picks,
// NULs and all, and the refresh over a port monitor that answers the
// device-ID request with the input, on a plain port and on the port family
// that puts a length before its answer.  The input is a mode byte (bit 0:
// device ID, bit 1: the length-prefixed family), the size of each read (0:
// as much as asked) and the bytes the port gives.  Beyond the sanitizers:
// the loop takes every byte the port offers and stops at the first read of
// nothing, and a plain port's refresh recognises a printer only from a
// device ID whose last character other than a space, before the first NUL,
// is ';'.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "langmon/LM_DeviceId.h"
#include "langmon/LM_Port.h"
#include "langmon/LM_Refresh.h"
#include "langmon/LM_Write.h"
#include "langmon/tests/doubles/BarePort.h"
#include "platform/kernel/Kernel.h"

namespace {

struct Offer {
  const uint8_t* bytes = nullptr;
  size_t size = 0, taken = 0, chunk = 0;
  size_t emptyReads = 0;
};
Offer offer;

BOOL ReadPort(HANDLE, BYTE* buffer, DWORD size, DWORD* read) {
  // A read of nothing is asked once more, and then the loop stops.
  if (offer.emptyReads >= 2) __builtin_trap();
  size_t n = std::min<size_t>(size, offer.size - offer.taken);
  if (offer.chunk != 0) n = std::min(n, offer.chunk);
  std::memcpy(buffer, offer.bytes + offer.taken, n);
  offer.taken += n;
  if (n == 0) ++offer.emptyReads;
  *read = static_cast<DWORD>(n);
  return TRUE_;
}

BOOL DeviceId(HANDLE, DWORD controlId, LPWSTR, LPWSTR, DWORD, LPWSTR out, DWORD outSize, DWORD* returned) {
  if (controlId != LM_CTL_DEVICE_ID) return FALSE_;
  const size_t n = std::min<size_t>(outSize, offer.size);
  std::memcpy(out, offer.bytes, n);
  *returned = static_cast<DWORD>(n);
  return n != 0 ? TRUE_ : FALSE_;
}

void Attach(LmPort* port) {
  port->lowerMonitor.pfnReadPort = ReadPort;
  port->lowerMonitor.pfnGetPrinterDataFromPort = DeviceId;
  port->state |= LM_LOWER_OPEN;
  // The driver's model, as the printer's driver names it: the model a
  // device ID of the fixtures is recognised as.
  port->modelVersion[0] = 0;
  port->modelVersion[1] = 2;
}

// What a recognised printer's device ID must end with, read on its own.
bool EndsAsADeviceId(const uint8_t* bytes, size_t size) {
  size = strnlen(reinterpret_cast<const char*>(bytes), std::min(size, kLmDeviceIdCopy - 1));
  while (size != 0 && bytes[size - 1] == ' ') --size;
  return size != 0 && bytes[size - 1] == ';';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool clock = (KRN_UseVirtualClock(true), true);
  (void)clock;
  static lmtest::BarePort plain(u"USB001");
  static lmtest::BarePort prefixed(u"QZUSB001");
  if (size < 2) return 0;
  LmPort* port = (data[0] & 2) ? prefixed.port : plain.port;
  Attach(port);
  offer = Offer{data + 2, size - 2, 0, data[1], 0};
  if (data[0] & 1) {
    port->state &= ~LM_RECOGNISED;
    const int r = LmRefreshStatus(port);
    if (r == 1 && port == plain.port && !EndsAsADeviceId(offer.bytes, offer.size)) __builtin_trap();
  } else {
    LmReadBack(port, FALSE_);
    if (offer.taken != offer.size) __builtin_trap();
  }
  port->state |= LM_LOWER_OPEN;
  return 0;
}
