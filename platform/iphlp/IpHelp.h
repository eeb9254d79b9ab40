// The IP-helper library's interface as the network library binds it by
// name, and the records its calls fill.  The stand-in (IpHelp.cpp, built as
// libiphlpapi.so) answers from the host's interfaces (getifaddrs), its
// kernel route table (/proc/net/route), or from a fixture file named by
// VOR_IPHLP_FIXTURE (IphTables.h).
//
// Every call that fills a caller's buffer first answers with the size it
// needs: the adapter calls with 111 (buffer overflow) and the table calls
// with 122 (insufficient buffer); 232 means there is nothing to report.
// All records of one answer lie inside the caller's buffer, linked by
// pointers into it.
#pragma once

#include <sys/socket.h>

#include <cstdint>

extern "C" {

constexpr uint32_t IPH_NO_ERROR = 0;
constexpr uint32_t IPH_ERROR_INVALID_PARAMETER = 87;
constexpr uint32_t IPH_ERROR_BUFFER_OVERFLOW = 111;
constexpr uint32_t IPH_ERROR_INSUFFICIENT_BUFFER = 122;
constexpr uint32_t IPH_ERROR_NO_DATA = 232;
constexpr uint32_t IPH_ERROR_NOT_FOUND = 1168;

// Interface types.
constexpr uint32_t IPH_IF_TYPE_OTHER = 1;
constexpr uint32_t IPH_IF_TYPE_ETHERNET = 6;
constexpr uint32_t IPH_IF_TYPE_LOOPBACK = 24;
constexpr uint32_t IPH_IF_TYPE_WIRELESS = 71;
constexpr uint32_t IPH_IF_TYPE_TUNNEL = 131;

// Flags of the adapter-address call.
constexpr uint32_t IPH_SKIP_UNICAST = 0x01;
constexpr uint32_t IPH_SKIP_ANYCAST = 0x02;
constexpr uint32_t IPH_SKIP_MULTICAST = 0x04;
constexpr uint32_t IPH_SKIP_DNS_SERVER = 0x08;
constexpr uint32_t IPH_INCLUDE_PREFIX = 0x10;
constexpr uint32_t IPH_SKIP_FRIENDLY_NAME = 0x20;

// ---- IPv4 adapter list -----------------------------------------------------

struct IPH_AddrString {
  IPH_AddrString* next;
  char address[16];  // dotted decimal
  char mask[16];
  uint32_t context;
};

struct IPH_AdapterInfo {
  IPH_AdapterInfo* next;
  uint32_t combo_index;
  char adapter_name[260];
  char description[132];
  uint32_t address_length;  // physical address bytes used
  uint8_t address[8];
  uint32_t index;
  uint32_t type;
  uint32_t dhcp_enabled;
  IPH_AddrString* current_ip_address;
  IPH_AddrString ip_address_list;  // "0.0.0.0" when the adapter has none
  IPH_AddrString gateway_list;
};

// ---- adapter addresses -----------------------------------------------------

struct IPH_SocketAddress {
  struct sockaddr* address;
  int32_t length;
};

struct IPH_UnicastAddress {
  IPH_UnicastAddress* next;
  IPH_SocketAddress address;
  uint8_t prefix_length;
};

struct IPH_AdapterAddresses {
  IPH_AdapterAddresses* next;
  uint32_t if_index;       // the IPv4 interface index (0 without IPv4)
  uint32_t ipv6_if_index;  // the IPv6 interface index (0 without IPv6)
  char adapter_name[260];
  IPH_UnicastAddress* first_unicast_address;
  uint32_t physical_address_length;
  uint8_t physical_address[8];
  uint32_t if_type;
  uint32_t oper_status;  // 1 up, 2 down
  char16_t friendly_name[64];
};

// ---- local tables ----------------------------------------------------------

// One route (56 bytes): addresses in network byte order.
struct IPH_ForwardRow {
  uint32_t forward_dest;
  uint32_t forward_mask;
  uint32_t forward_policy;
  uint32_t forward_next_hop;
  uint32_t forward_if_index;
  uint32_t forward_type;  // 3 direct, 4 indirect
  uint32_t forward_proto;
  uint32_t forward_age;
  uint32_t forward_next_hop_as;
  uint32_t forward_metric[5];
};
static_assert(sizeof(IPH_ForwardRow) == 56, "route row");

// One interface (860 bytes).
struct IPH_IfRow {
  char16_t name[256];
  uint32_t index;
  uint32_t type;
  uint32_t mtu;
  uint32_t speed;
  uint32_t phys_addr_len;
  uint8_t phys_addr[8];
  uint32_t admin_status;
  uint32_t oper_status;
  uint32_t last_change;
  uint32_t counters[12];
  uint32_t descr_len;
  uint8_t descr[256];
};
static_assert(sizeof(IPH_IfRow) == 860, "interface row");

// One IPv4 address (24 bytes): address and mask in network byte order.
struct IPH_AddrRow {
  uint32_t addr;
  uint32_t index;
  uint32_t mask;
  uint32_t bcast_addr;
  uint32_t reasm_size;
  uint16_t unused1;
  uint16_t type;
};
static_assert(sizeof(IPH_AddrRow) == 24, "address row");

// A table: the row count, then the rows.
struct IPH_ForwardTable {
  uint32_t num_entries;
  IPH_ForwardRow table[1];
};
struct IPH_IfTable {
  uint32_t num_entries;
  IPH_IfRow table[1];
};
struct IPH_AddrTable {
  uint32_t num_entries;
  IPH_AddrRow table[1];
};

using PFN_GetAdaptersAddresses = uint32_t (*)(uint32_t family, uint32_t flags, void* reserved,
                                              IPH_AdapterAddresses* addresses, uint32_t* size);
using PFN_GetAdaptersInfo = uint32_t (*)(IPH_AdapterInfo* info, uint32_t* size);
using PFN_GetBestInterfaceEx = uint32_t (*)(const struct sockaddr* destination, uint32_t* index);
using PFN_GetIpForwardTable = uint32_t (*)(IPH_ForwardTable* table, uint32_t* size, int order);
using PFN_GetNumberOfInterfaces = uint32_t (*)(uint32_t* count);
using PFN_GetIfTable = uint32_t (*)(IPH_IfTable* table, uint32_t* size, int order);
using PFN_GetIpAddrTable = uint32_t (*)(IPH_AddrTable* table, uint32_t* size, int order);

}  // extern "C"
