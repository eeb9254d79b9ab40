// The transport service: recognising, canonicalising and resolving address
// texts, the local host's addresses, service ports, whether a transport
// can be used here, and the local adapters' physical addresses.
//
// One process-wide object, made on first use: the dual-stack
// implementation (IPv4, IPv6, IPX) when the bound socket library has the
// protocol-independent name functions, else the IPv4-only one.
#pragma once

#include <cstdint>

#include "net/sys/PmcNetworkAddress.h"
#include "net/sys/PmcOctetString.h"

namespace pmc {

class CPmcTransport {
 public:
  virtual ~CPmcTransport() = default;
  // Slot 0: the canonical numeric form of TEXT (IPX texts unchanged).
  virtual int32_t canonical(const char* text, IPmcOctetString** out) = 0;
  // Slot 1: the protocol of TEXT; -7 and 0 when it is no address.
  virtual int32_t protocol_of(const char* text, int32_t* protocol) = 0;
  // Slot 2: every address of a name, as a list of IPmcNetworkAddress.
  virtual int32_t lookup(const char* text, IPmcPtrList** list) = 0;
  // Slot 3: the host name of an address.
  virtual int32_t host_name(const char* text, IPmcOctetString** out) = 0;
  // Slot 4: the local host's own address for a protocol (-5 for IPX).
  virtual int32_t local_host_address(int32_t protocol, IPmcNetworkAddress** out) = 0;
  // Slot 5: the UDP port of a service name, in host order.
  virtual int32_t service_port(const char* name, int32_t protocol, uint16_t* port) = 0;
  // Slot 6: the local address the host uses toward DESTINATION.
  int32_t local_address_toward(IPmcNetworkAddress* destination, IPmcNetworkAddress** out);
  // Slot 7: whether this host can use PROTOCOL.
  int32_t transport_available(int32_t protocol, uint8_t* flag);
  // Slot 8: adapters that can carry PROTOCOL (1 or 4).
  int32_t number_of_adapters(int32_t protocol, uint32_t* count);
  // Slot 9: "XX-XX-XX-XX-XX-XX" of the adapter holding TEXT (an empty
  // text: the first adapter).
  int32_t physical_address(int32_t protocol, const char* text, IPmcOctetString** out);
  // Slot 10: whether a local adapter has the physical address TEXT.
  int32_t adapter_with_physical_address(const char* text, uint8_t* flag);

  // Both texts in canonical form and equal as bytes.
  int32_t same(const char* a, const char* b, uint8_t* flag);
  bool is_address(const char* text);
  virtual bool dual_stack() const = 0;
};

// A new implementation of the given kind (the tests make both).
CPmcTransport* pmc_make_transport(bool dual_stack);
// The process-wide service: NULL and -3 when it cannot be made.
CPmcTransport* pmc_transport(int32_t* code);

int32_t pmc_transport_numeric_address(const char* text, IPmcOctetString** out);
int32_t pmc_transport_is_address(const char* text, uint8_t* flag);
int32_t pmc_transport_protocol_of(const char* text, int32_t* protocol);
int32_t pmc_transport_same_host(const char* a, const char* b, uint8_t* flag);
int32_t pmc_transport_available(int32_t protocol, uint8_t* flag);

}  // namespace pmc
