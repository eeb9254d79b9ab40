// Address texts from outside: the IPv6 group reader, the IPX form, the
// IPv4-only recognition and canonical form, and the address object's text
// store.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "net/sys/PmcDatagramSocket.h"
#include "net/sys/PmcNetworkAddress.h"
#include "net/sys/PmcTransport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const char* t = text.c_str();
  uint8_t groups[16];
  pmc::pmc_parse_ipv6_text(t, groups);
  pmc::pmc_is_ipx_text(t);
  static std::unique_ptr<pmc::CPmcTransport> v4(pmc::pmc_make_transport(false));
  int32_t protocol = 0;
  v4->protocol_of(t, &protocol);
  pmc::IPmcOctetString* canonical = nullptr;
  if (v4->canonical(t, &canonical) == 0) canonical->release();
  int32_t code = 0;
  pmc::IPmcNetworkAddress* a = pmc::pmc_create_network_address(&code);
  if (a != nullptr) {
    a->set(t, protocol, 161);
    pmc::IPmcNetworkAddress* copy = nullptr;
    if (a->clone(&copy) == 0) copy->release();
    a->release();
  }
  return 0;
}
