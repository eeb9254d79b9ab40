// The IP-helper library, bound at run time, and the adapter lists read
// through it.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/dynload/DynLoad.h"
#include "platform/iphlp/IpHelp.h"

namespace pmc {

struct PmcIpHelpApi {
  PFN_GetAdaptersAddresses GetAdaptersAddresses;
  PFN_GetAdaptersInfo GetAdaptersInfo;
  PFN_GetBestInterfaceEx GetBestInterfaceEx;
};

namespace NPmcIpHelpAPI {
// Resolves every entry; a missing one stays empty and is logged.  Always 0.
int32_t set_api(HMODULE module);
}  // namespace NPmcIpHelpAPI

// Loads "iphlpapi.dll" once per process: 0, or -10.
int32_t pmc_bind_iphlpapi();
// The table, or NULL while the library is not bound.
const PmcIpHelpApi* pmc_iphlp_api();

// Flags of the IPv6 address list: skip anycast, multicast and DNS-server
// entries, include prefixes.
constexpr uint32_t kIpv6ListFlags = 30;

// Owns the buffer of its last successful adapter query.  Each caller keeps
// its own holder, so lists handed out on one thread are never freed by
// another.
class PmcAdapterList {
 public:
  // The IPv4 adapters: -10 without GetAdaptersInfo, -7 when the query
  // fails (no data included), -3 without memory.
  int32_t ipv4(IPH_AdapterInfo** list);
  // The IPv6 addresses (family 23, flags kIpv6ListFlags), likewise.
  int32_t ipv6(IPH_AdapterAddresses** list);

 private:
  std::vector<uint64_t> buffer4_;
  std::vector<uint64_t> buffer6_;
};

}  // namespace pmc
