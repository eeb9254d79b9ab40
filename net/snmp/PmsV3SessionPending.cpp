// The SNMPv3 session until the user-based security layer exists: every
// request is answered as not supported.
#include <new>

#include "net/snmp/PmsSession.h"

namespace pmc {

namespace {

class PendingV3Session final : public IPmsRequestSession {
 public:
  void release() override { delete this; }
  int32_t send_sync(IPmsPdu*, IPmsSnmpTarget*) override { return -5; }
  int32_t send_sync(IPmsSnmpPacket*) override { return -5; }
  int32_t send_broad_cast_sync(IPmsSnmpPacket*, IPmcPtrList**) override { return -5; }
  int32_t send_broad_cast_sync(IPmsPdu*, IPmsSnmpTarget*, IPmcPtrList**) override { return -5; }
  int32_t reserved() override { return -5; }
};

}  // namespace

IPmsRequestSession* pms_create_v3_request_session(int32_t* code) {
  IPmsRequestSession* s = new (std::nothrow) PendingV3Session;
  if (code != nullptr) *code = s == nullptr ? -3 : 0;
  return s;
}

}  // namespace pmc
