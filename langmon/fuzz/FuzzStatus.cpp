// libFuzzer harness for the three status readers: device IDs, status-block
// fields and PJL replies, on one port whose values carry over between
// inputs as they do on a real port.
#include <cstdint>

#include "langmon/tests/doubles/StatusCorpus.h"
#include "platform/kernel/Kernel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool clock = (KRN_UseVirtualClock(true), true);
  (void)clock;
  static lmtest::BarePort port;
  lmtest::RunStatusInput(port.port, data, size);
  return 0;
}
