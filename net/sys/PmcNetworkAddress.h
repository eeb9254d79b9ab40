// Network addresses: an address text, a protocol and a port.
//
// Protocols: 0 none, 1 UDP over IPv4, 2 IPX, 4 UDP over IPv6.  Texts are
// dotted decimal (IPv4), any numeric form the socket library's parser
// accepts (IPv6), or exactly 21 characters "NNNNNNNN:HHHHHHHHHHHH" of
// hexadecimal digits (IPX network and node number).  Hexadecimal letters
// A to F are stored in lower case.
#pragma once

#include <cstdint>

#include "net/sys/PmcOctetString.h"

namespace pmc {

class IPmcNetworkAddress {
 public:
  enum EProtocol : int32_t { kNone = 0, kUdp = 1, kIpx = 2, kUdp6 = 4 };

  virtual void release() = 0;
  // Stores TEXT and recognises its protocol; -2 when it differs from the
  // address's protocol (the old text stays).
  virtual int32_t set_address(const char* text) = 0;
  // Stores TEXT without recognising it; protocol 0 and port 0 keep the
  // address's own.
  virtual int32_t set(const char* text, int32_t protocol, uint16_t port) = 0;
  virtual IPmcOctetString* text_object() = 0;
  // A new copy of the text (the caller releases it), protocol and port.
  virtual int32_t get(IPmcOctetString** text, int32_t* protocol, uint16_t* port) = 0;
  virtual int32_t set_protocol(int32_t protocol) = 0;
  virtual int32_t set_port(uint16_t port) = 0;
  virtual int32_t protocol() const = 0;
  virtual uint16_t port() const = 0;
  // Same canonical text and protocol, and the other's port is 0 or equal.
  virtual bool equals(IPmcNetworkAddress* other) = 0;
  virtual int32_t clone(IPmcNetworkAddress** copy) = 0;
  virtual bool is_valid() = 0;
  // Replaces the text by its canonical numeric form; on failure it stays.
  virtual int32_t canonicalise() = 0;
  virtual const char* text() const = 0;

 protected:
  ~IPmcNetworkAddress() = default;
};

// The socket address family of a protocol and back (Linux families).
int pmc_family_of_protocol(int32_t protocol);
int32_t pmc_protocol_of_family(int family);
// Whether TEXT has the IPX form.
bool pmc_is_ipx_text(const char* text);
// Whether TEXT has the IPv4 form, with its four numbers (first first) in
// OCTETS: exactly four decimal numbers below 256 joined by dots, digits
// and dots only.  Every reader of IPv4 texts holds to this one rule.
bool pmc_read_ipv4_text(const char* text, uint8_t octets[4]);
// The canonical text of OCTETS into TEXT: decimal, no leading zeros.
void pmc_write_ipv4_text(const uint8_t octets[4], char text[16]);

// A new empty address; CODE -3 and NULL without memory.
IPmcNetworkAddress* pmc_create_network_address(int32_t* code);
// A new address whose protocol is recognised from TEXT, with that port.
IPmcNetworkAddress* pmc_parse_network_address(const char* text, uint16_t port, int32_t* code);

}  // namespace pmc
