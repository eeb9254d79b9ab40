// libFuzzer harness for the job-stream scanner: any job start the spooler
// can hand the monitor, on a USB and a TCP/IP port, followed by the header
// and trailer built from what the scan left behind.
#include <cstdint>
#include <cstring>
#include <vector>

#include "langmon/LM_Pjl.h"
#include "langmon/LM_Port.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (DWORD kind : {DWORD{0x7}, DWORD{0x105}}) {
    LmPort port{};
    port.kind = kind;
    std::strcpy(port.jobIdText, "03504300000012340000ABCD");
    std::vector<uint8_t> copy(data, data + size);  // exactly size bytes: reads past them are caught
    LmScanJobStream(&port, copy.data(), static_cast<DWORD>(copy.size()));
    if (std::strlen(port.jobIdText) > kLmIdChars || std::strlen(port.trailerIdText) > kLmIdChars) __builtin_trap();
    char block[1024];
    const LmPjlOptions header = LmPjlOptionsFor(1, port.jcidInStream ? 0 : 1, 1, port.jobIdText);
    LmPjlBuildJobHeader(block, sizeof block, &header, &port);
    const LmPjlOptions trailer = LmPjlOptionsFor(0, 1, 1, port.trailerIdText);
    std::vector<char> room(LmPjlTrailerRoom(port.trailerIdText));
    port.trailerViaControl = size & 1;
    if (LmPjlBuildJobTrailer(room.data(), room.size(), &trailer, &port) == 0) __builtin_trap();
  }
  return 0;
}
