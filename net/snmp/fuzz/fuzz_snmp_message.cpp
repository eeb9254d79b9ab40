// Received SNMP messages: the full decoder, the header peek, and a
// re-encoding of whatever decoded, which must decode again.
#include <cstddef>
#include <cstdint>

#include "net/snmp/PmsBerCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pmc::CPmsCodecRegistry& codec = pmc::CPmsCodecRegistry::instance();
  int32_t status = 0, id = 0;
  codec.peek(data, size, &status, &id, pmc::kTargetKindCommunity);
  pmc::IPmsSnmpPacket* packet = pmc::pms_create_packet(nullptr);
  if (packet == nullptr) return 0;
  if (codec.decode(data, size, packet, pmc::kTargetKindCommunity) == 0) {
    packet->target()->set_max_size(4096);
    pmc::CPmcByteBuffer* out = pmc::CPmcByteBuffer::create(nullptr);
    int32_t count = 0;
    if (out != nullptr && codec.encode(packet, out, &count) == 0) {
      pmc::IPmsSnmpPacket* again = pmc::pms_create_packet(nullptr);
      if (again != nullptr) {
        // Only v1 traps and identifiers of one sub-identifier fail to
        // re-encode; a message that re-encoded must read back.
        if (codec.decode(out->start(), out->length_from_start(), again, pmc::kTargetKindCommunity) != 0)
          __builtin_trap();
        again->release();
      }
    }
    if (out != nullptr) out->destroy();
  }
  packet->release();
  return 0;
}
