// The host's network tables as both stand-ins serve them: interfaces,
// IPv4 and IPv6 addresses and IPv4 routes, read from the system or, when
// VOR_IPHLP_FIXTURE names a file, from that file.
//
// Fixture lines ('#' starts a comment):
//   interface INDEX TYPE NAME [MAC]        e.g. interface 2 6 eth0 02:00:00:00:00:02
//   address4 INDEX ADDRESS MASK            e.g. address4 2 192.168.1.5 255.255.255.0
//   address6 INDEX ADDRESS [SCOPE]         e.g. address6 2 fe80::2 2
//   route DEST MASK NEXTHOP TYPE INDEX     e.g. route 0.0.0.0 0.0.0.0 192.168.1.1 4 2
// From the system, the type comes from the interface flags and the kernel's
// hardware type (loopback 24, Ethernet 6, tunnels 131), routes from the
// kernel's main table plus the connected network of every IPv4 address.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <string>
#include <vector>

namespace iph {

struct Interface {
  uint32_t index;
  uint32_t type;
  std::string name;
  std::vector<uint8_t> mac;
  uint32_t mtu;
  bool up;
};

struct Address4 {
  uint32_t index;
  uint32_t address;  // host order
  uint32_t mask;     // host order
};

struct Address6 {
  uint32_t index;
  struct in6_addr address;
  uint32_t scope;
  uint8_t prefix;
};

struct Route {
  uint32_t dest;     // host order
  uint32_t mask;     // host order
  uint32_t nexthop;  // host order
  uint32_t type;
  uint32_t index;
};

struct Tables {
  std::vector<Interface> interfaces;  // by index
  std::vector<Address4> addresses4;   // by address
  std::vector<Address6> addresses6;
  std::vector<Route> routes;          // by destination, one per destination
};

// Reads the tables: true, or false when the fixture cannot be read.
bool ReadTables(Tables* t);
const Interface* FindInterface(const Tables& t, uint32_t index);

}  // namespace iph
