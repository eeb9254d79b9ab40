// The host's local network tables (routes, interfaces, IPv4 addresses),
// read through the IP-helper library or, when it is missing, through the
// MIB-II extension agent, and the route lookup that picks the local
// address toward an IPv4 destination.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "net/sys/PmcNetworkAddress.h"

namespace pmc {

// Addresses and masks in host order.
struct PmcRoute {
  uint32_t destination;
  uint32_t mask;
  uint32_t next_hop;
  uint32_t type;
  uint32_t if_index;
  bool operator==(const PmcRoute& o) const {
    return destination == o.destination && mask == o.mask && next_hop == o.next_hop &&
           type == o.type && if_index == o.if_index;
  }
};

struct PmcInterface {
  std::string description;
  uint32_t if_index;
  uint32_t type;
  bool operator==(const PmcInterface& o) const {
    return description == o.description && if_index == o.if_index && type == o.type;
  }
};

struct PmcLocalAddress {
  uint32_t if_index;
  uint32_t mask;
  uint32_t broadcast;
  uint32_t address;
  bool operator==(const PmcLocalAddress& o) const {
    return if_index == o.if_index && mask == o.mask && broadcast == o.broadcast &&
           address == o.address;
  }
};

// A table source.  Kind 2 reads the IP-helper library, kind 1 the MIB-II
// extension agent.
class CPmcLocalTables {
 public:
  static constexpr int kAny = 0;
  static constexpr int kAgent = 1;
  static constexpr int kIpHelp = 2;

  virtual ~CPmcLocalTables() = default;
  virtual int32_t routes(std::vector<PmcRoute>* out) = 0;
  virtual int32_t number_of_interfaces(uint32_t* count) = 0;
  virtual int32_t interfaces(std::vector<PmcInterface>* out) = 0;
  virtual int32_t addresses(std::vector<PmcLocalAddress>* out) = 0;
};

// A bound source of that kind (not kAny): 0, -3, or -10 when its library
// or one of its functions is missing or the agent does not start.
int32_t pmc_make_local_tables(int kind, std::unique_ptr<CPmcLocalTables>* out);

class CPmcLocalNetwork {
 public:
  // KIND chooses the source: kAny tries the IP helper, then the agent.
  explicit CPmcLocalNetwork(int kind = CPmcLocalTables::kAny) : kind_(kind) {}

  int32_t routes(std::vector<PmcRoute>* out);
  int32_t number_of_interfaces(uint32_t* count);
  int32_t interfaces(std::vector<PmcInterface>* out);
  int32_t addresses(std::vector<PmcLocalAddress>* out);

  // A new address holding the local address toward DESTINATION, with the
  // destination's protocol and port: -2 bad or invalid destination, -5 not
  // IPv4, -1 no route, -2 a route's interface without an address.
  int32_t source_for(IPmcNetworkAddress* destination, IPmcNetworkAddress** local);

 private:
  int32_t ensure_source();
  int32_t address_of(uint32_t if_index, uint32_t* address);

  int kind_;
  std::mutex lock_;
  std::unique_ptr<CPmcLocalTables> source_;
  // The tables of the lookup in progress.
  std::vector<PmcRoute> routes_;
  std::vector<PmcLocalAddress> addresses_;
  bool have_addresses_ = false;
};

// The process-wide instance used for IPv4 source addresses.
CPmcLocalNetwork& pmc_local_network();

}  // namespace pmc
